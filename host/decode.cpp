// The codec library's decoder at work for the host: verification of a written file against its
// input, decoding to WAV (libsndfile) and testing (every frame CRC and the stored MD5). Reads the
// .ape files only; the WAV is staged like every output.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "APEDecompress.h"
#include "host.h"

namespace host {
namespace {

// The input's samples in the decoder's layout: little-endian 16, 24 (3 bytes), 32, or float
// (64-bit input as the 32-bit float it was encoded as).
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
            double d;
            std::memcpy(&d, in + 8 * i, 8);
            const float f = static_cast<float>(d);
            std::memcpy(&u, &f, 4);
            nbytes = 4;
        } else {
            int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            u = static_cast<uint32_t>(v);
            nbytes = src.bits / 8;
        }
        for (int k = 0; k < nbytes; ++k) out->push_back(static_cast<unsigned char>((u >> (8 * k)) & 0xFF));
    }
}

// An .ape file opened for the decoder through a descriptor of ours, so that the decoder's name
// for it is short and plain whatever the user's name is.
class ApeInput {
public:
    ~ApeInput() {
        if (fd_ >= 0) close(fd_);
    }
    bool open(const std::string &path, std::string *error) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            *error = "is a folder, not a Monkey's Audio file";
            return false;
        }
        const std::string via = "/proc/self/fd/" + std::to_string(fd_);
        const int rc = dec.Open(wideName(access(via.c_str(), R_OK) == 0 ? via : path).c_str());
        if (rc != 0) {
            *error = "cannot decode: " + dec.GetErrorText();
            return false;
        }
        return true;
    }
    APE::CAPEDecompress dec;

private:
    int fd_ = -1;
};

// Decodes every frame in order, handing each piece to `sink`; false with *error on the first
// failure (a CRC that does not match names its frame).
bool decodeFrames(APE::CAPEDecompress &dec, Progress *progress, const char *what,
                  bool (*sink)(void *, const unsigned char *, int64_t), void *data, std::string *error) {
    const APE::APEFileInfo &info = dec.GetInfo();
    const int64_t step = info.blocksPerFrame;
    std::vector<unsigned char> buf(static_cast<size_t>(step) * static_cast<size_t>(info.blockAlign));
    for (int64_t at = 0; at < info.totalBlocks; at += step) {
        const int64_t n = std::min(step, info.totalBlocks - at);
        if (dec.GetData(at, n, buf.data()) != 0) {
            *error = dec.GetErrorText();
            return false;
        }
        if (!sink(data, buf.data(), n)) {
            *error = "cannot write the decoded audio";
            return false;
        }
        if (progress != nullptr) progress->update(what, at + n, info.totalBlocks, 0);
    }
    return true;
}

}  // namespace

bool verifyFile(const std::string &ape_path, Source *source, Progress *progress, std::string *report) {
    ApeInput in;
    if (!in.open(ape_path, report)) return false;
    APE::CAPEDecompress &dec = in.dec;
    const APE::APEFileInfo &info = dec.GetInfo();
    if (info.channels != source->channels || static_cast<int>(info.sampleRate) != source->rate) {
        *report = "the format differs from the input";
        return false;
    }
    if (dec.VerifyMD5() != 0) {
        *report = "MD5 mismatch";
        return false;
    }
    const long kFrames = 4096;
    std::vector<char> pcm(static_cast<size_t>(kFrames) * source->channels * source->width());
    std::vector<unsigned char> want, got;
    int64_t block = 0;
    std::string error;
    for (;;) {
        const long n = source->read(pcm.data(), kFrames, &error);
        if (n < 0) {
            *report = "cannot read the input again: " + error;
            return false;
        }
        if (n == 0) break;
        if (block + n > info.totalBlocks) {
            *report = "the file holds fewer samples than the input";
            return false;
        }
        got.resize(static_cast<size_t>(n) * static_cast<size_t>(info.blockAlign));
        if (dec.GetData(block, n, got.data()) != 0) {
            *report = "decoding failed: " + dec.GetErrorText();
            return false;
        }
        toDecodedLayout(*source, pcm.data(), n * source->channels, &want);
        if (want != got) {
            *report = "decoded samples differ from the input near frame " + std::to_string(block);
            return false;
        }
        block += n;
        if (progress != nullptr) progress->update("verifying", block, info.totalBlocks, 0);
    }
    if (block != info.totalBlocks) {
        *report = "the file holds more samples than the input";
        return false;
    }
    *report = "verified: " + std::to_string(block) + " frames decoded identical to the input" +
              (source->double_input ? " converted to 32-bit float" : "");
    return true;
}

