// zu_demo: encodes audio files (or, on request, a built-in clip) to Monkey's Audio through an
// output plug-in module loaded with dlopen, reaching the plug-in only through its record; decodes
// and tests .ape files with the codec library's decoder.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "host.h"
#include "zuBase.h"
#include "zuOption.h"
#include "zuWave.h"

#ifndef ZU_DEFAULT_MODULE
#define ZU_DEFAULT_MODULE "libzuMonkey.so"
#endif

namespace {

using host::shown;

// One line on standard error naming the file: a failure, or a note on what was done.
void fail(const std::string &file, const std::string &cause) {
    std::fprintf(stderr, "zu_demo: %s: %s\n", shown(file).c_str(), cause.c_str());
}
void note(const std::string &file, const std::string &what) { fail(file, what); }

// Copies text into a song-record field of `size` bytes. Text that does not fit is cut before the
// UTF-8 character it would split, and the user is told which field was cut to how many bytes.
void copyField(char *dest, size_t size, const std::string &text, const char *field, const std::string &label) {
    size_t n = text.size();
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // n is a character start
        std::fprintf(stderr, "zu_demo: %s: the %s is %zu bytes, cut to %zu (at most %zu fit)\n", shown(label).c_str(),
                     field, text.size(), n, size - 1);
    }
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// The song record: options first, then the input's own metadata.
zuSongInfo songInfo(const cli::Settings &s, const host::Source &src, const std::string &label) {
    zuSongInfo song;
    zuInitSongInfo(&song);
    const struct {
        char *field;
        size_t size;
        const char *name;
        const std::string &option, &found;
        unsigned long bit;
    } fields[] = {
        {song.title, sizeof song.title, "title", s.title, src.title, ZU_SONG_TITLE_MASK},
        {song.artist, sizeof song.artist, "artist", s.artist, src.artist, ZU_SONG_ARTIST_MASK},
        {song.album, sizeof song.album, "album", s.album, src.album, ZU_SONG_ALBUM_MASK},
        {song.genre, sizeof song.genre, "genre", s.genre, src.genre, ZU_SONG_GENRE_MASK},
        {song.release, sizeof song.release, "year", s.year, src.year, ZU_SONG_RELEASE_MASK},
        {song.copyright, sizeof song.copyright, "copyright", s.copyright, src.copyright, ZU_SONG_COPYRIGHT_MASK},
        {song.comment, sizeof song.comment, "comment", s.comment, src.comment, ZU_SONG_COMMENT_MASK},
    };
    for (const auto &f : fields) {
        copyField(f.field, f.size, !f.option.empty() ? f.option : f.found, f.name, label);
        if (f.field[0] != '\0') song.info_mask |= f.bit;
    }
    const std::string track = !s.track.empty() ? s.track : src.track;
    if (!track.empty()) {
        song.track = static_cast<zuLong32>(std::atoi(track.c_str()));  // "3/12" gives 3
        song.info_mask |= ZU_SONG_TRACK_MASK;
    }
    return song;
}

std::string withSuffix(const std::string &input, const char *suffix) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return input.substr(0, dot) + suffix;
    return input + suffix;
}

std::string formatName(const host::Source &src) {
    return std::to_string(src.channels) + " channels, " + std::to_string(src.rate) + " Hz, " +
           (src.bits == 33 ? std::string("float") : std::to_string(src.bits) + "-bit");
}

// The input's length checked against its header before anything is written.
bool inputIsWhole(const host::Source &src, const std::string &label, bool accept_short) {
    if (src.declared_frames < 0 || src.declared_frames <= src.frames) return true;
    const std::string what = "truncated: the header declares " + std::to_string(src.declared_frames) +
                             " frames, the file holds " + std::to_string(src.frames);
    if (!accept_short) {
        fail(label, what + " (-truncated encodes what there is)");
        return false;
    }
    note(label, what + "; encoding the " + std::to_string(src.frames) + " frames there are");
    return true;
}

