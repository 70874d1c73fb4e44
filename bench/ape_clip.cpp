// ape_clip: encodes the first S seconds of a canonical WAV file (PCM from byte 44) at one level
// as the plug-in does (unknown length, 64 KiB pieces), then optionally decodes the result. Short
// and single-process on purpose: the program the ARM instruction counts are taken of.
//   ape_clip FILE.wav LEVEL SECONDS [OUT.ape] [--decode]
// APE_CLIP_KERNELS_OFF=MASK forces the SIMD kernels of MASK's bits off (simd/kernel_set.h), to
// count a kernel against the reference.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "APEDecompress.h"
#include "MACLib.h"
#include "simd/kernel_set.h"

namespace {

// Checks a 44-byte header, copies the sample bytes behind it through one compressor and, on
// request, reads the new file back frame by frame. The header fields set both the encoder's format
// and the byte budget of the copy loop. One result code runs through both phases: a loop goes on
// only while it is 0, so the first failure leads to a message and exit code 1. The encoder has to
// be started, fed and finished before the decoder opens the same path.
uint32_t le(const unsigned char *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    bool decode = false;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--decode"))
            decode = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: ape_clip FILE.wav LEVEL SECONDS [OUT.ape] [--decode]\n");
        return 2;
    }
    if (const char *off = std::getenv("APE_CLIP_KERNELS_OFF")) APE::setDefaultKernelsOff(uint32_t(std::strtoul(off, nullptr, 0)));
    const int level = std::atoi(args[1]);
    const double seconds = std::atof(args[2]);
    const std::string out = args.size() == 4 ? args[3] : "/tmp/ape_clip_" + std::to_string(getpid()) + ".ape";
    FILE *f = std::fopen(args[0], "rb");
    unsigned char h[44];
    if (!f || std::fread(h, 1, 44, f) != 44 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 36, "data", 4) != 0) {
        std::fprintf(stderr, "ape_clip: %s is not a canonical WAV file\n", args[0]);
        if (f) std::fclose(f);
        return 1;
    }
    const int channels = int(le(h + 22, 2)), rate = int(le(h + 24, 4)), bits = int(le(h + 34, 2));
    const int tag = int(le(h + 20, 2));
    const uint64_t want = uint64_t(seconds * rate) * uint64_t(channels * bits / 8);

    std::unique_ptr<APE::IAPECompress> enc(APE::CreateIAPECompress(nullptr));
    APE::WAVEFORMATEX w;
    APE::FillWaveFormatEx(&w, tag, rate, bits, channels);
    const std::wstring name(out.begin(), out.end());
    int rc = enc->Start(name.c_str(), &w, tag == 3, APE::MAX_AUDIO_BYTES_UNKNOWN, level, nullptr,
                        APE::CREATE_WAV_HEADER_ON_DECOMPRESSION, 0);
    std::vector<unsigned char> buf(65536);
    uint64_t done = 0;
    while (rc == 0 && done < want) {
        const size_t got = std::fread(buf.data(), 1, size_t(std::min<uint64_t>(buf.size(), want - done)), f);
        if (got == 0) break;
        rc = enc->AddData(buf.data(), int64_t(got));
        done += got;
    }
    std::fclose(f);
    if (rc == 0) rc = enc->Finish(nullptr, 0, 0);
    if (rc != 0) {
        std::fprintf(stderr, "ape_clip: encoding failed: %s\n", APE::GetErrorText(rc));
        return 1;
    }
    std::printf("encoded %llu bytes at level %d\n", static_cast<unsigned long long>(done), level);
    if (decode) {
        APE::CAPEDecompress dec;
        rc = dec.Open(name.c_str());
        const APE::APEFileInfo &info = dec.GetInfo();
        // Frame by frame into one frame's buffer, as a player would read it.
        std::vector<unsigned char> pcm(size_t(info.blocksPerFrame) * size_t(info.blockAlign));
        int64_t at = 0;
        while (rc == 0 && at < info.totalBlocks) {
            const int64_t n = std::min<int64_t>(info.blocksPerFrame, info.totalBlocks - at);
            rc = dec.GetData(at, n, pcm.data());
            at += n;
        }
        if (rc != 0) {
            std::fprintf(stderr, "ape_clip: decoding failed: %s\n", APE::GetErrorText(rc));
            return 1;
        }
        std::printf("decoded %llu bytes\n", static_cast<unsigned long long>(at * info.blockAlign));
    }
    if (args.size() != 4) std::remove(out.c_str());
    return 0;
}
