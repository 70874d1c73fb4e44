// zu_demo: encodes audio files (or a built-in clip) to Monkey's Audio through an output plug-in
// module loaded with dlopen, reaching the plug-in only through its record.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "zuBase.h"
#include "zuOption.h"
#include "zuWave.h"

#ifndef ZU_DEFAULT_MODULE
#define ZU_DEFAULT_MODULE "libzuMonkey.so"
#endif

namespace {

constexpr int kText = 192;

struct Settings {
    char module_path[kText] = ZU_DEFAULT_MODULE;
    char output[kText] = "";
    char title[kText] = "", artist[kText] = "", album[kText] = "", genre[kText] = "", year[kText] = "",
         copyright[kText] = "", comment[kText] = "", track[kText] = "";
    zuBool force = ZU_FALSE;
    zuBool verify = ZU_FALSE;
    zuBool quiet = ZU_FALSE;
    zuBool help = ZU_FALSE;
    zuBool manual = ZU_FALSE;
};

const char kDescription[] =
    "Encodes each input file (WAV, also WAVE_FORMAT_EXTENSIBLE, AIFF, FLAC and the other formats "
    "libsndfile reads) to a Monkey's Audio file next to it, with the suffix .ape, through an output "
    "plug-in module loaded with dlopen. 8- and 16-bit input is encoded as 16-bit, 24- and 32-bit as they "
    "are, floating point as 32-bit float. Song information comes from the input's own metadata and from "
    "the options, which take precedence. With no input the program encodes a built-in clip into a new "
    "temporary directory, verifies it and prints the path, size and ratio. An output that exists is not "
    "overwritten without -f; on any failure nothing is left behind. The compression level is kept "
    "between runs in the setup file zu_demo.setup of the application directory; song information never "
    "is. Version rule: a module is used when its zuPluginSupportedVersion is at most 1007 (this host's "
    "plug-in system version) and its zuPluginSystemVersion at least 1003. Exit status: 0 when every "
    "file was written (and verified), 1 otherwise.";

void fail(const std::string &file, const std::string &cause) {
    std::fprintf(stderr, "zu_demo: %s: %s\n", file.c_str(), cause.c_str());
}

void copyField(char *dest, size_t size, const std::string &option, const std::string &fallback) {
    zuStrCopy(dest, static_cast<int>(size), !option.empty() ? option.c_str() : fallback.c_str());
}

// The song record: options first, then the input's own metadata.
zuSongInfo songInfo(const Settings &s, const host::Source &src) {
    zuSongInfo song;
    zuInitSongInfo(&song);
    const struct {
        char *field;
        size_t size;
        const char *option;
        const std::string &found;
        unsigned long bit;
    } fields[] = {
        {song.title, sizeof song.title, s.title, src.title, ZU_SONG_TITLE_MASK},
        {song.artist, sizeof song.artist, s.artist, src.artist, ZU_SONG_ARTIST_MASK},
        {song.album, sizeof song.album, s.album, src.album, ZU_SONG_ALBUM_MASK},
        {song.genre, sizeof song.genre, s.genre, src.genre, ZU_SONG_GENRE_MASK},
        {song.release, sizeof song.release, s.year, src.year, ZU_SONG_RELEASE_MASK},
        {song.copyright, sizeof song.copyright, s.copyright, src.copyright, ZU_SONG_COPYRIGHT_MASK},
        {song.comment, sizeof song.comment, s.comment, src.comment, ZU_SONG_COMMENT_MASK},
    };
    for (const auto &f : fields) {
        copyField(f.field, f.size, f.option, f.found);
        if (f.field[0] != '\0') song.info_mask |= f.bit;
    }
    const std::string track = s.track[0] != '\0' ? s.track : src.track;
    if (!track.empty()) {
        song.track = static_cast<zuLong32>(std::atoi(track.c_str()));  // "3/12" gives 3
        song.info_mask |= ZU_SONG_TRACK_MASK;
    }
    return song;
}

std::string outputName(const std::string &input) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return input.substr(0, dot) + ".ape";
    return input + ".ape";
}

std::string dirOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

