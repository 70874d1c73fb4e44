// zu_demo: encodes audio files (or, on request, a built-in clip) to Monkey's Audio through an
// output plug-in module loaded with dlopen, reaching the plug-in only through its record; decodes
// and tests .ape files with the codec library's decoder.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "host.h"
#include "tags.h"
#include "zuBase.h"
#include "zuOption.h"
#include "zuWave.h"

#ifndef ZU_DEFAULT_MODULE
#define ZU_DEFAULT_MODULE "libzuMonkey.so"
#endif
#ifndef ZU_VERSION
#define ZU_VERSION "1.0.0"
#endif

namespace {

using host::shown;

bool g_quiet = false;  // -q: nothing but errors

// One line on standard error naming the file: a failure, or (not with -q) a note on what was done.
void fail(const std::string &file, const std::string &cause) {
    std::fprintf(stderr, "zu_demo: %s: %s\n", shown(file).c_str(), cause.c_str());
}
void note(const std::string &file, const std::string &what) {
    if (!g_quiet) fail(file, what);
}

double seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Copies text into a song-record field of `size` bytes. Text that does not fit is cut before the
// UTF-8 character it would split, and the user is told which field was cut to how many bytes.
void copyField(char *dest, size_t size, const std::string &text, const char *field, const std::string &label) {
    size_t n = text.size();
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // n is a character start
        if (!g_quiet)
            std::fprintf(stderr, "zu_demo: %s: the %s is %zu bytes, cut to %zu (at most %zu fit)\n",
                         shown(label).c_str(), field, text.size(), n, size - 1);
    }
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// "3", "3/12" (a track and the album's total); false for anything else.
bool trackNumbers(const std::string &text, long *track, long *total) { return cli::parseTrack(text, track, total); }

// The song record: options first, then the input's own metadata. A track total goes into the
// extended record's place for it (whose shared fields keep their offsets, so the plug-in reads the
// rest as ever); its shorter text fields are then the limits.
zuSongInfo songInfo(const cli::Settings &s, const host::Source &src, const std::string &label) {
    const std::string track = !s.track.empty() ? s.track : src.track;
    long number = 0, total = 0;
    // A track text of the input that is no number is left out (an option's was refused at once).
    const bool has_track = !track.empty() && trackNumbers(track, &number, &total);
    zuSongInfo song;
    zuInitSongInfo(&song);
    zuSongInfoV2 ext;
    zuInitSongInfoV2(&ext);
    const bool extended = has_track && total > 0;
    const struct {
        char *field, *ext_field;
        size_t size, ext_size;
        const char *name;
        const std::string &option, &found;
        unsigned long bit;
    } fields[] = {
        {song.title, ext.title, sizeof song.title, sizeof ext.title, "title", s.title, src.title, ZU_SONG_TITLE_MASK},
        {song.artist, ext.artist, sizeof song.artist, sizeof ext.artist, "artist", s.artist, src.artist, ZU_SONG_ARTIST_MASK},
        {song.album, ext.album, sizeof song.album, sizeof ext.album, "album", s.album, src.album, ZU_SONG_ALBUM_MASK},
        {song.genre, ext.genre, sizeof song.genre, sizeof ext.genre, "genre", s.genre, src.genre, ZU_SONG_GENRE_MASK},
        {song.release, ext.release, sizeof song.release, sizeof ext.release, "year", s.year, src.year, ZU_SONG_RELEASE_MASK},
        {song.copyright, ext.copyright, sizeof song.copyright, sizeof ext.copyright, "copyright", s.copyright,
         src.copyright, ZU_SONG_COPYRIGHT_MASK},
        {song.comment, ext.comment, sizeof song.comment, sizeof ext.comment, "comment", s.comment, src.comment,
         ZU_SONG_COMMENT_MASK},
    };
    uint32_t mask = 0;
    for (const auto &f : fields) {
        char *dest = extended ? f.ext_field : f.field;
        copyField(dest, extended ? f.ext_size : f.size, !f.option.empty() ? f.option : f.found, f.name, label);
        if (dest[0] != '\0') mask |= f.bit;
    }
    if (has_track) mask |= ZU_SONG_TRACK_MASK;
    if (extended) {
        ext.track = static_cast<zuLong32>(number);
        ext.track_total = static_cast<zuLong32>(total);
        ext.info_mask = mask | ZU_SONG_TRACK_TOTAL_MASK;
        static_assert(sizeof ext == sizeof song, "the two song records have one size");
        std::memcpy(&song, &ext, sizeof song);
    } else {
        song.track = static_cast<zuLong32>(number);
        song.info_mask = mask;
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

// Encodes one source into `output` through the record. The file is staged without a name in
// the output's folder and takes its final name only when complete (and verified); `kept`, when
// given, is the input's status, whose permission bits and times the output takes.
bool encodeOne(const host::LoadedModule &m, void *inst, host::Source *src, const std::string &label,
               const std::string &output, const cli::Settings &s, bool verify, const struct stat *kept = nullptr) {
    const zuOutputPluginRec *rec = m.rec;
    const double started = seconds();
    const std::string shown_output = output == "-" ? "(standard output)" : output;
    if (src->double_input && !s.float32) {
        fail(label, "64-bit float samples: the format stores 32-bit float at most (-float32 converts them)");
        return false;
    }
    if (!inputIsWhole(*src, label, s.truncated)) return false;
    if (verify && !src->seekable) {
        fail(label, "cannot be verified: a pipe cannot be read a second time");
        return false;
    }
    if (output == "-" && isatty(STDOUT_FILENO)) {
        fail(shown_output, "is a terminal: send it to a file or a pipe");
        return false;
    }
    host::StagedFile staged;
    std::string error;
    if (!staged.create(output, s.force, &error)) {
        fail(shown_output, error);
        return false;
    }
    if (kept != nullptr) staged.keepTimesAndMode(*kept);
    if (src->double_input) note(label, "64-bit float samples converted to 32-bit float");
    if (!src->lossy.empty())
        note(label, "a lossy input (" + src->lossy + "): the .ape holds its decoded audio losslessly, not the original");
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
    int opened = rec->open(inst, staged.path().c_str(), "w");
    if (opened != 1 && staged.unnamed()) {
        // A plug-in that cannot write through the unnamed file's name (one that makes its own
        // file in the folder of the name it is given) gets a temporary name in the folder instead;
        // a refusal of the format is then met again.
        errno = 0;
        if (staged.createNamed(&error)) opened = rec->open(inst, staged.path().c_str(), "w");
        else errno = 0;
    }
    if (opened != 1) {
        const int why = errno;
        if (why != 0)
            fail(shown_output, std::string("cannot create: ") + std::strerror(why));
        else if (!error.empty())
            fail(shown_output, error);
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
            fail(shown_output,
                 std::string("cannot write: ") + (why != 0 ? std::strerror(why) : "the encoder refused the data"));
            ok = false;
            break;
        }
        done += n;
        // The ratio so far: the bytes of the frames compressed and written out, against the audio
        // handed to the encoder (none shown until the first frame is out).
        if (progress.on())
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
        fail(shown_output, std::string("cannot finish the file: ") + (why != 0 ? std::strerror(why) : "encoder failure"));
        ok = false;
    }
    if (!ok) return false;
    if (!tags::finishFile(staged.path(), src, s, &error)) {  // the host's items, after the plug-in's
        fail(output, error);
        return false;
    }
    std::string report;
    if (verify) {
        if (!src->rewind()) {
            fail(label, "cannot read the input again to verify");
            return false;
        }
        if (!host::verifyFile(staged.path(), src, &progress, &report)) {
            progress.end();
            fail(shown_output, "verification failed: " + report);
            return false;
        }
        progress.end();
    }
    const long long size = staged.size();
    if (!staged.commit(&error)) {
        fail(shown_output, error);
        return false;
    }
    if (!g_quiet) {
        const double pcm = static_cast<double>(done) * frame_bytes;
        std::fprintf(stderr, "%s: %lld bytes, %.1f%% of %.0f PCM bytes, %s, %.2f s%s%s\n", shown(shown_output).c_str(),
                     size, pcm > 0 ? 100.0 * static_cast<double>(size) / pcm : 0.0, pcm,
                     s.plugin_summary.empty() ? "level unknown" : s.plugin_summary.c_str(), seconds() - started,
                     verify ? ", " : "", verify ? report.c_str() : "");
    }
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
        if (ok && !g_quiet) std::fprintf(stderr, "(%s removed again; -keep keeps it)\n", shown(dir.data()).c_str());
    }
    return ok;
}

// The name of a file without its folder.
std::string baseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The identity of the file an output name would be: its folder's device and inode and its base
// name, so that "a/x.ape" and "./a/x.ape" are one output. The name itself when the folder is not
// there (the failure is reported when that file comes).
std::string outputIdentity(const std::string &output) {
    if (output == "-") return "-";
    const size_t slash = output.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return "name:" + output;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + baseName(output);
}

}  // namespace

