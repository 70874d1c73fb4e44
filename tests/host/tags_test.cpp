// The host's tag items, end to end: zu_demo run as a child on inputs tagged by a writer we did not
// write (python3-mutagen) or built byte by byte, its .ape files read back by mutagen, TagLib,
// exiftool and ffmpeg; tag edits judged by `zu_demo -t`, the official tool and the file size; ReplayGain
// against ffmpeg's ebur128 filter. A missing reader skips the cases that need it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zu_test_support.h"

namespace {

using zutest::readFile;
using zutest::shellQuote;
using zutest::TempDir;
using zutest::writeFile;

const char kPython[] = ZU_SYSTEM_PYTHON;
// An empty path means there is no such tool to run; the tests then leave out the steps that need
// it.
const std::string kOfficialTool = zutest::officialTool("mac");

// Runs command through the shell and collects its standard output; error output is included when
// the command redirects it with 2>&1. The pipe is read to its end before pclose, since closing it
// earlier could stop a child that is still writing. The result is the shell's exit status, or -1
// when the pipe could not be opened or the shell did not exit normally, so -1 can't be mistaken
// for a refusal (1).
int run(const std::string &command, std::string *out) {
    out->clear();
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using zutest::haveProgram;

// The import names the three modules the tests and their scripts rely on, so an installation
// lacking one of them counts as no mutagen.
bool haveMutagen() {
    std::string out;
    return run(std::string(kPython) + " -c 'import mutagen.apev2, mutagen.wave, mutagen.flac' 2>/dev/null", &out) == 0;
}

struct HostRun {
    int status;
    std::string out, err;
};

// args and prefix are shell text, not single arguments: callers quote names and values themselves.
// The cd lets them use bare names such as a.wav, and HOME points into the test folder so that the
// child does not see the user's own. prefix stands in front of the assignment to HOME and may hold
// whole commands ending in a semicolon, which then act on the shell that starts zu_demo.
HostRun host(const TempDir &dir, const std::string &args, const std::string &prefix = "") {
    // A second call in the same folder finds "home" already there; the failure does no harm, so
    // the result is not looked at.
    mkdir(dir.file("home").c_str(), 0700);
    HostRun r;
    r.status = run("cd " + shellQuote(dir.path()) + " && " + prefix + "HOME=" + shellQuote(dir.file("home")) + " " +
                       shellQuote(ZU_HOST_PATH) + " -q " + args + " 2>" + shellQuote(dir.file(".err")),
                   &r.out);
    // The redirection truncates .err at the start of a run, so this is the error output of this
    // run and not of earlier ones in the folder.
    r.err = readFile(dir.file(".err"));
    return r;
}

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Values are compared in this form so that a failure prints readable text even for images, and the
// TagLib reader's output is searched for it too. The cast to unsigned char matters: a negative
// char would give a negative index into digits.
std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of hex: "c3a9" becomes the bytes C3 A9. An odd digit at the end is dropped.
std::string unhex(const std::string &text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// value holds the raw bytes as stored: UTF-8 for text, with a NUL between the values of a list;
// for a cover, the file name, a NUL and the image.
struct Item {
    std::string key;
    int kind;  // 0 text, 1 binary, 2 external (mutagen's numbering)
    std::string value;
};

// The APEv2 items of file as mutagen reads them.
std::vector<Item> mutagenItems(const TempDir &dir, const std::string &file) {
    // The script prints one line per item: key, kind and value with tabs between them. The value
    // goes out in hex because it may itself hold tabs, line ends or NULs, which would break the
    // splitting below.
    writeFile(dir.file("dump.py"),
              "import sys, mutagen.apev2 as a\n"
              "t = a.APEv2(sys.argv[1])\n"
              "for k, v in t.items():\n"
              "    b = v.value if v.kind == a.BINARY else v.value.encode('utf-8')\n"
              "    print('%s\\t%d\\t%s' % (k, v.kind, b.hex()))\n");
    std::string out;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one. After a failure the list may be empty, and the callers'
    // checks for null then report the missing items.
    EXPECT_EQ(run(std::string(kPython) + " " + shellQuote(dir.file("dump.py")) + " " + shellQuote(file), &out), 0);
    std::vector<Item> items;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        // A last line without its newline is still taken.
        if (nl == std::string::npos) nl = out.size();
        const std::string line = out.substr(pos, nl - pos);
        // When the first tab is missing, t1 + 1 wraps round to 0 and the second search just starts
        // at the front; the test on t1 below then skips the line.
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 != std::string::npos && t2 != std::string::npos)
            items.push_back({line.substr(0, t1), std::atoi(line.substr(t1 + 1, t2 - t1 - 1).c_str()),
                             unhex(line.substr(t2 + 1))});
        pos = nl + 1;
    }
    return items;
}

// Compares keys exactly, so a key written in other capitals is reported as missing. The pointer
// leads into items: the vector must outlive it and stay unchanged, so a caller stores the list
// before searching it.
const Item *find(const std::vector<Item> &items, const std::string &key) {
    for (const Item &item : items)
        if (item.key == key) return &item;
    return nullptr;
}

// A test signal: two tones and some noise at the given level, written with libsndfile.
std::vector<double> writeInput(const std::string &path, int format, int channels, long frames, double level,
                               unsigned seed = 1) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    // Samples are interleaved: frame i, channel c is at i * channels + c. The weights 0.6, 0.3 and
    // 0.1 add up to 1 and env stays within 0.2 to 1.0, so no sample exceeds level, and a level of
    // 0 gives pure silence.
    std::vector<double> samples(static_cast<size_t>(frames * channels));
    // A fixed seed makes a run repeatable; different seeds give two tracks different noise.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = static_cast<double>(i) / 44100.0;
            // A slow swell with a period of two seconds, so the loudness varies over the file.
            const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            // The lower tone depends on the channel, 220 Hz in the first and 330 Hz in the second,
            // so the channels of a stereo file differ.
            samples[static_cast<size_t>(i * channels + c)] =
                level * env * (0.6 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.3 * std::sin(2 * M_PI * 1870.0 * t) +
                               0.1 * noise(rng));
        }
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return samples;
    // Doubles from -1 to 1 are scaled to the full range of an integer format, and with clipping
    // on, a value beyond it is held at the limit instead of wrapping round to the other sign.
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_double(f, samples.data(), frames);
    sf_close(f);
    // These are the samples before any rounding to the file's format; the ReplayGain test takes
    // its expected peaks from them.
    return samples;
}