// Encodes one source into `output` through the record. The file is staged under a temporary
// name in the output's folder and takes its final name only when complete (and verified).
bool encodeOne(const host::LoadedModule &m, void *inst, host::Source *src, const std::string &label,
               const std::string &output, const cli::Settings &s, bool verify) {
    const zuOutputPluginRec *rec = m.rec;
    if (src->double_input && !s.float32) {
        fail(label, "64-bit float samples: the format stores 32-bit float at most (-float32 converts them)");
        return false;
    }
    if (!inputIsWhole(*src, label, s.truncated)) return false;
    if (verify && !src->seekable) {
        fail(label, "cannot be verified: a pipe cannot be read a second time");
        return false;
    }
    host::StagedFile staged;
    std::string error;
    if (!staged.create(output, s.force, &error)) {
        fail(output, error);
        return false;
    }
    if (src->double_input) note(label, "64-bit float samples converted to 32-bit float");
    if (!rec->set_sample_bit(inst, src->bits)) {
        fail(label, "unsupported sample format for the plug-in");
        return false;
    }
    if (!rec->set_channel(inst, src->channels)) {
        fail(label, "the plug-in does not take " + std::to_string(src->channels) + " channels");
        return false;
    }
    rec->set_sample_rate(inst, src->rate);
    zuSongInfo song = songInfo(s, *src, label);
    if (rec->set_song_info != nullptr) rec->set_song_info(inst, &song);
    errno = 0;
    if (rec->open(inst, staged.path().c_str(), "w") != 1) {
        const int why = errno;
        if (why != 0)
            fail(output, std::string("cannot create: ") + std::strerror(why));
        else
            fail(label, "the encoder refused the format (" + formatName(*src) + ")");
        return false;
    }
    const long kFrames = 4096;
    std::vector<char> buf(static_cast<size_t>(kFrames) * src->channels * src->width());
    const double frame_bytes = src->channels * (src->bits == 33 ? 4.0 : src->bits / 8.0);
    host::Progress progress(label, !s.quiet);
    const long long header_bytes = staged.size();  // what the encoder writes before the frames
    long long done = 0;
    bool ok = true;
    for (;;) {
        const long n = src->read(buf.data(), kFrames, &error);
        if (n < 0) {
            fail(label, "read error: " + error);
            ok = false;
            break;
        }
        if (n == 0) break;
        errno = 0;
        const long samples = n * src->channels;
        if (rec->write(inst, buf.data(), samples) != samples) {
            const int why = errno;
            fail(output, std::string("cannot write: ") + (why != 0 ? std::strerror(why) : "the encoder refused the data"));
            ok = false;
            break;
        }
        done += n;
        // The ratio so far: the frames written out, against the PCM handed over (none until the
        // first frame is out).
        progress.update("encoding", done, src->frames,
                        static_cast<double>(staged.size() - header_bytes) / (static_cast<double>(done) * frame_bytes));
    }
    progress.end();
    if (ok && done < src->frames) {  // the file ended before the frames it said it holds
        const std::string what = "truncated: " + std::to_string(src->frames) + " frames expected, " +
                                 std::to_string(done) + " read";
        if (!s.truncated) {
            fail(label, what + " (-truncated encodes what there is)");
            ok = false;
        } else {
            note(label, what);
        }
    }
    errno = 0;
    if (!rec->close(inst) && ok) {
        const int why = errno;
        fail(output, std::string("cannot finish the file: ") + (why != 0 ? std::strerror(why) : "encoder failure"));
        ok = false;
    }
    if (!ok) return false;
    std::string report;
    if (verify) {
        if (!src->rewind()) {
            fail(label, "cannot read the input again to verify");
            return false;
        }
        if (!host::verifyFile(staged.path(), src, &progress, &report)) {
            progress.end();
            fail(output, "verification failed: " + report);
            return false;
        }
        progress.end();
    }
    const long long size = staged.size();
    if (!staged.commit(&error)) {
        fail(output, error);
        return false;
    }
    const double pcm = static_cast<double>(done) * frame_bytes;
    std::printf("%s: %lld bytes, %.1f%% of %.0f PCM bytes%s%s\n", shown(output).c_str(), size,
                pcm > 0 ? 100.0 * static_cast<double>(size) / pcm : 0.0, pcm, verify ? ", " : "",
                verify ? report.c_str() : "");
    return true;
}

