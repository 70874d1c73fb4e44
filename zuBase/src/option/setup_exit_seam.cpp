// The setup-file side of zuExit: at status 0 the current option set is written into the global
// setup file; for every status the file's name is then released. Nothing else happens here.
#include "zuInternal.h"
#include "zuMemory.h"
#include "zuOption.h"

namespace zu_detail {

// zuWriteSetup writes nothing when either the name or the set is missing.
void saveGlobalSetupAtExit() { zuWriteSetup(zu_setup_file, zu_options); }

void releaseGlobalSetupName() {
    _xzuFree(zu_setup_file);
    zu_setup_file = nullptr;
}

}  // namespace zu_detail
