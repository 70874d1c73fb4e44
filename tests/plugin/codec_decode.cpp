// The codec library's own decoder as the second judge of the files the plug-in writes.
// Decodes a whole file into little-endian PCM bytes, checking frame CRCs and the MD5.
#include <gtest/gtest.h>

#include "APEDecompress.h"
#include "plugin_harness.h"

namespace zuplug {

std::string decodeWithCodec(const std::string &path) {
    // The test's file names are ASCII or UTF-8; the decoder takes code points.
    std::wstring wide;
    for (size_t i = 0; i < path.size();) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; k < len && i + k < path.size(); ++k) cp = (cp << 6) | (path[i + k] & 0x3F);
        wide += static_cast<wchar_t>(cp);
        i += len;
    }
    APE::CAPEDecompress dec;
    const int opened = dec.Open(wide.c_str());
    EXPECT_EQ(opened, 0) << "the codec's decoder cannot open " << path << ": " << dec.GetErrorText();
    if (opened != 0) return std::string();
    std::vector<unsigned char> out;
    const int decoded = dec.DecodeAll(out);
    EXPECT_EQ(decoded, 0) << "the codec's decoder failed on " << path << ": " << dec.GetErrorText();
    EXPECT_EQ(dec.VerifyMD5(), 0) << "MD5 of " << path;
    return std::string(out.begin(), out.end());
}

}  // namespace zuplug