bool decodeFile(const std::string &input, const std::string &output, bool replace, bool quiet) {
    std::string error;
    ApeInput in;
    if (!in.open(input, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(input).c_str(), error.c_str());
        return false;
    }
    const APE::APEFileInfo &info = in.dec.GetInfo();
    StagedFile out;
    if (!out.create(output, replace, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(output).c_str(), error.c_str());
        return false;
    }
    SF_INFO sfi;
    std::memset(&sfi, 0, sizeof sfi);
    sfi.samplerate = static_cast<int>(info.sampleRate);
    sfi.channels = info.channels;
    const int sub = info.isFloat ? SF_FORMAT_FLOAT
                    : info.bitsPerSample == 8  ? SF_FORMAT_PCM_U8
                    : info.bitsPerSample == 16 ? SF_FORMAT_PCM_16
                    : info.bitsPerSample == 24 ? SF_FORMAT_PCM_24
                                               : SF_FORMAT_PCM_32;
    sfi.format = (info.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | sub;
    SNDFILE *wav = sf_open_fd(out.fd(), SFM_WRITE, &sfi, SF_FALSE);
    if (wav == nullptr) {
        std::fprintf(stderr, "zu_demo: %s: cannot write WAV: %s\n", shown(output).c_str(), sf_strerror(nullptr));
        return false;
    }
    struct Sink {
        SNDFILE *wav;
        int align;
    } sink{wav, info.blockAlign};
    Progress progress(input, !quiet);
    // The decoder's bytes are the WAV's own little-endian layout: written as they are.
    const bool ok = decodeFrames(
        in.dec, &progress, "decoding",
        [](void *d, const unsigned char *p, int64_t n) {
            const Sink *s = static_cast<const Sink *>(d);
            const sf_count_t bytes = static_cast<sf_count_t>(n) * s->align;
            return sf_write_raw(s->wav, p, bytes) == bytes;
        },
        &sink, &error);
    progress.end();
    const bool closed = sf_close(wav) == 0;
    if (!ok || !closed) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(ok ? output : input).c_str(),
                     ok ? "cannot finish the WAV file" : error.c_str());
        return false;
    }
    if (!out.commit(&error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(output).c_str(), error.c_str());
        return false;
    }
    // On standard error, where the encoding's lines go too: standard output may be the WAV itself.
    if (!quiet)
        std::fprintf(stderr, "%s: %lld frames, %d channels, %u Hz, %s, decoded\n",
                     output == "-" ? "(standard output)" : shown(output).c_str(),
                     static_cast<long long>(info.totalBlocks), info.channels, info.sampleRate,
                     info.isFloat ? "32-bit float" : (std::to_string(info.bitsPerSample) + "-bit").c_str());
    return true;
}

bool testFile(const std::string &input, bool quiet) {
    std::string error;
    ApeInput in;
    if (!in.open(input, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(input).c_str(), error.c_str());
        return false;
    }
    const APE::APEFileInfo &info = in.dec.GetInfo();
    Progress progress(input, !quiet);
    bool ok = decodeFrames(
        in.dec, &progress, "testing", [](void *, const unsigned char *, int64_t) { return true; }, nullptr, &error);
    progress.end();
    if (ok && in.dec.VerifyMD5() != 0) {
        error = in.dec.GetErrorText();
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "zu_demo: %s: FAILED: %s\n", shown(input).c_str(), error.c_str());
        return false;
    }
    if (!quiet)
        std::fprintf(stderr, "%s: ok, %u frames (%lld samples per channel): every frame CRC and the MD5 match\n",
                     shown(input).c_str(), info.totalFrames, static_cast<long long>(info.totalBlocks));
    return true;
}

}  // namespace host