long long fileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class Progress {
public:
    Progress(const std::string &name, long long frames, int rate, bool quiet)
        : name_(name), frames_(frames), on_(!quiet && isatty(2) && frames > 10LL * rate) {}
    void update(long long done) {
        if (!on_) return;
        const int pct = static_cast<int>(done * 100 / frames_);
        if (pct == last_) return;
        last_ = pct;
        std::fprintf(stderr, "\r%s: %3d%%", name_.c_str(), pct);
    }
    void end() {
        if (on_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 6, "");
    }

private:
    std::string name_;
    long long frames_;
    bool on_;
    int last_ = -1;
};

// Encodes one source into `output` through the record. The file is written under a temporary name
// in the output's directory and takes its final name only when complete (and verified).
bool encodeOne(const host::LoadedModule &m, void *inst, host::Source *src, const std::string &label,
               const std::string &output, const Settings &s, bool verify, bool replace) {
    const zuOutputPluginRec *rec = m.rec;
    if (!replace && fileSize(output) >= 0) {
        fail(output, "the output exists (use -f to overwrite it)");
        return false;
    }
    struct stat st;
    if (stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {  // a device, pipe or folder is never replaced
        fail(output, "not a regular file, left as it is");
        return false;
    }
    std::string tmp = dirOf(output) + "/.zu_demo.XXXXXX";
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        fail(output, std::string("cannot write here: ") + std::strerror(errno));
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // the mode a new file gets, not mkstemp's private one
    close(fd);
    tmp = tmpl.data();
    auto discard = [&tmp] { unlink(tmp.c_str()); };

    if (!rec->set_sample_bit(inst, src->bits)) {
        discard();
        fail(label, "unsupported sample format for the plug-in");
        return false;
    }
    rec->set_channel(inst, src->channels);
    rec->set_sample_rate(inst, src->rate);
    zuSongInfo song = songInfo(s, *src);
    if (rec->set_song_info != nullptr) rec->set_song_info(inst, &song);
    errno = 0;
    if (rec->open(inst, tmp.c_str(), "w") != 1) {
        const int why = errno;
        discard();
        if (why != 0)
            fail(output, std::string("cannot create: ") + std::strerror(why));
        else
            fail(output, "the encoder refused the format (" + std::to_string(src->channels) + " channels, " +
                             std::to_string(src->rate) + " Hz, " +
                             (src->bits == 33 ? std::string("float") : std::to_string(src->bits) + "-bit") + ")");
        return false;
    }
    const long kFrames = 4096;
    std::vector<char> buf(static_cast<size_t>(kFrames) * src->channels * src->width());
    Progress progress(label, src->frames, src->rate, s.quiet != ZU_FALSE);
    long long done = 0;
    std::string error;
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
        progress.update(done);
    }
    progress.end();
    errno = 0;
    if (!rec->close(inst) && ok) {
        const int why = errno;
        fail(output, std::string("cannot finish the file: ") + (why != 0 ? std::strerror(why) : "encoder failure"));
        ok = false;
    }
    if (!ok) {
        discard();
        return false;
    }
    std::string report;
    if (verify) {
        if (!src->rewind()) {
            discard();
            fail(label, "cannot read the input again to verify");
            return false;
        }
        if (!host::verifyFile(tmp, src, &report)) {
            discard();
            fail(output, "verification failed: " + report);
            return false;
        }
    }
    if (replace) {
        if (rename(tmp.c_str(), output.c_str()) != 0) ok = false;
    } else if (link(tmp.c_str(), output.c_str()) != 0) {  // never replaces a file made meanwhile
        ok = false;
    } else {
        unlink(tmp.c_str());
    }
    if (!ok) {
        const int why = errno;
        discard();
        fail(output, std::string("cannot create: ") + std::strerror(why));
        return false;
    }
    const long long size = fileSize(output);
    const double pcm = static_cast<double>(done) * src->channels * (src->bits == 33 ? 4 : src->bits / 8);
    std::printf("%s: %lld bytes, %.1f%% of %.0f PCM bytes%s%s\n", output.c_str(), size,
                pcm > 0 ? 100.0 * static_cast<double>(size) / pcm : 0.0, pcm, verify ? ", " : "",
                verify ? report.c_str() : "");
    return true;
}

