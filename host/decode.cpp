// The codec library's decoder at work for the host: verification of a written file against its
// input, decoding to WAV and testing (every frame CRC and the stored MD5), the frames on the
// decoding threads and the MD5 beside them. The WAV has the header and trailing chunks the file
// stores, else a header libsndfile writes (RF64 past 4 GiB); it is staged like every output, or
// goes to standard output. "-" as the input is standard input.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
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
    // `samples` counts single values, not frames, so a caller passes frames times channels.
    // Clearing keeps the vector's capacity, so a loop that reuses `out` seldom reallocates.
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
            // Narrowing to float first makes the later byte comparison one of 32-bit patterns; the
            // low-order digits a double loses here do not count as a difference.
            double d;
            std::memcpy(&d, in + 8 * i, 8);
            const float f = static_cast<float>(d);
            std::memcpy(&u, &f, 4);
            nbytes = 4;
        } else {
            int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            u = static_cast<uint32_t>(v);
            // A 24-bit sample sits in a 32-bit word, and only its low three bytes are kept. For
            // example -2 is 0xFFFFFFFE and gives FE FF FF; the dropped top byte is just the sign
            // repeated.
            nbytes = src.bits / 8;
        }
        // Shifting instead of copying memory fixes the byte order whatever the machine's own:
        // 0x1234 with two bytes becomes 34 12.
        for (int k = 0; k < nbytes; ++k) out->push_back(static_cast<unsigned char>((u >> (8 * k)) & 0xFF));
    }
}

// The threads -d and -t decode on: ZU_MONKEY_THREADS (which -threads sets) when it is a whole
// number from 1, else up to 4, never more than the CPUs online; as the encoder chooses.
int decodeThreads() {
    const char *v = std::getenv("ZU_MONKEY_THREADS");
    if (v != nullptr && *v != '\0') {
        char *end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1)
            return n > APE::CAPEDecompress::kMaxThreads ? APE::CAPEDecompress::kMaxThreads : static_cast<int>(n);
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return cpus < 1 ? 1 : cpus < 4 ? static_cast<int>(cpus) : 4;
}

// Standard input as a file the decoder can seek in: itself when it is a regular file, else its
// bytes copied into an unnamed temporary file (nothing is left behind however the program ends).
int standardInputFile(std::string *error) {
    struct stat st;
    if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) return dup(0);
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {  // a file system without unnamed files: a named one, removed at once
        std::string pattern = dir + "/.zu_demo.XXXXXX";
        std::vector<char> tmpl(pattern.begin(), pattern.end());
        tmpl.push_back('\0');
        fd = mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd >= 0) unlink(tmpl.data());
    }
    if (fd < 0) {
        *error = "cannot make a temporary file in " + shown(dir) + ": " + std::strerror(errno);
        return -1;
    }
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(0, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        if (n == 0) break;
        if (!writeAll(fd, buf.data(), static_cast<size_t>(n))) {
            *error = "cannot keep standard input in " + shown(dir) + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
    }
    return fd;
}