int main(int argc, char **argv) {
    cli::Settings s;
    std::string error;
    // A reader that goes away (standard output into "head", a relay's pipe) is an error to report,
    // not a signal that ends the program with the output half-staged.
    signal(SIGPIPE, SIG_IGN);

    // The module is loaded first: its option (the compression level) joins the host's table.
    // -threads reaches the plug-in through its environment variable, set before the plug-in
    // makes its instance (a value that is not a number is refused below, before any file).
    std::string module_path = cli::earlyValue(argc, argv, "-module");
    if (module_path.empty()) module_path = host::defaultModulePath(ZU_DEFAULT_MODULE);
    const std::string threads = cli::earlyValue(argc, argv, "-threads");
    if (cli::isThreadCount(threads)) setenv("ZU_MONKEY_THREADS", threads.c_str(), 1);
    host::LoadedModule m;
    if (!host::loadModule(module_path, &m, &error)) {
        if (cli::earlyFlag(argc, argv, "-version")) {  // the version needs no module
            std::printf("zu_demo %s (plug-in system %d)\n", ZU_VERSION, host::kHostSystemVersion);
            return 0;
        }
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
    g_quiet = s.quiet != 0;
    if (s.delete_input) s.verify = ZU_TRUE;  // an input goes only once its output is proved

    // Every input's output, decided (and checked for two inputs meeting in one output) before
    // anything is written.
    const char *suffix = s.decode ? ".wav" : ".ape";
    std::vector<std::string> outputs;
    for (const std::string &in : s.inputs) {
        std::string out = !s.output.empty() ? s.output : withSuffix(in, suffix);
        if (!s.output_dir.empty() && in != "-")
            out = s.output_dir + (s.output_dir.back() == '/' ? "" : "/") + baseName(withSuffix(in, suffix));
        outputs.push_back(out);
    }
    if (!s.test) {
        // An output that is one of the inputs would replace it: refused before anything is read.
        for (size_t i = 0; i < outputs.size() && !s.decode; ++i) {
            if (tags::isTagCommand(s, s.inputs[i])) continue;  // edited in place, no output of its own
            struct stat out_st, in_st;
            if (outputs[i] == "-" || stat(outputs[i].c_str(), &out_st) != 0) continue;
            for (const std::string &in : s.inputs) {
                if (in == "-" || stat(in.c_str(), &in_st) != 0) continue;
                if (in_st.st_dev != out_st.st_dev || in_st.st_ino != out_st.st_ino) continue;
                std::fprintf(stderr, "zu_demo: %s: the output would replace the input %s; nothing was written\n",
                             shown(outputs[i]).c_str(), shown(in).c_str());
                release();
                return 1;
            }
        }
        std::map<std::string, size_t> seen;
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (s.inputs[i] == "-" && s.output.empty()) continue;  // refused below
            if (tags::isTagCommand(s, s.inputs[i])) continue;
            const auto at = seen.emplace(outputIdentity(outputs[i]), i);
            if (at.second) continue;
            std::fprintf(stderr, "zu_demo: %s and %s would both be written to %s; nothing was written\n",
                         shown(s.inputs[at.first->second]).c_str(), shown(s.inputs[i]).c_str(),
                         shown(outputs[i]).c_str());
            release();
            return 1;
        }
    }
    if (!s.decode && !s.test && !cl.saveSetup()) {
        release();
        return 1;
    }

    bool all_ok = true;
    size_t failed = 0;
    if (s.demo) all_ok = encodeDemo(m, inst, s);
    if (!all_ok) ++failed;
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        const std::string &in = s.inputs[i];
        bool ok;
        if (tags::isTagCommand(s, in)) {  // -list-tags, or a tag edit of a .ape file
            ok = tags::tagCommand(s, in);
        } else if (s.decode && in == "-" && s.output.empty()) {  // -o - writes the WAV to standard output
            fail("standard input", "decoding standard input needs -o to name the output");
            ok = false;
        } else if (s.decode || s.test) {
            ok = s.test ? host::testFile(in, s.quiet) : host::decodeFile(in, outputs[i], s.force, s.quiet);
        } else if (in == "-" && s.output.empty()) {  // libsndfile's name for standard input
            fail(in, "standard input needs -o to name the output (-o - for standard output)");
            ok = false;
        } else {
            struct stat st;
            const bool regular = in != "-" && stat(in.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            std::unique_ptr<host::Source> src(host::openSoundFile(in, &error));
            if (!src) {
                fail(in, error);
                ok = false;
            } else {
                src.reset(tags::track(s, in, src.release()));
                ok = encodeOne(m, inst, src.get(), in, outputs[i], s, s.verify, regular ? &st : nullptr);
                if (ok && outputs[i] != "-") tags::committed(outputs[i], src.get());
                src.reset();
                if (ok && s.delete_input) {
                    if (!regular) {
                        fail(in, "not a regular file: left as it is");
                        ok = false;
                    } else if (unlink(in.c_str()) != 0) {
                        fail(in, std::string("cannot remove the input: ") + std::strerror(errno));
                        ok = false;
                    }
                }
            }
        }
        if (!ok) ++failed;
        all_ok = ok && all_ok;
    }
    all_ok = tags::finishRun(s) && all_ok;  // album gain, once every file is written
    const size_t files = s.inputs.size() + (s.demo ? 1 : 0);
    if (failed > 0 && files > 1) std::fprintf(stderr, "zu_demo: %zu of %zu files failed\n", failed, files);
    release();
    return all_ok ? 0 : 1;
}
