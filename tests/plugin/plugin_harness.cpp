// The plug-in suites' helpers: module loading, encoding through the record, signals, and the
// independent decoders and tag readers run as child processes.
#include "plugin_harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "zuOption.h"
#include "zu_random.h"

namespace zuplug {

// Loads the module on the first call and keeps it loaded until the process ends, so pointers taken
// from it stay valid. A failed load is remembered too: it is not retried, and the expectations
// report it again on every call.
const Module &module() {
    static Module m = [] {
        Module r;
        // RTLD_NOW makes an unresolved symbol fail here at load time instead of in the middle of a
        // test.
        r.handle = dlopen(ZU_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (r.handle == nullptr) return r;
        r.system_version = reinterpret_cast<zuPluginSystemVersionFunc>(dlsym(r.handle, "zuPluginSystemVersion"));
        r.supported_version =
            reinterpret_cast<zuPluginSupportedVersionFunc>(dlsym(r.handle, "zuPluginSupportedVersion"));
        r.get_rec = reinterpret_cast<zuGetPluginRecFunc>(dlsym(r.handle, "zuGetPluginRec"));
        // dlsym returns null for a missing entry point, and calling that would crash before the
        // expectations below could report it.
        if (r.get_rec != nullptr) r.rec = r.get_rec();
        return r;
    }();
    EXPECT_NE(m.handle, nullptr) << dlerror();
    EXPECT_NE(m.rec, nullptr);
    return m;
}

// Changes the debug variable inside the loaded module through its symbol and puts the old value
// back on destruction. If the module does not export it, both ends do nothing. Nested objects must
// end in reverse order, as scopes ensure, or a stale level is restored.
ScopedDebugLevel::ScopedDebugLevel(int level) {
    level_ = static_cast<int *>(dlsym(module().handle, "zu_debug_level"));
    if (level_ != nullptr) {
        saved_ = *level_;
        *level_ = level;
    }
}

ScopedDebugLevel::~ScopedDebugLevel() {
    if (level_ != nullptr) *level_ = saved_;
}

// The same arguments give the same samples, since the only random part comes from a generator
// seeded here. Channels are interleaved: in stereo, frame n sits at indexes 2n and 2n + 1.
Pcm makeSignal(int bits, int channels, long frames, uint32_t seed, int rate) {
    Pcm pcm;
    pcm.bits = bits;
    pcm.channels = channels;
    pcm.rate = rate;
    zutest::Random rng(seed);
    // Keeps the upper 24 of 32 random bits and divides by 2^24, which gives a value from -1 up to
    // but not including 1.
    auto noise = [&rng] { return (static_cast<double>(rng.next32() >> 8) / 16777216.0) * 2.0 - 1.0; };

    // The largest positive sample: 32767 for 16 bits, 8388607 for 24, and 1.0 for floats.
    const double full = bits == 33 ? 1.0 : std::ldexp(1.0, (bits == 33 ? 24 : bits) - 1) - 1.0;
    // The seed also picks one of four pitches: seed 5 gives 220 Hz and seed 3 gives 440 Hz.
    const double base = 110.0 * (1 + seed % 4);
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = 0.55 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
        for (int c = 0; c < channels; ++c) {
            const double f = base * (1 + 0.5 * c) * (1 + 0.003 * std::sin(2 * M_PI * 5 * t));
            double v = 0.5 * std::sin(2 * M_PI * f * t) + 0.25 * std::sin(2 * M_PI * 2 * f * t + c) +
                       0.12 * std::sin(2 * M_PI * 3.01 * f * t) + 0.03 * noise();
            // The parts of v add up to at most 0.9 and the envelope peaks at 0.95, so the result
            // stays within 0.855 of full scale and the integer conversion below cannot overflow.
            v *= env;
            if (bits == 33) {
                pcm.reals.push_back(v);
            } else {
                pcm.ints.push_back(static_cast<int32_t>(std::lround(v * full)));
            }
        }
    }
    // Extremes at the start, so the full range is exercised.
    if (bits != 33 && !pcm.ints.empty()) {
        // For 16 bits these are -32768 and 32767. In stereo they are the two channels of the first
        // frame, in mono the first two frames.
        pcm.ints[0] = static_cast<int32_t>(-full - 1);
        if (pcm.ints.size() > 1) pcm.ints[1] = static_cast<int32_t>(full);
    }
    return pcm;
}

// Lays samples out as the record's write takes them, in host byte order: two bytes for 16 bits, a
// four-byte word for 24 and 32 bits, a double for floats. The step in encodeThroughPlugin must
// match these widths.
std::string hostBytes(const Pcm &pcm) {
    std::string out;
    if (pcm.bits == 33) {
        out.resize(pcm.reals.size() * sizeof(double));
        // An empty vector may return a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (!out.empty()) std::memcpy(&out[0], pcm.reals.data(), out.size());
    } else if (pcm.bits == 16) {
        for (int32_t v : pcm.ints) {
            const int16_t s = static_cast<int16_t>(v);
            out.append(reinterpret_cast<const char *>(&s), sizeof s);
        }
    } else {
        out.resize(pcm.ints.size() * 4);
        if (!out.empty()) std::memcpy(&out[0], pcm.ints.data(), out.size());
    }
    return out;
}

// Builds the expected decoder output with shifts, so it is little-endian on any host. A 24-bit
// word loses its top byte: 0xAB123456 becomes 56 34 12.
std::string decodedBytes(const Pcm &pcm) {
    std::string out;
    if (pcm.bits == 33) {
        for (double d : pcm.reals) {
            const float f = static_cast<float>(d);
            uint32_t u;
            std::memcpy(&u, &f, 4);
            for (int k = 0; k < 4; ++k) out += static_cast<char>((u >> (8 * k)) & 0xFF);
        }
        return out;
    }
    const int nbytes = pcm.bits / 8;
    for (int32_t v : pcm.ints) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int k = 0; k < nbytes; ++k) out += static_cast<char>((u >> (8 * k)) & 0xFF);
    }
    return out;
}