// An .ape file opened for the decoder through a descriptor of ours, so that the decoder's name
// for it is short and plain whatever the user's name is. "-" is standard input.
class ApeInput {
public:
    ~ApeInput() {
        if (fd_ >= 0) close(fd_);
    }
    bool open(const std::string &path, std::string *error) {
        if (path == "-") {
            fd_ = standardInputFile(error);
            if (fd_ < 0) return false;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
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
        const int rc = dec.Open(wideName(access(via.c_str(), R_OK) == 0 || path == "-" ? via : path).c_str());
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

// The name of a file in messages: standard input and output by those names.
std::string label(const std::string &name, const char *stream) { return name == "-" ? std::string(stream) : name; }

// A WAV header as libsndfile writes it for `info` and `data_bytes` bytes of samples, and the bytes
// it writes after them (a pad byte), made on a file of libsndfile's virtual I/O that keeps what
// lies outside the samples and only counts these (no audio passes through it).
class HeaderMaker {
public:
    bool make(SF_INFO info, int64_t data_bytes, int block_align, std::vector<unsigned char> *head,
              std::vector<unsigned char> *tail, std::string *error) {
        SF_VIRTUAL_IO vio;
        vio.get_filelen = [](void *u) { return static_cast<HeaderMaker *>(u)->len_; };
        vio.seek = [](sf_count_t off, int whence, void *u) {
            HeaderMaker *m = static_cast<HeaderMaker *>(u);
            m->pos_ = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos_ + off : m->len_ + off;
            return m->pos_;
        };
        vio.read = [](void *, sf_count_t, void *) -> sf_count_t { return 0; };
        vio.write = [](const void *p, sf_count_t n, void *u) { return static_cast<HeaderMaker *>(u)->put(p, n); };
        vio.tell = [](void *u) { return static_cast<HeaderMaker *>(u)->pos_; };
        SNDFILE *f = sf_open_virtual(&vio, SFM_WRITE, &info, this);
        if (f == nullptr) {
            *error = sf_strerror(nullptr);
            return false;
        }
        sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);  // the peaks are not known here
        sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        header_bytes_ = len_;
        data_end_ = header_bytes_ + data_bytes;
        // Whole blocks at a time, as libsndfile takes them.
        std::vector<unsigned char> zeros(static_cast<size_t>(std::min<int64_t>(data_bytes, (1 << 20) / block_align * block_align)));
        bool ok = true;
        for (int64_t left = data_bytes; left > 0 && ok;) {
            const sf_count_t n = static_cast<sf_count_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
            ok = sf_write_raw(f, zeros.data(), n) == n;
            left -= n;
        }
        if (!ok) *error = sf_strerror(f);
        if (sf_close(f) != 0 && ok) {
            *error = "cannot finish the header";
            ok = false;
        }
        if (ok && (static_cast<int64_t>(head_.size()) > header_bytes_ || header_bytes_ == 0)) {
            *error = "the header changed its size";
            ok = false;
        }
        head_.resize(static_cast<size_t>(header_bytes_));
        head->swap(head_);
        tail->swap(tail_);
        return ok;
    }

private:
    sf_count_t put(const void *p, sf_count_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (sf_count_t k = 0; k < n; ++k) {
            const int64_t at = pos_ + k;
            if (data_end_ < 0 || at < header_bytes_) {  // the header, while it is made or rewritten
                if (static_cast<int64_t>(head_.size()) <= at) head_.resize(static_cast<size_t>(at) + 1);
                head_[static_cast<size_t>(at)] = b[k];
            } else if (at >= data_end_) {  // after the samples
                const size_t t = static_cast<size_t>(at - data_end_);
                if (tail_.size() <= t) tail_.resize(t + 1);
                tail_[t] = b[k];
            } else if (k == 0) {  // samples: counted only
                const sf_count_t in_data = std::min<sf_count_t>(n, data_end_ - at);
                k += in_data - 1;
            }
        }
        pos_ += n;
        len_ = std::max(len_, pos_);
        return n;
    }

    sf_count_t pos_ = 0, len_ = 0;
    int64_t header_bytes_ = 0, data_end_ = -1;
    std::vector<unsigned char> head_, tail_;
};

// The bytes around the samples of the WAV that -d writes: those the file stores (the original
// file's header and trailing chunks) when it stores them, else a header libsndfile writes for the
// format, as RF64 when the samples do not fit the 4 GiB of a RIFF file.
bool wavFrame(APE::CAPEDecompress &dec, std::vector<unsigned char> *head, std::vector<unsigned char> *tail,
              std::string *error) {
    const APE::APEFileInfo &info = dec.GetInfo();
    if (info.headerDataBytes > 0 && (info.formatFlags & 0x20) == 0) {
        if (dec.GetHeaderData(*head) != 0 || dec.GetTerminatingData(*tail) != 0) {
            *error = dec.GetErrorText();
            return false;
        }
        return true;
    }
    const int64_t data_bytes = info.totalBlocks * info.blockAlign;
    if (info.sampleRate > static_cast<uint32_t>(INT32_MAX)) {  // more than libsndfile's header takes
        *error = "cannot be written as WAV: a sample rate of " + std::to_string(info.sampleRate) + " Hz";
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
    // A RIFF file's sizes are 32-bit: room for the header's chunks kept below the limit.
    const bool big = data_bytes > int64_t(0xFFFFFFFFu) - 4096;
    sfi.format = (big ? SF_FORMAT_RF64 : info.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | sub;
    HeaderMaker maker;
    std::string why;
    if (!maker.make(sfi, data_bytes, info.blockAlign, head, tail, &why)) {
        *error = "cannot be written as WAV (" + std::to_string(info.channels) + " channels, " +
                 std::to_string(info.sampleRate) + " Hz): " + why;
        return false;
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
    // Every frame decoded on the decoding threads and compared, in order, with the input read
    // again; the MD5 beside.
    const long kStep = 4096;
    const size_t align = static_cast<size_t>(info.blockAlign);
    std::vector<char> pcm(static_cast<size_t>(kStep) * source->channels * source->width());
    std::vector<unsigned char> want;
    int64_t block = 0;
    std::string error, why;
    const int rc = dec.DecodeFrames(decodeThreads(), true, [&](uint32_t, const unsigned char *got, int64_t n) {
        for (int64_t done = 0; done < n;) {
            const long r = source->read(pcm.data(), static_cast<long>(std::min<int64_t>(kStep, n - done)), &error);
            if (r < 0) {
                why = "cannot read the input again: " + error;
                return false;
            }
            if (r == 0) {
                why = "the file holds more samples than the input";
                return false;
            }
            toDecodedLayout(*source, pcm.data(), r * source->channels, &want);
            if (std::memcmp(want.data(), got + static_cast<size_t>(done) * align, want.size()) != 0) {
                why = "decoded samples differ from the input near frame " + std::to_string(block + done);
                return false;
            }
            done += r;
        }
        block += n;
        if (progress != nullptr) progress->update("verifying", block, info.totalBlocks, 0);
        return true;
    });
    if (rc != 0) {
        *report = !why.empty() ? why
                  : dec.GetErrorText() == "file MD5 mismatch" ? "MD5 mismatch"
                                                              : "decoding failed: " + dec.GetErrorText();
        return false;
    }
    const long more = source->read(pcm.data(), 1, &error);
    if (more != 0) {
        *report = more < 0 ? "cannot read the input again: " + error : "the file holds fewer samples than the input";
        return false;
    }
    *report = "verified: " + std::to_string(block) + " frames decoded identical to the input" +
              (source->double_input ? " converted to 32-bit float" : "");
    return true;
}

bool decodeFile(const std::string &input, const std::string &output, bool replace, bool quiet) {
    const std::string in_name = label(input, "standard input");
    const bool to_stdout = output == "-";
    const std::string out_name = label(output, "standard output");
    std::string error;
    ApeInput in;
    if (!in.open(input, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(in_name).c_str(), error.c_str());
        return false;
    }
    const APE::APEFileInfo &info = in.dec.GetInfo();
    std::vector<unsigned char> head, tail;
    if (!wavFrame(in.dec, &head, &tail, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(in_name).c_str(), error.c_str());
        return false;
    }
    StagedFile out;
    if (!to_stdout && !out.create(output, replace, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(out_name).c_str(), error.c_str());
        return false;
    }
    const int fd = to_stdout ? 1 : out.fd();
    // The decoder's bytes are the WAV's own little-endian layout: written as they are.
    int write_errno = 0;
    bool written = writeAll(fd, head.data(), head.size());
    if (!written) write_errno = errno;
    Progress progress(in_name, !quiet);
    int64_t done = 0;
    const int rc = !written ? 0
                            : in.dec.DecodeFrames(decodeThreads(), false, [&](uint32_t, const unsigned char *p, int64_t n) {
                                  if (!writeAll(fd, p, static_cast<size_t>(n) * static_cast<size_t>(info.blockAlign))) {
                                      write_errno = errno;
                                      return false;
                                  }
                                  done += n;
                                  progress.update("decoding", done, info.totalBlocks, 0);
                                  return true;
                              });
    progress.end();
    if (written && rc == 0) {
        written = writeAll(fd, tail.data(), tail.size());
        if (!written) write_errno = errno;
    }
    if (written && rc == 0 && !to_stdout && fsync(fd) != 0 && errno != EINVAL) {
        written = false;
        write_errno = errno;
    }
    if (write_errno != 0) {
        std::fprintf(stderr, "zu_demo: %s: cannot write: %s\n", shown(out_name).c_str(), std::strerror(write_errno));
        return false;
    }
    if (rc != 0) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(in_name).c_str(), in.dec.GetErrorText().c_str());
        return false;
    }
    if (!to_stdout && !out.commit(&error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(out_name).c_str(), error.c_str());
        return false;
    }
    // On standard error, where the encoding's lines go too: standard output may be the WAV itself.
    if (!quiet)
        std::fprintf(stderr, "%s: %lld frames, %d channels, %u Hz, %s, decoded\n", shown(out_name).c_str(),
                     static_cast<long long>(info.totalBlocks), info.channels, info.sampleRate,
                     info.isFloat ? "32-bit float" : (std::to_string(info.bitsPerSample) + "-bit").c_str());
    return true;
}

bool testFile(const std::string &input, bool quiet) {
    const std::string in_name = label(input, "standard input");
    std::string error;
    ApeInput in;
    if (!in.open(input, &error)) {
        std::fprintf(stderr, "zu_demo: %s: %s\n", shown(in_name).c_str(), error.c_str());
        return false;
    }
    const APE::APEFileInfo &info = in.dec.GetInfo();
    Progress progress(in_name, !quiet);
    int64_t done = 0;
    // Every frame's CRC, and the MD5 from the bytes read for the frames.
    const int rc = in.dec.DecodeFrames(decodeThreads(), true, [&](uint32_t, const unsigned char *, int64_t n) {
        done += n;
        progress.update("testing", done, info.totalBlocks, 0);
        return true;
    });
    progress.end();
    if (rc != 0) {
        std::fprintf(stderr, "zu_demo: %s: FAILED: %s\n", shown(in_name).c_str(), in.dec.GetErrorText().c_str());
        return false;
    }
    if (!quiet)
        std::fprintf(stderr, "%s: ok, %u frames (%lld samples per channel): every frame CRC and the MD5 match\n",
                     shown(in_name).c_str(), info.totalFrames, static_cast<long long>(info.totalBlocks));
    return true;
}

}  // namespace host