// The built-in clip, encoded and verified into a new private folder, which is removed afterwards
// unless the output is to be kept (or -o names the output).
bool encodeDemo(const host::LoadedModule &m, void *inst, const cli::Settings &s) {
    std::unique_ptr<host::Source> clip(host::openDefaultClip());
    if (!s.output.empty()) return encodeOne(m, inst, clip.get(), "built-in clip", s.output, s, true);
    const char *tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/zu_demo.XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (mkdtemp(dir.data()) == nullptr) {
        fail(pattern, std::string("cannot create a folder: ") + std::strerror(errno));
        return false;
    }
    const std::string out = std::string(dir.data()) + "/clip.ape";
    const bool ok = encodeOne(m, inst, clip.get(), "built-in clip", out, s, true);
    if (!s.keep) {
        unlink(out.c_str());
        rmdir(dir.data());
        if (ok) std::printf("(%s removed again; -keep keeps it)\n", shown(dir.data()).c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Settings s;
    std::string error;

    // The module is loaded first: its option (the compression level) joins the host's table.
    // -threads reaches the plug-in through its environment variable, set before the plug-in
    // makes its instance (a value that is not a number is refused below, before any file).
    std::string module_path = ZU_DEFAULT_MODULE;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-module") == 0) module_path = argv[i + 1];
        if (std::strcmp(argv[i], "-threads") == 0 && cli::isThreadCount(argv[i + 1]))
            setenv("ZU_MONKEY_THREADS", argv[i + 1], 1);
    }
    host::LoadedModule m;
    if (!host::loadModule(module_path, &m, &error)) {
        std::fprintf(stderr, "zu_demo: %s\n", error.c_str());
        return 1;
    }
    const zuOutputPluginRec *rec = m.rec;
    if (rec->init != nullptr) rec->init(nullptr);
    void *inst = rec->init_instance(nullptr);
    zuOptions plugin_options = rec->init_options != nullptr ? rec->init_options(inst, std::getenv("LANG")) : nullptr;
    auto release = [&] {
        if (plugin_options != nullptr) rec->free_options(inst, plugin_options);
        rec->free_instance(inst);
        if (rec->free != nullptr) rec->free();
    };

    cli::CommandLine cl(&s, plugin_options);
    const int parsed = cl.parse(argc, argv);
    if (parsed >= 0) {
        release();
        return parsed;
    }

    bool all_ok = true;
    if (s.demo) all_ok = encodeDemo(m, inst, s);
    for (const std::string &in : s.inputs) {
        if (s.decode && in == "-" && s.output.empty()) {  // -o - writes the WAV to standard output
            fail("standard input", "decoding standard input needs -o to name the output");
            all_ok = false;
            continue;
        }
        if (s.decode || s.test) {
            const bool ok = s.test ? host::testFile(in, s.quiet)
                                   : host::decodeFile(in, !s.output.empty() ? s.output : withSuffix(in, ".wav"), s.force,
                                                      s.quiet);
            all_ok = ok && all_ok;
            continue;
        }
        if (in == "-" && s.output.empty()) {  // libsndfile's name for standard input
            fail(in, "standard input needs -o to name the output");
            all_ok = false;
            continue;
        }
        std::unique_ptr<host::Source> src(host::openSoundFile(in, &error));
        if (!src) {
            fail(in, error);
            all_ok = false;
            continue;
        }
        const std::string out = !s.output.empty() ? s.output : withSuffix(in, ".ape");
        if (!encodeOne(m, inst, src.get(), in, out, s, s.verify)) all_ok = false;
    }
    if (all_ok) cl.saveSetup();
    release();
    return all_ok ? 0 : 1;
}