// A small real PNG (a 2x2 image), made by hand: signature, IHDR, IDAT, IEND with their CRCs.
std::string crcChunk(const std::string &type, const std::string &data) {
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The CRC covers the type and the data but not the length in front. It is the usual CRC-32,
    // worked bit by bit: it starts with all bits set and is inverted when written.
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : type + data) {
        crc ^= static_cast<unsigned char>(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied exactly when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be(static_cast<uint32_t>(data.size())) + type + data + be(crc ^ 0xFFFFFFFFu);
}
std::string tinyPng() {
    // Width 2 and height 2 as big-endian numbers, 8 bits per channel, colour type 2 (RGB), then
    // zeros for compression, filter and interlace.
    const std::string ihdr("\0\0\0\2\0\0\0\2\x08\x02\0\0\0", 13);
    // zlib stream of two rows (filter 0, 2 RGB pixels each), stored uncompressed.
    const std::string raw("\0\xFF\0\0\0\xFF\0\0\0\0\xFF\xFF\xFF\xFF", 14);
    // Adler-32 of the uncompressed rows, which closes a zlib stream: a starts at 1 and sums the
    // bytes, b sums the values of a, both modulo 65521.
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = b << 16 | a;
    // 78 01 is the zlib header and the next 01 opens a stored block that is also the last one. The
    // block's length follows, low byte first, and then its complement: 14 bytes give 0E 00 F1 FF.
    // The high bytes are written as constants, so raw must stay below 256 bytes.
    std::string z("\x78\x01\x01", 3);
    z += static_cast<char>(raw.size());
    z += '\0';
    z += static_cast<char>(~raw.size() & 0xFF);
    z += '\xFF';
    z += raw;
    z += std::string{static_cast<char>(adler >> 24), static_cast<char>(adler >> 16), static_cast<char>(adler >> 8),
                     static_cast<char>(adler)};
    return std::string("\x89PNG\r\n\x1A\n", 8) + crcChunk("IHDR", ihdr) + crcChunk("IDAT", z) + crcChunk("IEND", "");
}

// Bytes starting like a JPEG file (the signature is all -picture checks), the rest random.
std::string fakeJpeg(size_t n) {
    // The generator starts from a fixed seed, so two calls with the same n return the same bytes;
    // a test can write one result to a file and compare with a second. A length below 4 still
    // gives the four signature bytes.
    std::string data("\xFF\xD8\xFF\xE0", 4);
    std::mt19937 rng(7);
    data.reserve(n);
    while (data.size() < n) data += static_cast<char>(rng() & 0xFF);
    return data;
}

std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A 16-bit stereo WAV with the given chunks placed before its data chunk.
std::string wavWithChunks(const std::string &chunks, size_t frames) {
    // A 16-byte format record: PCM (1), 2 channels, 44100 frames a second, 44100 * 4 = 176400
    // bytes a second, 4 bytes a frame, 16 bits a sample.
    std::string fmt = le32(16) + std::string("\1\0\2\0", 4) + le32(44100) + le32(44100 * 4) + std::string("\4\0\x10\0", 4);
    std::string data(frames * 4, '\0');
    // i counts samples, two to a frame, and each is stored low byte first. At a peak of 8000 the
    // value stays well inside 16 bits.
    for (size_t i = 0; i < frames * 2; ++i) {
        const int v = static_cast<int>(8000 * std::sin(static_cast<double>(i) * 0.01));
        data[2 * i] = static_cast<char>(v & 0xFF);
        data[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    // chunks must come already padded to even lengths, as chunk() makes them. The data chunk is a
    // multiple of 4 bytes and needs no padding itself.
    const std::string body = "WAVE" + std::string("fmt ") + fmt + chunks + "data" + le32(static_cast<uint32_t>(data.size())) + data;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}
// The size leaves out the padding byte that follows odd data. "Caf\xE9" has 4 bytes and gets none;
// "Info composer" has 13, is stored with size 13 and takes 14.
std::string chunk(const std::string &id, const std::string &data) {
    return id + le32(static_cast<uint32_t>(data.size())) + data + (data.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// ---- Everything the input carries -------------------------------------------------------------

struct InputCase {
    const char *name;
    const char *input;        // file name in the test folder
    std::string script;       // python (mutagen) run on the input after it is written; "" for none
    std::string bytes;        // the input's bytes when built by hand ("" to write it with libsndfile)
    std::vector<Item> want;   // items the .ape must hold
};

std::vector<InputCase> inputCases() {
    const std::string png = tinyPng();
    return {
        {"FLAC comments and picture", "in.flac",
         "import sys\nfrom mutagen.flac import FLAC, Picture\n"
         "f = FLAC(sys.argv[1])\n"
         "f['TITLE'] = 'A title'\nf['ALBUMARTIST'] = 'The Album Artist'\nf['DISCNUMBER'] = '2'\nf['DISCTOTAL'] = '3'\n"
         "f['TRACKNUMBER'] = '4'\nf['TRACKTOTAL'] = '12'\nf['COMPOSER'] = ['C\\u00f6mposer One', 'Two']\n"
         "f['REPLAYGAIN_TRACK_GAIN'] = '-6.52 dB'\nf['replaygain_track_peak'] = '0.988312'\nf['MyField'] = 'free'\n"
         "f['LYRICS'] = 'x' * 400\n"
         "p = Picture()\np.type = 3\np.mime = 'image/png'\np.data = open(sys.argv[2], 'rb').read()\nf.add_picture(p)\n"
         "f.save()\n",
         "",
         {{"Title", 0, "A title"},
          {"Album Artist", 0, "The Album Artist"},
          {"Disc", 0, "2/3"},
          {"Track", 0, "4/12"},
          {"Composer", 0, std::string("C\xC3\xB6mposer One\0Two", 17)},
          {"REPLAYGAIN_TRACK_GAIN", 0, "-6.52 dB"},
          {"REPLAYGAIN_TRACK_PEAK", 0, "0.988312"},
          {"MyField", 0, "free"},
          {"Lyrics", 0, std::string(400, 'x')},
          {"Cover Art (Front)", 1, std::string("cover.png\0", 10) + png}}},
        {"WAV LIST/INFO", "in.wav", "",
         wavWithChunks(chunk("LIST", "INFO" + chunk("INAM", std::string("Info title\0", 11)) +
                                         chunk("IART", std::string("Info artist\0", 12)) +
                                         chunk("IPRD", std::string("Info album\0", 11)) + chunk("IMUS", "Info composer") +
                                         chunk("ITRK", std::string("5/9\0", 4)) + chunk("IGNR", "Folk") +
                                         chunk("ICMT", "Caf\xE9")),
                       4410),
         {{"Title", 0, "Info title"},
          {"Artist", 0, "Info artist"},
          {"Album", 0, "Info album"},
          {"Composer", 0, "Info composer"},
          {"Track", 0, "5/9"},
          {"Genre", 0, "Folk"},
          {"Comment", 0, "Caf\xC3\xA9"}}},
        {"WAV with an ID3 chunk", "id3.wav",
         "import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2, TPE1, TPE2, TPOS, TRCK, TCOM, TXXX, COMM, APIC\n"
         "f = WAVE(sys.argv[1])\nf.add_tags()\n"
         "f.tags.add(TIT2(encoding=1, text='Id3 \\u65e5\\u672c'))\nf.tags.add(TPE1(encoding=0, text='Art\\u00e9'))\n"
         "f.tags.add(TPE2(encoding=3, text='Album Artist'))\n"
         "f.tags.add(TPOS(encoding=3, text='1/2'))\nf.tags.add(TRCK(encoding=3, text='7/10'))\n"
         "f.tags.add(TCOM(encoding=3, text='Comp'))\n"
         "f.tags.add(TXXX(encoding=3, desc='replaygain_album_gain', text='-3.10 dB'))\n"
         "f.tags.add(COMM(encoding=3, lang='eng', desc='', text='a comment'))\n"
         "f.tags.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=open(sys.argv[2], 'rb').read()))\n"
         "f.save()\n",
         "",
         {{"Title", 0, "Id3 \xE6\x97\xA5\xE6\x9C\xAC"},
          {"Artist", 0, "Art\xC3\xA9"},
          {"Album Artist", 0, "Album Artist"},
          {"Disc", 0, "1/2"},
          {"Track", 0, "7/10"},
          {"Composer", 0, "Comp"},
          {"REPLAYGAIN_ALBUM_GAIN", 0, "-3.10 dB"},
          {"Comment", 0, "a comment"},
          {"Cover Art (Front)", 1, std::string("cover.png\0", 10) + png}}},
    };
}

// Each case goes the whole way: an input with tags, an encode without tag options, and the
// resulting .ape read back by readers that share no code with the host. What they find can
// therefore only have come from the input.
TEST(HostTags, EverythingTheInputCarriesReachesTheTag) {
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    for (const InputCase &c : inputCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file(c.input);
        writeFile(dir.file("pic.png"), tinyPng());
        // Input built by hand is written as it is; otherwise libsndfile writes a bare file, half a
        // second of sound, which the case's script then tags.
        if (!c.bytes.empty()) {
            writeFile(in, c.bytes);
        } else {
            const bool flac = std::string(c.input).find(".flac") != std::string::npos;
            writeInput(in, (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16, 2, 22050, 0.3);
        }
        if (!c.script.empty()) {
            writeFile(dir.file("tag.py"), c.script);
            std::string out;
            ASSERT_EQ(run(std::string(kPython) + " " + shellQuote(dir.file("tag.py")) + " " + shellQuote(in) + " " +
                              shellQuote(dir.file("pic.png")),
                          &out),
                      0);
        }
        const HostRun r = host(dir, shellQuote(in));
        ASSERT_EQ(r.status, 0) << r.err;
        // No output name is given, so the result is expected beside the input with its extension
        // replaced: in.flac becomes in.ape.
        const std::string ape = in.substr(0, in.rfind('.')) + ".ape";
        const std::vector<Item> items = mutagenItems(dir, ape);
        for (const Item &want : c.want) {
            SCOPED_TRACE(want.key);
            const Item *got = find(items, want.key);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->kind, want.kind);
            EXPECT_EQ(hex(got->value), hex(want.value));
        }
        // TagLib: the same text items (lists aside: it joins their values its own way).
        const std::string taglib = ZU_TAGLIB_READER;
        std::string out;
        // The reader is optional: with an empty path this comparison is left out.
        if (!taglib.empty()) {
            run(shellQuote(taglib) + " " + shellQuote(ape), &out);
            for (const Item &want : c.want) {
                if (want.kind != 0 || want.value.find('\0') != std::string::npos) continue;
                // The newline at the end of the searched text makes sure that the value stops
                // there; a longer one that merely begins the same would not match.
                EXPECT_NE(out.find(want.key + "\t" + hex(want.value) + "\n"), std::string::npos) << want.key << "\n" << out;
            }
        }
        EXPECT_EQ(host(dir, "-t " + shellQuote(ape)).status, 0);
    }
}

// ---- Free-form items, long values, pictures ------------------------------------------------------

TEST(HostTags, OptionsGiveItemsKeptWholeAndReadByThreeReaders) {
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    TempDir dir;
    writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 0.3);
    writeFile(dir.file("pic.png"), tinyPng());
    // A turn of the loop below adds six bytes, so 50 turns give exactly 300. Two-byte letters make
    // a cut by length interesting: 21 turns are 126 bytes, and byte 127 is the first half of a
    // letter.
    std::string longTitle;
    while (longTitle.size() < 300) longTitle += "\xC3\xA9t\xC3\xA9 ";  // beyond the record's 127 bytes
    const std::string lyrics(100000, 'l');
    writeFile(dir.file("lyrics.txt"), lyrics);
    // Both short values and values far beyond the song record are listed. "a=b=c" shows that a
    // -tag argument is split at its first '=' and the rest belongs to the value.
    const struct {
        std::string key, value;
    } want[] = {
        {"Title", longTitle},
        {"Album Artist", "Someone \xE2\x80\x94 else"},
        {"Key", "a=b=c"},
        {"Comment", std::string(5000, 'c')},
        {"Lyrics", lyrics},
        {"Track", "3/12"},
    };
    // The title is given twice, by -title and by -tag; the item from -tag is the one that must be
    // found. The track number comes through its own option.
    const HostRun r = host(dir, "-title Short -tag " + shellQuote("Title=" + longTitle) + " -track 3/12 -tag " +
                                    shellQuote("Album Artist=Someone \xE2\x80\x94 else") + " -tag Key=a=b=c -tag " +
                                    shellQuote("Comment=" + std::string(5000, 'c')) +
                                    " -tag-from-file Lyrics=lyrics.txt -picture pic.png a.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Item> items = mutagenItems(dir, dir.file("a.ape"));
    for (const auto &w : want) {
        SCOPED_TRACE(w.key);
        const Item *got = find(items, w.key);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->value, w.value);
    }
    const Item *pic = find(items, "Cover Art (Front)");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->kind, 1);
    // The item begins with the file's name and a NUL, 8 bytes for "pic.png", and the image follows
    // unchanged.
    EXPECT_EQ(hex(pic->value), hex(std::string("pic.png\0", 8) + tinyPng()));

    // TagLib: the same text items.
    const std::string taglib = ZU_TAGLIB_READER;
    if (!taglib.empty()) {
        std::string out;
        run(shellQuote(taglib) + " " + shellQuote(dir.file("a.ape")), &out);
        for (const auto &w : want)
            EXPECT_NE(out.find(w.key + "\t" + hex(w.value) + "\n"), std::string::npos) << w.key;
    }
    // exiftool: the items under its own names, the cover's bytes.
    if (haveProgram("exiftool")) {
        std::string out;
        // -b prints the raw image without the name in front; exiftool gives that name separately
        // as CoverArtFrontDesc, which is checked below.
        ASSERT_EQ(run("exiftool -b -CoverArtFront " + shellQuote(dir.file("a.ape")), &out), 0);
        EXPECT_EQ(hex(out), hex(tinyPng()));
        const struct {
            const char *tag;
            std::string value;
        } named[] = {{"AlbumArtist", "Someone \xE2\x80\x94 else"}, {"Key", "a=b=c"}, {"Track", "3/12"},
                     {"CoverArtFrontDesc", "pic.png"}};
        for (const auto &n : named) {
            // Three times -s leaves just the value on the line, so the output can be compared
            // whole.
            ASSERT_EQ(run(std::string("exiftool -s -s -s -") + n.tag + " " + shellQuote(dir.file("a.ape")), &out), 0);
            EXPECT_EQ(out, n.value + "\n") << n.tag;
        }
    }
    // ffmpeg: the cover comes out as the attached picture, byte for byte.
    if (haveProgram("ffmpeg")) {
        std::string out;
        // -c copy passes the picture on without decoding it; re-encoding would change the bytes
        // even if the image were the same.
        ASSERT_EQ(run("ffmpeg -loglevel error -y -i " + shellQuote(dir.file("a.ape")) + " -map 0:v -c copy -f image2 " +
                          shellQuote(dir.file("out.png")) + " 2>&1",
                      &out),
                  0)
            << out;
        EXPECT_EQ(hex(readFile(dir.file("out.png"))), hex(tinyPng()));
        ASSERT_EQ(run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + shellQuote(dir.file("a.ape")), &out), 0);
        EXPECT_NE(out.find("TAG:Album Artist=Someone \xE2\x80\x94 else"), std::string::npos) << out;
    }
    EXPECT_EQ(host(dir, "-t a.ape").status, 0);

    // -title goes through the song record: cut to its 127 bytes, as the plug-in writes it.
    ASSERT_EQ(host(dir, "-f -title " + shellQuote(longTitle) + " a.wav").status, 0);
    // The run above needs -f because a.ape is still there from the first encode.
    const std::vector<Item> again = mutagenItems(dir, dir.file("a.ape"));
    const Item *cut = find(again, "Title");
    ASSERT_NE(cut, nullptr);
    // An upper limit and not an exact length: cutting at 127 bytes would split a two-byte letter,
    // so a cut at a letter's end comes to 126. The comparison below requires what is left to be
    // the beginning of the given title.
    EXPECT_LE(cut->value.size(), 127u);
    EXPECT_EQ(longTitle.compare(0, cut->value.size(), cut->value), 0) << cut->value;
}

TEST(HostTags, HostileValues) {
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    TempDir dir;
    writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4410, 0.3);
    // A NUL does not by itself make a file binary: this content is otherwise plain text and
    // becomes a list of two values.
    writeFile(dir.file("nul.txt"), std::string("one\0two", 7));
    // The byte FF cannot occur in UTF-8. In a file this leads to a binary item with the file's
    // name in front, whereas a value on the command line that is not UTF-8 is converted from ISO
    // 8859-1.
    writeFile(dir.file("bin.dat"), std::string("\xFF\xFE\x00\x80zz", 6));
    writeFile(dir.file("big.jpg"), fakeJpeg(20u * 1024u * 1024u));
    writeFile(dir.file("text.jpg"), "not a picture");
    // Accepted: what each becomes.
    const struct {
        const char *name;
        std::string option, key;
        int kind;
        std::string value;
    } accepted[] = {
        {"'=' inside the value", "-tag " + shellQuote("Name=x=y"), "Name", 0, "x=y"},
        {"not UTF-8: read as ISO 8859-1", "-tag " + shellQuote("Latin=Caf\xE9"), "Latin", 0, "Caf\xC3\xA9"},
        {"NUL in a file: list of values", "-tag-from-file Listed=nul.txt", "Listed", 0, std::string("one\0two", 7)},
        {"binary file: binary item", "-tag-from-file Data=bin.dat", "Data", 1,
         std::string("bin.dat\0\xFF\xFE\x00\x80zz", 14)},
        {"a 20 MB picture", "-picture big.jpg", "Cover Art (Front)", 1,
         std::string("big.jpg\0", 8) + fakeJpeg(20u * 1024u * 1024u)},
    };
    // The cases share one folder, so -f is needed to encode over the a.ape of the case before.
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.name);
        const HostRun r = host(dir, "-f " + c.option + " a.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Item> items = mutagenItems(dir, dir.file("a.ape"));
        const Item *got = find(items, c.key);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->kind, c.kind);
        // Compared inside EXPECT_TRUE so that a failure prints a size and not 20 MB of picture.
        EXPECT_TRUE(got->value == c.value) << got->value.size() << " bytes";
        EXPECT_EQ(host(dir, "-t a.ape").status, 0);
    }
    // Refused before anything is written.
    const char *refused[] = {
        "-tag A=1",        "-tag TAG=x",         "-tag " "\xC3\x84" "ber=x", "-tag noequals",
        "-tag =empty",     "-picture text.jpg",  "-picture missing.png",     "-tag-from-file Name=missing.txt",
        "-remove-tag X",
    };
    // The list covers keys that are too short, reserved, not ASCII or empty, an argument without
    // '=', a picture file that holds no picture, and missing files. -remove-tag is refused here
    // because the input is a sound file to encode; on an .ape file it is accepted, as the edit
    // test shows.
    for (const char *option : refused) {
        SCOPED_TRACE(option);
        // The accepted cases leave an a.ape behind. Without removing it the last check could not
        // tell an old file from one written by this run.
        unlink(dir.file("a.ape").c_str());
        const HostRun r = host(dir, std::string(option) + " a.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(exists(dir.file("a.ape")));
    }
}

