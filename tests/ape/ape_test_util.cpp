// Test helpers: the encoder driven through its public calls, and the external judges.
// The judges are run as separate processes; nothing of them is linked.
#include "ape_test_util.h"

#include "APEDecompress.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace apetest {

// Widens byte by byte, so a two-byte UTF-8 character would come out as two unrelated wide
// characters. Reading each byte as unsigned char keeps values above 0x7F from turning negative
// before the cast.
std::wstring widen(const std::string &s) {
    std::wstring w;
    for (unsigned char c : s) w += static_cast<wchar_t>(c);  // test paths are ASCII
    return w;
}

// Also returns -1, before Start, when no compressor is created or the thread count is refused. An
// error from Start or AddData returns at once, without a call to Finish.
int encodeFile(const std::string &path, const Bytes &pcm, const EncodeOptions &o) {
    std::unique_ptr<APE::IAPECompress> enc(APE::CreateIAPECompress(nullptr));
    if (!enc) return -1;
    if (o.threads != 1 && enc->SetNumberOfThreads(o.threads) != 0) return -1;
    APE::WAVEFORMATEX wfe;
    APE::FillWaveFormatEx(&wfe, o.isFloat ? 3 : 1, o.rate, o.bits, o.channels);
    const int64_t maxBytes = o.knownLength ? int64_t(pcm.size()) : APE::MAX_AUDIO_BYTES_UNKNOWN;
    int rc = enc->Start(widen(path).c_str(), &wfe, o.isFloat, maxBytes, o.level,
                        o.headerData ? o.headerData->data() : nullptr,
                        o.headerData ? int64_t(o.headerData->size()) : APE::CREATE_WAV_HEADER_ON_DECOMPRESSION,
                        o.flags);
    if (rc != 0) return rc;
    // A chunk of 4 over 10 bytes gives AddData calls of 4, 4 and 2 bytes. Empty input makes no
    // AddData call and goes straight to Finish.
    const size_t chunk = o.chunk == 0 ? (pcm.empty() ? 1 : pcm.size()) : o.chunk;
    for (size_t at = 0; at < pcm.size(); at += chunk) {
        const size_t n = pcm.size() - at < chunk ? pcm.size() - at : chunk;
        rc = enc->AddData(pcm.data() + at, int64_t(n));
        if (rc != 0) return rc;
    }
    if (o.terminating)
        return enc->Finish(o.terminating->data(), int64_t(o.terminating->size()), int64_t(o.terminating->size()));
    return enc->Finish(nullptr, 0, 0);
}

Bytes readBytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string &path, const Bytes &b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

Bytes runCapture(const std::string &command, int *status) {
    Bytes out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.insert(out.end(), buf, buf + n);
    // pclose waits for the shell and returns a wait status, which has to be unpacked to get the
    // exit code. A shell ended by a signal has no exit code and reports -1, as a failed popen
    // does.
    const int st = pclose(p);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

Bytes ffmpegDecode(const std::string &path, int bits) {
    const char *fmt = bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le";
    int status = 0;
    // Standard output carries the PCM, so the messages go to a file beside the input. It is read
    // before it is removed, to be quoted if the decoding failed.
    const std::string errPath = path + ".ffmpeg-err";
    Bytes out = runCapture("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f " + fmt + " - 2>" + shellQuote(errPath), &status);
    const Bytes err = readBytes(errPath);
    std::remove(errPath.c_str());
    if (status == 127) {
        ADD_FAILURE() << "ffmpeg is not installed (the judge of these tests)";
        return Bytes();
    }
    if (status != 0) {
        ADD_FAILURE() << "ffmpeg failed on " << path << " (status " << status
                      << "): " << std::string(err.begin(), err.end());
        return Bytes();
    }
    return out;
}

// The caller must make sure that at + 3 is inside b; nothing is checked here. Bytes 78 56 34 12
// give 0x12345678.
uint32_t le32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// EXPECT is used because the ASSERT macros need a function returning void. An MD5 mismatch alone
// fails the test but still returns the decoded bytes.
Bytes decodeWithCodec(const std::string &path) {
    APE::CAPEDecompress dec;
    const int opened = dec.Open(widen(path).c_str());
    EXPECT_EQ(opened, 0) << path << ": " << dec.GetErrorText();
    if (opened != 0) return Bytes();
    Bytes out;
    const int decoded = dec.DecodeAll(out);
    EXPECT_EQ(decoded, 0) << path << ": " << dec.GetErrorText();
    EXPECT_EQ(dec.VerifyMD5(), 0) << "MD5 of " << path;
    return decoded == 0 ? out : Bytes();
}

}  // namespace apetest
