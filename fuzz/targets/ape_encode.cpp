// Fuzz target of the encoder, driven through the output plug-in record as a host drives it. The
// input chooses the settings (sample bits, channels, level, rate, the sizes of the write pieces,
// song information) and supplies the samples; the file the plug-in writes is decoded by the
// codec's decoder, compared bit for bit with what was handed over, and its MD5 checked. Any
// difference, refused call or sanitizer report aborts.
//
// Input: byte 0: bits 0-1 sample bits (16, 24, 32, 64-bit floating point), bit 2 channels (1, 2),
// bits 3-4 level (1..4), bit 5 song information follows, bit 6 floating-point samples are read
// as doubles (else as floats, widened), bit 7 the samples are repeated into a longer signal;
// byte 1: sample rate; bytes 2-9: the write piece sizes, used in turn; then, with bit 5, four
// text fields (title, artist, album, comment: a length byte and up to 128 bytes each) and the
// track byte; the rest is the samples, in the host's layout for the chosen bits.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "APEDecompress.h"
#include "APEIO.h"
#include "APETag.h"
#include "zuOption.h"
#include "zuOutputPlugin.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "ape_encode fuzz: %s\n", what);
    std::abort();
}

struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// One scratch file per process, removed at exit.
const std::string &scratchFile() {
    static std::string path;
    if (path.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zu_encode_fuzz.XXXXXX";
        if (mkdtemp(&dir[0]) == nullptr) fail("cannot make a scratch directory");
        path = dir + "/f.ape";
        static std::string keep_dir = dir;
        std::atexit([] {
            unlink(path.c_str());
            rmdir(keep_dir.c_str());
        });
    }
    return path;
}

