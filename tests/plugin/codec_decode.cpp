// The codec library's own decoder as the second judge of the files the plug-in writes.
// Decodes a whole file into little-endian PCM bytes; never writes files.
#include <gtest/gtest.h>

#include "plugin_harness.h"

namespace zuplug {

std::string decodeWithCodec(const std::string &path) {
    ADD_FAILURE() << "the codec library's decoder is not available to decode " << path;
    return std::string();
}

}  // namespace zuplug
