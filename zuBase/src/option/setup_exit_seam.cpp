// The setup-file side of zuExit. Until the setup files exist there is nothing to save.
#include "zuInternal.h"

namespace zu_detail {

void saveGlobalSetupAtExit() {}

void releaseGlobalSetupName() {}

}  // namespace zu_detail