std::wstring widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A double as a 32-bit float the way the plug-in stores it: IEEE conversion in range, the
// infinities beyond.
float toStoredFloat(double d) {
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

void setText(char (&field)[128], Reader &in) {
    const size_t len = in.byte() % 129;  // 128: fills the field without a terminator
    for (size_t i = 0; i < len; ++i) field[i] = static_cast<char>(in.byte());
}

bool printableAscii(const char (&field)[128]) {
    const size_t len = strnlen(field, sizeof field);
    if (len == 0 || len == sizeof field) return false;
    for (size_t i = 0; i < len; ++i)
        if (field[i] < 0x20 || field[i] > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    const uint8_t flags = in.byte();
    static const int kBits[] = {16, 24, 32, 33};
    static const int kRates[] = {44100, 48000, 8000, 96000, 22050, 192000, 11025, 1};
    const int bits = kBits[flags & 3];
    const int channels = 1 + ((flags >> 2) & 1);
    const int level = 1 + ((flags >> 3) & 3);
    const bool has_song = (flags & 0x20) != 0;
    const bool raw_doubles = (flags & 0x40) != 0;
    const bool repeat = (flags & 0x80) != 0;
    const int rate = kRates[in.byte() % 8];
    long pieces[8];
    for (long &piece : pieces) {
        const uint8_t b = in.byte();
        piece = b < 128 ? 1 + b : (b - 127) * 509L;
    }
    zuSongInfo song;
    std::memset(&song, 0, sizeof song);
    if (has_song) {
        song.info_mask = ZU_SONG_TRACK_MASK | ZU_SONG_TITLE_MASK | ZU_SONG_ARTIST_MASK | ZU_SONG_ALBUM_MASK |
                         ZU_SONG_COMMENT_MASK;
        setText(song.title, in);
        setText(song.artist, in);
        setText(song.album, in);
        setText(song.comment, in);
        song.track = in.byte();
    }

    // The host's buffer and what the decoder must give back, sample by sample.
    const size_t in_step = bits == 16 ? 2 : bits == 33 && raw_doubles ? 8 : 4;
    const size_t out_step = bits == 16 ? 2 : bits == 24 ? 3 : 4;
    const size_t host_step = bits == 16 ? 2 : bits == 33 ? 8 : 4;
    std::vector<unsigned char> source(in.p, in.p + in.n - in.n % in_step);
    size_t samples = source.size() / in_step;
    const size_t max_samples = repeat ? 160000 : 65536;
    if (repeat && samples > 0) samples = max_samples;
    if (samples > max_samples) samples = max_samples;
    samples -= samples % static_cast<size_t>(channels);
    std::string host(samples * host_step, '\0'), want(samples * out_step, '\0');
    for (size_t i = 0; i < samples; ++i) {
        const size_t round = i / (source.size() / in_step);
        const unsigned char *s = &source[(i % (source.size() / in_step)) * in_step];
        if (bits == 33) {
            double d;
            if (raw_doubles) {
                std::memcpy(&d, s, 8);
            } else {
                float f;
                std::memcpy(&f, s, 4);
                d = f;
            }
            const float stored = toStoredFloat(d);
            std::memcpy(&host[i * 8], &d, 8);
            std::memcpy(&want[i * 4], &stored, 4);
        } else {
            uint32_t v = 0;
            std::memcpy(&v, s, in_step);
            v += static_cast<uint32_t>(round) * 977u;  // repeats are not exact copies
            if (bits == 16) {
                const uint16_t w = static_cast<uint16_t>(v);
                std::memcpy(&host[i * 2], &w, 2);
                std::memcpy(&want[i * 2], &w, 2);
            } else {
                std::memcpy(&host[i * 4], &v, 4);
                for (size_t k = 0; k < out_step; ++k) want[i * out_step + k] = static_cast<char>(v >> (8 * k));
            }
        }
    }

    const zuOutputPluginRec *rec = zuGetPluginRec();
    const std::string &path = scratchFile();
    unlink(path.c_str());
    void *inst = rec->init_instance(nullptr);
    if (inst == nullptr) fail("init_instance");
    if (!rec->set_sample_bit(inst, bits) || !rec->set_channel(inst, channels) || !rec->set_sample_rate(inst, rate))
        fail("a setter refused a supported value");
    zuOptions options = rec->init_options(inst, nullptr);
    const char level_text[2] = {static_cast<char>('0' + level), '\0'};
    if (zuGetNumOption(options) != 1 || zuConvertOptionValue(&zuGetOptionList(options)[0], level_text) != 1)
        fail("the level option");
    rec->free_options(inst, options);
    if (has_song && !rec->set_song_info(inst, &song)) fail("set_song_info");
    if (rec->open(inst, path.c_str(), "w") != 1) fail("open");
    size_t done = 0;
    for (int k = 0; done < samples; ++k) {
        const long n = static_cast<long>(std::min<size_t>(static_cast<size_t>(pieces[k % 8]), samples - done));
        if (rec->write(inst, &host[done * host_step], n) != n) fail("write");
        done += static_cast<size_t>(n);
    }
    if (rec->get_current_pos(inst) != static_cast<long>(samples)) fail("the position is not the samples written");
    if (rec->close(inst) != ZU_TRUE) fail("close");
    rec->free_instance(inst);
    // A file without a single frame is refused by decoders (ours and others) as holding no audio.
    if (samples == 0) return 0;

    APE::CAPEDecompress dec;
    if (dec.Open(widen(path).c_str()) != 0) {
        std::fprintf(stderr, "%s\n", dec.GetErrorText().c_str());
        fail("our decoder cannot open the file");
    }
    const APE::APEFileInfo &info = dec.GetInfo();
    if (info.channels != channels || info.bitsPerSample != (bits == 33 ? 32 : bits) || info.isFloat != (bits == 33) ||
        info.sampleRate != static_cast<uint32_t>(rate) || info.compressionLevel != level * 1000 ||
        info.totalBlocks != static_cast<int64_t>(samples) / channels)
        fail("the header does not describe the input");
    std::vector<unsigned char> got;
    if (dec.DecodeAll(got) != 0) fail("decoding failed");
    if (got.size() != want.size() || std::memcmp(got.data(), want.data(), want.size()) != 0)
        fail("the decoded samples differ from the input");
    if (dec.VerifyMD5() != 0) fail("MD5 mismatch");

    if (has_song) {
        APE::CStdLibFileIO io;
        if (io.Open(widen(path).c_str(), true) != 0) fail("cannot reopen the file");
        APE::CAPETag tag(&io, true, false);
        if (printableAscii(song.title) && tag.GetFieldString(L"Title") != song.title) fail("the title");
        if (tag.GetFieldString(L"Track") != std::to_string(song.track)) fail("the track");
    }
    return 0;
}