// Returns a configured instance that is not yet open; the caller must release it with
// free_instance. The level travels only through the option list, so its text has to be converted
// before free_options takes the list back.
void *newInstance(const Pcm &pcm, int level) {
    const zuOutputPluginRec *rec = module().rec;
    void *inst = rec->init_instance(nullptr);
    EXPECT_TRUE(rec->set_sample_bit(inst, pcm.bits));
    EXPECT_TRUE(rec->set_channel(inst, pcm.channels));
    EXPECT_TRUE(rec->set_sample_rate(inst, pcm.rate));
    zuOptions options = rec->init_options(inst, nullptr);
    EXPECT_EQ(zuGetNumOption(options), 1);
    const std::string level_text = std::to_string(level);
    EXPECT_EQ(zuConvertOptionValue(&zuGetOptionList(options)[0], level_text.c_str()), 1);
    rec->free_options(inst, options);
    return inst;
}

// write_size must be positive, or the loop never advances. A failed open or write does not end the
// run; the result records it and the calls go on to close.
EncodeResult encodeThroughPlugin(const std::string &path, const Pcm &pcm, int level, long write_size,
                                 const zuSongInfo *song) {
    EncodeResult r;
    const zuOutputPluginRec *rec = module().rec;
    if (rec == nullptr) return r;
    void *inst = newInstance(pcm, level);
    if (song != nullptr) {
        // The plug-in gets a copy, so the caller's const record cannot be changed through the
        // pointer.
        zuSongInfo copy = *song;
        rec->set_song_info(inst, &copy);
    }
    r.open_result = rec->open(inst, path.c_str(), "w");
    std::string bytes = hostBytes(pcm);
    const size_t step = pcm.bits == 16 ? 2 : pcm.bits == 33 ? 8 : 4;
    const long total = static_cast<long>(pcm.samples());
    for (long done = 0; done < total;) {
        // The last write is cut to what remains: 10000 samples in writes of 4097 go as 4097, 4097
        // and 1806.
        const long n = std::min(write_size, total - done);
        if (rec->write(inst, &bytes[static_cast<size_t>(done) * step], n) != n) r.writes_ok = false;
        done += n;
    }
    r.pos_after_writes = rec->get_current_pos(inst);
    r.close_result = rec->close(inst);
    rec->free_instance(inst);
    return r;
}

