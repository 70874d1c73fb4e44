// Verification: the written file decoded by the codec library's decoder (frame CRCs and MD5
// checked) and compared with the input, sample by sample. Reads files only.
#include <cstring>
#include <vector>

#include "APEDecompress.h"
#include "host.h"

namespace host {
namespace {

// The input's samples in the decoder's layout: little-endian 16, 24 (3 bytes), 32, or float.
void toDecodedLayout(const Source &src, const char *in, long samples, std::vector<unsigned char> *out) {
    out->clear();
    for (long i = 0; i < samples; ++i) {
        uint32_t u;
        int nbytes;
        if (src.bits == 16) {
            int16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            u = static_cast<uint16_t>(v);
            nbytes = 2;
        } else if (src.bits == 33) {
            // Doubles are narrowed to float before the comparison, which is then made on the bit
            // pattern and not on the numeric value.
            double d;
            std::memcpy(&d, in + 8 * i, 8);
            const float f = static_cast<float>(d);
            std::memcpy(&u, &f, 4);
            nbytes = 4;
        } else {
            int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            // A 24-bit sample sits in the low bytes of its 32-bit word, so nbytes of 3 drops the
            // top one: -2 (0xFFFFFFFE) becomes FE FF FF.
            u = static_cast<uint32_t>(v);
            nbytes = src.bits / 8;
        }
        for (int k = 0; k < nbytes; ++k) out->push_back(static_cast<unsigned char>((u >> (8 * k)) & 0xFF));
    }
}

}  // namespace

// Compares from block 0, so the source must stand at its first frame; it is read to its end when
// all matches. The report is filled on success as well as on failure.
bool verifyFile(const std::string &ape_path, Source *source, std::string *report) {
    std::wstring wide;
    for (size_t i = 0; i < ape_path.size();) {  // UTF-8 to code points
        const unsigned char c = static_cast<unsigned char>(ape_path[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        // The second bound stops at the end of a name whose last sequence is cut short.
        for (size_t k = 1; k < len && i + k < ape_path.size(); ++k) cp = (cp << 6) | (ape_path[i + k] & 0x3Fu);
        wide += static_cast<wchar_t>(cp);
        i += len;
    }
    APE::CAPEDecompress dec;
    if (dec.Open(wide.c_str()) != 0) {
        *report = "the decoder cannot open it: " + dec.GetErrorText();
        return false;
    }
    const APE::APEFileInfo &info = dec.GetInfo();
    if (info.channels != source->channels || static_cast<int>(info.sampleRate) != source->rate) {
        *report = "the format differs from the input";
        return false;
    }
    // Checked before the samples: it tests the file against its own checksum, while the loop below
    // tests it against the input.
    if (dec.VerifyMD5() != 0) {
        *report = "MD5 mismatch";
        return false;
    }
    const long kFrames = 4096;
    std::vector<char> in(static_cast<size_t>(kFrames) * source->channels * source->width());
    std::vector<unsigned char> want, got;
    int64_t block = 0;
    std::string error;
    for (;;) {
        const long n = source->read(in.data(), kFrames, &error);
        if (n < 0) {
            *report = "cannot read the input again: " + error;
            return false;
        }
        if (n == 0) break;
        // Tested before decoding, so no block past the file's end is requested.
        if (block + n > info.totalBlocks) {
            *report = "the file holds fewer samples than the input";
            return false;
        }
        got.resize(static_cast<size_t>(n) * static_cast<size_t>(info.blockAlign));
        if (dec.GetData(block, n, got.data()) != 0) {
            *report = "decoding failed: " + dec.GetErrorText();
            return false;
        }
        // The count here is in samples over all channels: 4096 stereo frames are 8192 samples.
        toDecodedLayout(*source, in.data(), n * source->channels, &want);
        // Vectors of different lengths are unequal too, so a file with another sample width also
        // fails here. The reported block is the start of the chunk, and the difference lies
        // somewhere within its n frames.
        if (want != got) {
            *report = "decoded samples differ from the input near frame " + std::to_string(block);
            return false;
        }
        block += n;
    }
    // The loop has already ruled out a longer input, so a difference here can only mean extra
    // frames in the file.
    if (block != info.totalBlocks) {
        *report = "the file holds more samples than the input";
        return false;
    }
    *report = "verified: " + std::to_string(block) + " frames decoded identical to the input";
    return true;
}

}  // namespace host