// ---- Editing an existing file ------------------------------------------------------------------

uint32_t le32At(const std::string &s, size_t p) {
    // The bytes pass through uint8_t first, since a negative char would otherwise spread its sign
    // over the upper bits. p + 3 must lie inside s.
    return static_cast<uint8_t>(s[p]) | static_cast<uint32_t>(static_cast<uint8_t>(s[p + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[p + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[p + 3])) << 24;
}

// Where the audio of file ends: before an ID3v1 tag and an APE tag (with its header when it has one).
size_t audioEnd(const std::string &file, bool *id3v1) {
    // Works backwards from the end of the file. The tag's own size field is used without a check,
    // so the file must be well formed, which holds for the ones made in the edit test.
    size_t end = file.size();
    *id3v1 = false;
    // An APE footer at the very end is looked for first: "TAG" 128 bytes before the end might then
    // be part of an item's value and not an ID3v1 tag. 160 is room for an ID3v1 tag (128) and an
    // APE footer (32).
    if (end >= 160 && file.compare(end - 32, 8, "APETAGEX") != 0 && file.compare(end - 128, 3, "TAG") == 0) {
        *id3v1 = true;
        end -= 128;
    }
    if (end >= 32 && file.compare(end - 32, 8, "APETAGEX") == 0) {
        // The size at offset 12 counts the items and the footer but not a header, which the top
        // bit of the flags at offset 20 announces and which takes 32 bytes more. With 10000 bytes,
        // a size of 232 and a header, the audio ends at 10000 - 232 - 32 = 9736.
        end -= le32At(file, end - 32 + 12);
        // end has already moved, so the footer is located again from the file's size, less the
        // ID3v1 tag when there is one.
        if ((le32At(file, file.size() - (*id3v1 ? 128 : 0) - 32 + 20) & 0x80000000u) != 0) end -= 32;
    }
    return end;
}

// Makes an .ape file, notes where its audio ends, edits the tag and compares. Both the bytes
// before that point and the exact size afterwards are checked, so changed frames, leftover pieces
// of the old tag or padding would show up.
TEST(HostTags, EditsRewriteOnlyTheTag) {
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    const bool official = !kOfficialTool.empty();
    const struct {
        const char *name;
        const char *maker;  // "ours", "official", "ours+id3v1"
        std::string options;
        std::vector<Item> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"add an item to our file", "ours", "-tag Mood=calm", {{"Mood", 0, "calm"}, {"Title", 0, "Song"}}, {}},
        {"remove and replace", "ours", "-remove-tag Artist -tag Title=New", {{"Title", 0, "New"}}, {"Artist"}},
        {"picture", "ours", "-picture pic.png", {{"Cover Art (Front)", 1, std::string("pic.png\0", 8) + tinyPng()}}, {}},
        {"ID3v1 kept in step", "ours+id3v1", "-tag Title=Stepped", {{"Title", 0, "Stepped"}}, {}},
        {"the official tool's file", "official", "-tag Year=1999 -remove-tag Album",
         {{"Year", 0, "1999"}, {"Artist", 0, "Off"}}, {"Album"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string maker = c.maker;
        // Leaves out this one case and not the whole test.
        if (maker == "official" && !official) continue;
        TempDir dir;
        writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.3);
        writeFile(dir.file("pic.png"), tinyPng());
        std::string out;
        if (maker == "official") {
            // The official tool takes several items in one argument, separated by '|'.
            ASSERT_EQ(run(shellQuote(kOfficialTool) + " " + shellQuote(dir.file("a.wav")) + " " +
                              shellQuote(dir.file("a.ape")) + " -c2000 -t 'Artist=Off|Album=Alb' >/dev/null 2>&1",
                          &out),
                      0);
        } else {
            ASSERT_EQ(host(dir, "-title Song -artist Singer a.wav").status, 0);
            if (maker == "ours+id3v1") {
                // An ID3v1 tag is 128 bytes: "TAG", a title field of 30 bytes at offset 3, further
                // fields left zero here, and the genre in the last byte, where 255 means none. It
                // goes behind the APE tag, the order audioEnd expects.
                std::string id3(128, '\0');
                id3.replace(0, 3, "TAG");
                id3.replace(3, 4, "Song");
                id3[127] = static_cast<char>(255);
                writeFile(dir.file("a.ape"), readFile(dir.file("a.ape")) + id3);
            }
        }
        const std::string before = readFile(dir.file("a.ape"));
        bool hadID3v1 = false;
        // Taken from the file before the edit and used for both versions, since the edit must not
        // move this point.
        const size_t audio = audioEnd(before, &hadID3v1);
        const HostRun r = host(dir, c.options + " a.ape");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string after = readFile(dir.file("a.ape"));
        // The frames are the same bytes; the size is the audio plus the new tag.
        ASSERT_GE(after.size(), audio);
        EXPECT_TRUE(after.compare(0, audio, before, 0, audio) == 0);
        const std::vector<Item> items = mutagenItems(dir, dir.file("a.ape"));
        // Starts with the 32 bytes of the footer; the new tag is expected to have no header,
        // whichever tool made the old one.
        size_t tagBytes = 32;
        for (const Item &item : items) {
            // mutagen hands back text without the final NULs of a list; ours have none.
            tagBytes += 8 + item.key.size() + 1 + item.value.size();
        }
        // An item costs 4 bytes of size, 4 of flags, the key, a NUL and the value: Title=New takes
        // 8 + 5 + 1 + 3 = 17 bytes. An ID3v1 tag that was there must still be there, with its 128
        // bytes.
        EXPECT_EQ(after.size(), audio + tagBytes + (hadID3v1 ? 128 : 0));
        for (const Item &want : c.present) {
            const Item *got = find(items, want.key);
            ASSERT_NE(got, nullptr) << want.key;
            EXPECT_EQ(hex(got->value), hex(want.value)) << want.key;
        }
        for (const std::string &key : c.absent) EXPECT_EQ(find(items, key), nullptr) << key;
        if (hadID3v1) {
            EXPECT_EQ(after.compare(after.size() - 128, 3, "TAG"), 0);
            // The title begins 3 bytes into the ID3v1 tag, 125 before the end of the file.
            // Comparing the NUL as well shows that the title ends after "Stepped".
            EXPECT_EQ(after.substr(after.size() - 125, 8), std::string("Stepped\0", 8));
        }
        EXPECT_EQ(host(dir, "-t a.ape").status, 0);
        if (official) {
            EXPECT_EQ(run(shellQuote(kOfficialTool) + " " + shellQuote(dir.file("a.ape")) + " -v 2>&1", &out), 0) << out;
            EXPECT_NE(out.find("Success"), std::string::npos) << out;
        }
        // Nothing is left behind in the folder.
        EXPECT_EQ(run("ls -A " + shellQuote(dir.path()) + " | grep -c zu_demo", &out), 1) << out;
    }
}

TEST(HostTags, AnEditKeepsTheModeAndALinkAndRefusesWhatIsNotAnApeFile) {
    TempDir dir;
    writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4410, 0.3);
    ASSERT_EQ(host(dir, "-title Song a.wav").status, 0);
    // A mode unlike the usual defaults, so that a file newly created by the edit would be noticed.
    ASSERT_EQ(chmod(dir.file("a.ape").c_str(), 0640), 0);
    ASSERT_EQ(symlink("a.ape", dir.file("link.ape").c_str()), 0);
    const HostRun r = host(dir, "-tag Mood=calm link.ape");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    // lstat looks at the link itself, where stat would report its target. Had the edit replaced
    // the link with a regular file, this is where it would show.
    ASSERT_EQ(lstat(dir.file("link.ape").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The edit was asked for through the link, so the target must have received the new item and
    // kept its permission bits.
    ASSERT_EQ(stat(dir.file("a.ape").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(host(dir, "-list-tags a.ape").out.find("  Mood: calm\n"), std::string::npos);
    EXPECT_EQ(host(dir, "-t a.ape").status, 0);
    // A file named .ape that is not one is left as it is.
    writeFile(dir.file("fake.ape"), "RIFF not an ape file at all");
    // The name ends in .ape but the content does not begin as one, so the refusal has to come from
    // looking into the file.
    const HostRun refused = host(dir, "-tag Mood=calm fake.ape");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("not a Monkey's Audio file"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(dir.file("fake.ape")), "RIFF not an ape file at all");
}

// A tag footer at the end whose size reaches into the frames is not trusted with the audio: the
// edit is refused and the file left as it is.
TEST(HostTags, AFooterReachingIntoTheAudioIsRefused) {
    // The extra footer claims no items but a size of 32 + 3000 bytes. The file's real tag, with
    // its short title, is much smaller, so 3000 bytes back from the footer lies inside the frames.
    // Cutting the tag off by that size would destroy sound.
    TempDir dir;
    writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.3);
    ASSERT_EQ(host(dir, "-title Song a.wav").status, 0);
    const std::string footer = std::string("APETAGEX") + le32(2000) + le32(32 + 3000) + le32(0) + le32(0x40000000u) +
                               std::string(8, '\0');
    const std::string hostile = readFile(dir.file("a.ape")) + footer;
    writeFile(dir.file("a.ape"), hostile);
    const HostRun r = host(dir, "-tag Mood=calm a.ape");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bytes of the audio; its tag is not edited"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(dir.file("a.ape")) == hostile);
    // The sound still checks as good with the false footer in place.
    EXPECT_EQ(host(dir, "-t a.ape").status, 0);
}

// A copy that cannot be written (the file size limit stands for a full disk) leaves the file as
// it was and nothing else in the folder.
TEST(HostTags, AFailedEditLeavesTheFileAsItWas) {
    TempDir dir;
    writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100 * 2, 0.3);
    ASSERT_EQ(host(dir, "-title Song a.wav").status, 0);
    const std::string before = readFile(dir.file("a.ape"));
    // The limit below is 40 blocks, and shells count blocks of either 512 or 1024 bytes. A file
    // above 40 KB is beyond the limit in both, so a full copy cannot succeed.
    ASSERT_GT(before.size(), 40u * 1024u);
    const char *options[] = {"-tag Mood=calm", "-remove-tag Title", "-replay-gain"};
    for (const char *option : options) {
        SCOPED_TRACE(option);
        // Ignoring SIGXFSZ is needed because the signal would end the process at the limit. An
        // ignored signal stays ignored in the program the shell starts, so its write fails with an
        // error that it has to handle.
        const HostRun r = host(dir, std::string(option) + " a.ape", "ulimit -f 40; trap '' XFSZ; ");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("a.ape: "), std::string::npos) << r.err;
        // The options run on the same file one after the other, so this also makes sure that the
        // next one starts from the original.
        EXPECT_TRUE(readFile(dir.file("a.ape")) == before);
        std::string out;
        EXPECT_EQ(run("ls -A " + shellQuote(dir.path()) + " | grep -c zu_demo", &out), 1) << out;
    }
    EXPECT_EQ(host(dir, "-t a.ape").status, 0);
}

TEST(HostTags, ListTagsShowsEveryItem) {
    TempDir dir;
    writeInput(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4410, 0.3);
    writeFile(dir.file("pic.png"), tinyPng());
    ASSERT_EQ(host(dir, "-title Song -tag " + shellQuote("Multi Line=one\ntwo") + " -picture pic.png a.wav").status, 0);
    const HostRun r = host(dir, "-list-tags a.ape");
    ASSERT_EQ(r.status, 0) << r.err;
    // The image is 8 + 25 + 37 + 12 = 82 bytes: signature, IHDR, IDAT and IEND. The listed item is
    // 8 bytes longer, 90, for "pic.png" and its NUL. The line break inside a value is shown as a
    // backslash and an n, which keeps an item on one line.
    const std::string png = std::to_string(tinyPng().size());
    for (const std::string &line :
         {std::string("  Title: Song\n"), std::string("  Multi Line: one\\ntwo\n"),
          "  Cover Art (Front): binary, " + std::to_string(tinyPng().size() + 8) + " bytes, PNG image of " + png +
              " bytes, file name pic.png\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(host(dir, "-list-tags missing.ape").status, 0);
}

// ---- ReplayGain ------------------------------------------------------------------------------

// ffmpeg's integrated loudness of a file, in LUFS.
bool ffmpegLoudness(const std::string &file, double *lufs) {
    // ffmpeg writes the filter's report to its error output, hence 2>&1, and -f null throws the
    // sound away. "I:" also appears in the running figures, so the search starts at the last
    // summary heading. lufs is set only when true is returned.
    const std::string cmd = "ffmpeg -nostats -hide_banner -i " + shellQuote(file);
    std::string out;
    if (run(cmd + " -af ebur128 -f null - 2>&1", &out) != 0) return false;
    const size_t summary = out.rfind("Integrated loudness:");
    if (summary == std::string::npos) return false;
    const size_t i = out.find("I:", summary);
    return i != std::string::npos && std::sscanf(out.c_str() + i, "I: %lf", lufs) == 1;
}

// atof stops after the number, so " dB" does not matter. A missing item gives NAN, which fails
// EXPECT_NEAR instead of passing as 0.
double valueOf(const std::vector<Item> &items, const std::string &key) {
    const Item *item = find(items, key);
    return item != nullptr ? std::atof(item->value.c_str()) : NAN;
}

// Encodes two tracks of different level in one run, which makes them an album, and holds the
// written gains against ffmpeg's loudness and the peaks against the generated samples. Then the
// .ape files are measured again and must give the same text.
TEST(HostTags, ReplayGainAgreesWithFfmpeg) {
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const struct {
        const char *name;
        int format, channels;
        double levels[2];
    } cases[] = {
        {"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, {0.9, 0.4}},
        {"24-bit stereo FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, {0.5, 0.2}},
        {"32-bit float mono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, {0.7, 0.3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const char *ext = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac" : ".wav";
        std::vector<std::string> inputs;
        double peaks[2];
        std::vector<double> both;
        for (int k = 0; k < 2; ++k) {
            inputs.push_back(dir.file("t" + std::to_string(k) + ext));
            const std::vector<double> s = writeInput(inputs.back(), c.format, c.channels, 44100 * 12, c.levels[k], 3 + k);
            double p = 0;
            // The sample peak is the largest absolute value over both channels, not one per
            // channel.
            for (double v : s) p = std::max(p, std::fabs(v));
            peaks[k] = p;
            both.insert(both.end(), s.begin(), s.end());
        }
        const HostRun r = host(dir, "-replay-gain " + shellQuote(inputs[0]) + " " + shellQuote(inputs[1]));
        ASSERT_EQ(r.status, 0) << r.err;
        // The album as one file: both tracks one after the other (the few blocks across the
        // join are all that differs from a measurement over the two files).
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = 44100;
        info.channels = c.channels;
        // Floating point keeps the joined samples free of 16- or 24-bit rounding.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE *f = sf_open(dir.file("album.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // libsndfile counts frames here, so the number of samples is divided by the channels.
        sf_writef_double(f, both.data(), static_cast<sf_count_t>(both.size() / static_cast<size_t>(c.channels)));
        sf_close(f);
        double album = 0;
        ASSERT_TRUE(ffmpegLoudness(dir.file("album.wav"), &album));
        for (int k = 0; k < 2; ++k) {
            const std::string ape = dir.file("t" + std::to_string(k) + ".ape");
            const std::vector<Item> items = mutagenItems(dir, ape);
            double lufs = 0;
            ASSERT_TRUE(ffmpegLoudness(inputs[static_cast<size_t>(k)], &lufs));
            // The gain brings a track to -18 LUFS: one measured at -11.48 gets -18 + 11.48 = -6.52
            // dB. The tolerance allows for ffmpeg's summary, which is rounded to a tenth.
            EXPECT_NEAR(valueOf(items, "REPLAYGAIN_TRACK_GAIN"), -18.0 - lufs, 0.1);
            // Both files must carry the same album gain, worked out over the two together.
            EXPECT_NEAR(valueOf(items, "REPLAYGAIN_ALBUM_GAIN"), -18.0 - album, 0.1);
            // Sample peak, of what the file holds (16-bit quantisation aside).
            EXPECT_NEAR(valueOf(items, "REPLAYGAIN_TRACK_PEAK"), peaks[k], 1e-4);
            EXPECT_NEAR(valueOf(items, "REPLAYGAIN_ALBUM_PEAK"), std::max(peaks[0], peaks[1]), 1e-4);
            const Item *gain = find(items, "REPLAYGAIN_TRACK_GAIN");
            ASSERT_NE(gain, nullptr);
            const size_t dot = gain->value.find('.');
            ASSERT_NE(dot, std::string::npos);
            EXPECT_EQ(gain->value.substr(dot + 3), " dB");  // "-6.52 dB"
            // From the point to the end are 7 characters, the point and six decimals: "0.988312"
            // has 8 characters with the point at index 1.
            EXPECT_EQ(find(items, "REPLAYGAIN_TRACK_PEAK")->value.size() - find(items, "REPLAYGAIN_TRACK_PEAK")->value.find('.'), 7u);
            EXPECT_EQ(host(dir, "-t " + shellQuote(ape)).status, 0);
        }
        // Measured again from the .ape files themselves (decoded): the same figures.
        std::vector<std::vector<Item>> encoded;
        // Read before the second run, because that run rewrites the tags of these same files.
        for (int k = 0; k < 2; ++k) encoded.push_back(mutagenItems(dir, dir.file("t" + std::to_string(k) + ".ape")));
        const HostRun again = host(dir, "-replay-gain t0.ape t1.ape");
        ASSERT_EQ(again.status, 0) << again.err;
        for (int k = 0; k < 2; ++k) {
            const std::vector<Item> items = mutagenItems(dir, dir.file("t" + std::to_string(k) + ".ape"));
            for (const char *key : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                                    "REPLAYGAIN_ALBUM_PEAK"}) {
                const Item *now = find(items, key), *then = find(encoded[static_cast<size_t>(k)], key);
                ASSERT_TRUE(now != nullptr && then != nullptr) << key;
                // Compared as text and not within a tolerance: the decoded samples equal the
                // encoded ones, so even the last digit has to agree.
                EXPECT_EQ(now->value, then->value) << key;
            }
            EXPECT_EQ(host(dir, "-t t" + std::to_string(k) + ".ape").status, 0);
        }
    }
}

// Silence has no loudness to correct: no gain is written, the file is, and the album leaves it out.
TEST(HostTags, SilenceGetsNoReplayGain) {
    if (!haveMutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    TempDir dir;
    // Level 0 makes every sample zero. The second file is there to show that the silent one does
    // not pull the album's figure down.
    writeInput(dir.file("quiet.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.0);
    writeInput(dir.file("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100 * 3, 0.5);
    const HostRun r = host(dir, "-replay-gain quiet.wav loud.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("quiet.wav: silent: no ReplayGain written"), std::string::npos) << r.err;
    const HostRun listed = host(dir, "-list-tags quiet.ape");
    EXPECT_EQ(listed.status, 0);
    // The run as a whole succeeds and quiet.ape is written; what it must lack is any ReplayGain
    // item, the album's included.
    EXPECT_EQ(listed.out.find("REPLAYGAIN"), std::string::npos) << listed.out;
    EXPECT_EQ(host(dir, "-t quiet.ape").status, 0);
    const std::vector<Item> loud = mutagenItems(dir, dir.file("loud.ape"));
    const Item *track = find(loud, "REPLAYGAIN_TRACK_GAIN"), *album = find(loud, "REPLAYGAIN_ALBUM_GAIN");
    ASSERT_TRUE(track != nullptr && album != nullptr);
    EXPECT_EQ(track->value, album->value);  // the loud file is the whole album
}

}  // namespace