// Returns the exit code, or -1 if the command could not be started or was ended by a signal. Only
// standard output is collected, and it is handed over even when the command fails. The text goes
// through a shell, so arguments need shellQuote.
int runCommand(const std::string &command, std::string *out) {
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string decodeWithFfmpeg(const std::string &path, int bits) {
    const char *fmt = bits == 8 ? "u8" : bits == 16 ? "s16le" : bits == 24 ? "s24le" : "s32le";
    std::string out;
    const int status = runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f " + fmt + " -", &out);
    EXPECT_EQ(status, 0) << "ffmpeg failed (or is missing) on " << path;
    return out;
}

namespace {

// Parses the "key=value" lines that both tag readers are made to print.
std::map<std::string, std::string> parseLines(const std::string &text, bool lower) {
    std::map<std::string, std::string> tags;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Splitting at the first '=' lets values contain more of them. Lines without one are
        // dropped, and a repeated key keeps its last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string key = line.substr(0, eq);
            if (lower)
                for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            tags[key] = line.substr(eq + 1);
        }
        start = end + 1;
    }
    return tags;
}

}  // namespace

std::map<std::string, std::string> tagsFromFfprobe(const std::string &path) {
    std::string out;
    const int status = runCommand("ffprobe -v error -show_entries format_tags -of "
                                  "default=noprint_wrappers=1:nokey=0 " + shellQuote(path), &out);
    EXPECT_EQ(status, 0) << "ffprobe failed (or is missing) on " << path;
    // Lines read "TAG:key=value".
    std::string stripped;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (line.rfind("TAG:", 0) == 0) line = line.substr(4);
        stripped += line + "\n";
        start = end + 1;
    }
    return parseLines(stripped, true);
}

// An untagged file is not an error: the script prints NO_TAG=1 and exits with 0, so callers see a
// single NO_TAG entry. Keys keep their stored case, and the output is encoded as UTF-8 explicitly,
// so the locale does not matter.
std::map<std::string, std::string> tagsFromMutagen(const std::string &path) {
    // The system interpreter: mutagen is a Debian package (python3-mutagen).
    const std::string script =
        "import sys\n"
        "from mutagen.apev2 import APEv2, APENoHeaderError\n"
        "try:\n"
        "    t = APEv2(sys.argv[1])\n"
        "except APENoHeaderError:\n"
        "    print('NO_TAG=1'); sys.exit(0)\n"
        "for k in t.keys():\n"
        "    sys.stdout.buffer.write((k + '=' + str(t[k]) + '\\n').encode('utf-8'))\n";
    std::string out;
    const int status = runCommand(std::string(ZU_SYSTEM_PYTHON) + " -c " + shellQuote(script) + " " + shellQuote(path), &out);
    EXPECT_EQ(status, 0) << "mutagen (python3-mutagen) failed or is missing on " << path;
    return parseLines(out, false);
}

// Reads fixed offsets in the first 76 bytes. A file that is missing or shorter gives false and
// leaves *header untouched.
bool readApeHeader(const std::string &path, ApeHeader *header) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    unsigned char b[76];
    const bool ok = std::fread(b, 1, sizeof b, f) == sizeof b;
    std::fclose(f);
    if (!ok) return false;
    auto u16 = [&b](int o) { return b[o] | (b[o + 1] << 8); };
    header->id.assign(reinterpret_cast<const char *>(b), 4);
    header->compression_level = u16(52);
    header->format_flags = u16(54);
    header->bits = u16(68);
    header->channels = u16(70);
    // The rate is joined from two 16-bit halves: 96000 is 0x7700 in the low half and 1 in the high
    // half.
    header->rate = static_cast<long>(u16(72) | (static_cast<long>(u16(74)) << 16));
    return true;
}

// Returns -1 for equal strings. If one is a prefix of the other, the result is the shorter length:
// "abc" against "abcd" gives 3.
long firstDifference(const std::string &a, const std::string &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace zuplug
