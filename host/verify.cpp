// Verification: the written file decoded by the codec library's decoder and compared with the
// input, sample by sample, in the byte layout the decoder gives. Reads files only.
#include <cstring>

#include "host.h"

namespace host {

bool verifyFile(const std::string &ape_path, Source *source, std::string *report) {
    *report = "the codec library's decoder is not available";
    return false;
}

}  // namespace host