// Checks the value of a plug-in option offered with a choice list ("1|2|@3|4") against those
// choices: anything else would only fail later, inside the encoder, under a misleading cause.
// Returns the choices as the user reads them ("1, 2, 3, 4") when the value is not one of them.
bool isOneOfTheChoices(zuOption o, const char *choice_list, std::string *choices) {
    if (choice_list == nullptr || std::strchr(choice_list, '|') == nullptr) return true;
    char value[kText];
    if (!zuGetOptionValueString(&o, value, sizeof value)) return true;
    bool found = false;
    choices->clear();
    const std::string list = choice_list;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        std::string choice = list.substr(at, end - at);
        if (!choice.empty() && choice[0] == '@') choice.erase(0, 1);
        if (choice == value) found = true;
        *choices += (choices->empty() ? "" : ", ") + choice;
        at = end + 1;
    }
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    static Settings s;
    std::string error;

    // The plug-in's own option (the compression level) joins the host's table; its value lives in
    // the one instance that encodes every file. The module is loaded first, so -module is looked
    // for by hand before the full parse.
    std::string module_path = ZU_DEFAULT_MODULE;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-module") == 0) module_path = argv[i + 1];
    host::LoadedModule m;
    if (!host::loadModule(module_path, &m, &error)) {
        std::fprintf(stderr, "zu_demo: %s\n", error.c_str());
        return 1;
    }
    const zuOutputPluginRec *rec = m.rec;
    if (rec->init != nullptr) rec->init(nullptr);
    void *inst = rec->init_instance(nullptr);
    zuOptions plugin_options = rec->init_options != nullptr ? rec->init_options(inst, std::getenv("LANG")) : nullptr;

    // The setup file keeps the plug-in's options only: it is read into them before the command
    // line, whose values then win, and written back from them alone.
    zuSetApplicationId("zu_demo");
    zuBool own_dir = ZU_TRUE;  // ~/.zu_demo_dir, not the home directory itself
    zuCreateApplicationDir(&own_dir, nullptr);
    zuSetSetup("zu_demo.setup");
    const std::string setup_path = zu_setup_file != nullptr ? zu_setup_file : "";
    zuSetSetup(nullptr);
    const int num_plugin = plugin_options != nullptr ? zuGetNumOption(plugin_options) : 0;
    std::vector<std::string> plugin_defaults(static_cast<size_t>(num_plugin));
    std::vector<zuOption> table;
    for (int i = 0; i < num_plugin; ++i) {
        zuOption o = zuGetOptionList(plugin_options)[i];
        if (!setup_path.empty()) {
            zuOptions one = zuAllocOptions(1, &o);
            zuReadSetup(setup_path.c_str(), one);
            _zuFreeOptions(one);
            char value[kText];
            if (zuGetOptionValueString(&o, value, sizeof value)) plugin_defaults[static_cast<size_t>(i)] = value;
            if (!plugin_defaults[static_cast<size_t>(i)].empty())
                o.def_value = plugin_defaults[static_cast<size_t>(i)].c_str();
        }
        table.push_back(o);
    }
    const zuOption host_options[] = {
        {"-o", nullptr, "output file (one input only)", "output", ZU_TYPE_STRING_A, s.output, nullptr},
        {"-f", nullptr, "overwrite an output that exists", "force", ZU_TYPE_BOOLEAN, &s.force, "False"},
        {"-verify", nullptr, "decode each written file and compare it with the input", "verify", ZU_TYPE_BOOLEAN,
         &s.verify, "False"},
        {"-title", nullptr, "song title", "title", ZU_TYPE_STRING_A, s.title, nullptr},
        {"-artist", nullptr, "artist", "artist", ZU_TYPE_STRING_A, s.artist, nullptr},
        {"-album", nullptr, "album", "album", ZU_TYPE_STRING_A, s.album, nullptr},
        {"-genre", nullptr, "genre", "genre", ZU_TYPE_STRING_A, s.genre, nullptr},
        {"-year", nullptr, "release year", "year", ZU_TYPE_STRING_A, s.year, nullptr},
        {"-copyright", nullptr, "copyright", "copyright", ZU_TYPE_STRING_A, s.copyright, nullptr},
        {"-comment", nullptr, "comment", "comment", ZU_TYPE_STRING_A, s.comment, nullptr},
        {"-track", nullptr, "track number", "track", ZU_TYPE_STRING_A, s.track, nullptr},
        {"-module", nullptr, "plug-in module (used when supported <= 1007 and system >= 1003)", "path",
         ZU_TYPE_STRING_A, s.module_path, ZU_DEFAULT_MODULE},
        {"-q", nullptr, "no progress display", "quiet", ZU_TYPE_BOOLEAN, &s.quiet, "False"},
        {"-man", nullptr, "print the manual page", "manual", ZU_TYPE_BOOLEAN, &s.manual, "False"},
        {"-h", "-help", "print this help", "help", ZU_TYPE_BOOLEAN, &s.help, "False"},
    };
    for (const zuOption &o : host_options) table.push_back(o);
    static const char *labels[] = {"[file...]"};
    zuSetHelpMessage(&s.help, "encode audio files to Monkey's Audio through a plug-in module");
    zuOptions options = _zuGetOptions(argc, argv, static_cast<int>(table.size()), table.data(), 1, labels);
    zuGetOptionsValue(argc, argv, options);
    if (s.manual) zuPrintMan(options, kDescription, "");

    for (int i = 0; i < num_plugin; ++i) {
        zuOption o = table[static_cast<size_t>(i)];
        std::string choices;
        if (isOneOfTheChoices(o, zuGetOptionList(plugin_options)[i].def_value, &choices)) continue;
        std::string given;  // the text as the user gave it, when it came from the command line
        for (int k = 1; k + 1 < argc; ++k)
            if (o.flag != nullptr && std::strcmp(argv[k], o.flag) == 0) given = argv[k + 1];
        char value[kText];
        zuGetOptionValueString(&o, value, sizeof value);
        if (!given.empty())
            std::fprintf(stderr, "zu_demo: %s %s: not one of %s\n", o.flag, given.c_str(), choices.c_str());
        else
            std::fprintf(stderr, "zu_demo: %s: %s %s is not one of %s\n", setup_path.c_str(), o.flag, value,
                         choices.c_str());
        rec->free_options(inst, plugin_options);
        rec->free_instance(inst);
        if (rec->free != nullptr) rec->free();
        return 1;
    }

    std::vector<std::string> inputs;
    while (const char *f = zuGetFile(options)) inputs.push_back(f);
    if (s.output[0] != '\0' && inputs.size() > 1) {
        std::fprintf(stderr, "zu_demo: -o names one output, but %zu inputs were given\n", inputs.size());
        return 1;
    }

    bool all_ok = true;
    if (inputs.empty()) {
        // The built-in clip, into a new private directory, always verified.
        char dir_template[] = "/tmp/zu_demo.XXXXXX";
        const char *tmpdir = std::getenv("TMPDIR");
        std::string dir_pattern = std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/zu_demo.XXXXXX";
        std::vector<char> pattern(dir_pattern.begin(), dir_pattern.end());
        pattern.push_back('\0');
        const char *dir = mkdtemp(pattern.data());
        if (dir == nullptr) dir = mkdtemp(dir_template);
        if (dir == nullptr) {
            fail("/tmp", std::string("cannot create a directory: ") + std::strerror(errno));
            all_ok = false;
        } else {
            std::unique_ptr<host::Source> clip(host::openDefaultClip());
            const std::string out = s.output[0] != '\0' ? s.output : std::string(dir) + "/clip.ape";
            all_ok = encodeOne(m, inst, clip.get(), "built-in clip", out, s, true, s.force != ZU_FALSE);
        }
    }
    for (const std::string &in : inputs) {
        std::unique_ptr<host::Source> src(host::openSoundFile(in, &error));
        if (!src) {
            fail(in, error);
            all_ok = false;
            continue;
        }
        const std::string out = s.output[0] != '\0' ? s.output : outputName(in);
        if (!encodeOne(m, inst, src.get(), in, out, s, s.verify != ZU_FALSE, s.force != ZU_FALSE)) all_ok = false;
    }

    if (all_ok && !setup_path.empty() && plugin_options != nullptr) {
        if (!zuWriteSetup(setup_path.c_str(), plugin_options))
            std::fprintf(stderr, "zu_demo: %s: cannot save the settings\n", setup_path.c_str());
    }
    if (plugin_options != nullptr) rec->free_options(inst, plugin_options);
    rec->free_instance(inst);
    if (rec->free != nullptr) rec->free();
    return all_ok ? 0 : 1;
}
