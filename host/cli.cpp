// The host's command line. Every argument is looked at here first, as the user typed it: an
// unknown option or a missing value is named in the error, and text values (paths, song
// information) are taken whole, never cut to an option buffer. The library then applies the
// options, reads the setup file and prints the help, which the host sends to standard output.
#include "cli.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "zuBase.h"

namespace cli {
namespace {

constexpr int kText = 192;

const char kSummary[] = "encode audio files to Monkey's Audio through a plug-in module; decode and test them";

const char *const kDescription[] = {
    "Encodes each input file (WAV, also WAVE_FORMAT_EXTENSIBLE, AIFF, FLAC and the other formats libsndfile reads) "
    "to a Monkey's Audio file next to it, with the suffix .ape, through an output plug-in module loaded with "
    "dlopen. 8- and 16-bit input is encoded as 16-bit, 24- and 32-bit as they are, 32-bit float as it is. "
    "64-bit float input is refused unless -float32 asks for its conversion to 32-bit float. An input shorter "
    "than its header says is refused unless -truncated accepts it; both frame counts are reported.",
    "Song information comes from the input's own metadata and from the options, which take precedence. A value "
    "longer than the song record's 127 bytes is cut before the character it would split, and the program says "
    "which field was cut to how many bytes.",
    "An output that exists is not overwritten without -f. Every output is written under a temporary name in its "
    "folder and takes its name only when complete, so a failure leaves nothing behind.",
    "With -d each input .ape file is decoded to a WAV file next to it (suffix .wav); with -t each input is "
    "decoded and checked (every frame CRC and the stored MD5) and nothing is written. Files of format version "
    "3990 are read; other versions are refused with their version named.",
    "With -demo a built-in clip is encoded and verified in a new temporary folder, which is removed afterwards "
    "unless -keep is given. With no input and no -demo the program prints its usage.",
    "The compression level is kept between runs in the setup file; song information never is. On a terminal a "
    "progress line shows the percentage done, the compression ratio so far and the elapsed time.",
    "Version rule: a module is used when its zuPluginSupportedVersion is at most 1007 (this host's plug-in system "
    "version) and its zuPluginSystemVersion at least 1003.",
};

// The help text's stream while the library prints it, and the exit status the program then takes.
FILE *g_help_stream = nullptr;
const zuBool *g_help_flag = nullptr;

void helpExit(int status) {
    if (g_help_stream != nullptr) std::fflush(g_help_stream);
    std::fflush(stdout);
    std::_Exit(g_help_flag != nullptr && *g_help_flag ? 0 : status);
}

bool isBoolean(const zuOption &o) { return (o.type & 0xff) == ZU_TYPE_BOOLEAN; }

std::string key(const zuOption &o) {
    if (o.label == nullptr) return "value";
    const char *bar = std::strchr(o.label, '|');
    return bar != nullptr ? std::string(o.label, static_cast<size_t>(bar - o.label)) : std::string(o.label);
}

// Text for troff: backslashes and hyphens escaped, no line taken for a request.
std::string roff(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// "1|2|@3|4" as "one of 1, 2, 3, 4 (default 3)"; a plain default as "(default x)".
std::string choices(const char *list) {
    if (list == nullptr || list[0] == '\0') return "";
    std::string all, def;
    const std::string text = list;
    if (text.find('|') == std::string::npos) return " (default " + text + ")";
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) end = text.size();
        std::string one = text.substr(at, end - at);
        if (!one.empty() && one[0] == '@') def = one.erase(0, 1);
        all += (all.empty() ? "" : ", ") + one;
        at = end + 1;
    }
    return "; one of " + all + (def.empty() ? "" : " (default " + def + ")");
}

// Levenshtein distance, for "did you mean" on a mistyped option.
size_t distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Checks the value of a plug-in option offered with a choice list ("1|2|@3|4") against those
// choices: anything else would only fail later, inside the encoder, under a misleading cause.
bool isOneOfTheChoices(zuOption o, const char *choice_list, std::string *listed) {
    if (choice_list == nullptr || std::strchr(choice_list, '|') == nullptr) return true;
    char value[kText];
    if (!zuGetOptionValueString(&o, value, sizeof value)) return true;
    bool found = false;
    listed->clear();
    const std::string list = choice_list;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        std::string choice = list.substr(at, end - at);
        if (!choice.empty() && choice[0] == '@') choice.erase(0, 1);
        if (choice == value) found = true;
        *listed += (listed->empty() ? "" : ", ") + choice;
        at = end + 1;
    }
    return found;
}

}  // namespace

bool isThreadCount(const std::string &text) {
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && text[0] >= '0' && text[0] <= '9' && *end == '\0' && n >= 1 && n <= 256;
}

CommandLine::CommandLine(Settings *settings, zuOptions plugin_options) : s_(settings), plugin_options_(plugin_options) {
    num_plugin_ = plugin_options != nullptr ? zuGetNumOption(plugin_options) : 0;
    for (int i = 0; i < num_plugin_; ++i) entries_.push_back({zuGetOptionList(plugin_options)[i], nullptr});
    Settings &s = *s_;
    const struct {
        const char *flag, *subflag, *desc, *label;
        std::string *text;
        zuBool *flag_value;
    } host_options[] = {
        {"-o", nullptr, "output file (one input only)", "output", &s.output, nullptr},
        {"-f", nullptr, "overwrite an output that exists", "force", nullptr, &s.force},
        {"-verify", nullptr, "decode each written file and compare it with the input", "verify", nullptr, &s.verify},
        {"-d", nullptr, "decode each .ape input to WAV", "decode", nullptr, &s.decode},
        {"-t", nullptr, "test each .ape input: every frame CRC and the MD5", "test", nullptr, &s.test},
        {"-demo", nullptr, "encode and verify the built-in clip in a temporary folder", "demo", nullptr, &s.demo},
        {"-keep", nullptr, "keep the temporary folder of -demo", "keep", nullptr, &s.keep},
        {"-float32", nullptr, "convert 64-bit float input to 32-bit float", "float32", nullptr, &s.float32},
        {"-truncated", nullptr, "encode an input shorter than its header says", "truncated", nullptr, &s.truncated},
        {"-threads", nullptr, "threads to encode, or to decode with -d and -t (sets ZU_MONKEY_THREADS)", "threads", &s.threads, nullptr},
        {"-title", nullptr, "song title", "title", &s.title, nullptr},
        {"-artist", nullptr, "artist", "artist", &s.artist, nullptr},
        {"-album", nullptr, "album", "album", &s.album, nullptr},
        {"-genre", nullptr, "genre", "genre", &s.genre, nullptr},
        {"-year", nullptr, "release year", "year", &s.year, nullptr},
        {"-copyright", nullptr, "copyright", "copyright", &s.copyright, nullptr},
        {"-comment", nullptr, "comment", "comment", &s.comment, nullptr},
        {"-track", nullptr, "track number", "track", &s.track, nullptr},
        {"-module", nullptr, "plug-in module (used when supported <= 1007 and system >= 1003)", "path",
         &s.module_path, nullptr},
        {"-q", nullptr, "no progress display", "quiet", nullptr, &s.quiet},
        {"-man", nullptr, "print the manual page", "manual", nullptr, &s.manual},
        {"-h", "-help", "print this help (also --help)", "help", nullptr, &s.help},
    };
    for (const auto &h : host_options) {
        // Text options store nothing through the library (their whole text is taken here);
        // booleans live in the settings.
        zuOption o = {h.flag, h.subflag, h.desc, h.label,
                      static_cast<zuOptionType>(h.text != nullptr ? ZU_TYPE_STRING_A : ZU_TYPE_BOOLEAN),
                      h.text != nullptr ? nullptr : static_cast<void *>(h.flag_value),
                      h.text != nullptr ? nullptr : "False"};
        entries_.push_back({o, h.text});
    }
}

int CommandLine::usageError(const std::string &message, const std::string &hint) const {
    std::fprintf(stderr, "zu_demo: %s%s\nzu_demo -h lists the options.\n", message.c_str(), hint.c_str());
    return 1;
}

void CommandLine::printUsage(FILE *to) const {
    std::fflush(to);
    FILE *stream = fdopen(dup(fileno(to)), "w");
    if (stream == nullptr) return;
    FILE *in = zugetstdin(), *out = zugetstdout(), *err = zugetstderr();
    zusetstdio(in, stream, err);  // a stream of its own: written as it is, not as log records
    zuPrintUsageHeader();
    zuPrintOptions(options_);
    zusetstdio(in, out, err);
    std::fclose(stream);
}

int CommandLine::parse(int argc, char **argv) {
    Settings &s = *s_;
    // Every argument as typed: options with their values, files; "--help" is "-h" to the library.
    std::vector<char *> args(argv, argv + argc);
    static char help_flag[] = "-h";
    std::string error, hint;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") args[static_cast<size_t>(i)] = help_flag;
        const Entry *found = nullptr;
        if (arg == "--help") found = &entries_.back();
        for (const Entry &e : entries_) {
            const zuOption &o = e.option;
            if ((o.flag != nullptr && arg == o.flag) || (o.subflag != nullptr && arg == o.subflag) ||
                (isBoolean(o) && o.flag != nullptr && arg[0] == '+' && arg.substr(1) == o.flag + 1))
                found = &e;
        }
        if (found == nullptr) {
            if (arg.size() > 1 && arg[0] == '-') {
                if (error.empty()) {
                    error = "unknown option " + host::shown(arg);
                    size_t best = 3;
                    for (const Entry &e : entries_) {
                        if (e.option.flag == nullptr) continue;
                        const size_t d = distance(arg, e.option.flag);
                        if (d < best) {
                            best = d;
                            hint = std::string(" (did you mean ") + e.option.flag + "?)";
                        }
                    }
                }
            } else {
                s.inputs.push_back(arg);
            }
            continue;
        }
        if (isBoolean(found->option)) {
            if (found->option.value == &s.manual) s.manual = ZU_TRUE;
            if (found->option.value == &s.help) help = true;
            continue;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            if (error.empty()) error = "the option " + host::shown(arg) + " needs a value";
            ++i;
            continue;
        }
        if (found->text != nullptr) *found->text = argv[i + 1];
        ++i;
    }
    if (!help && !error.empty()) return usageError(error, hint);
    if (!help && s.manual) {
        printManual();
        return 0;
    }

    // The setup file keeps the plug-in's options only: it is read into them before the command
    // line, whose values then win, and written back from them alone.
    zuSetApplicationId("zu_demo");
    zuBool own_dir = ZU_TRUE;  // ~/.zu_demo_dir, not the home directory itself
    zuCreateApplicationDir(&own_dir, nullptr);
    zuSetSetup("zu_demo.setup");
    setup_path_ = zu_setup_file != nullptr ? zu_setup_file : "";
    zuSetSetup(nullptr);
    plugin_defaults_.assign(static_cast<size_t>(num_plugin_), std::string());
    for (int i = 0; i < num_plugin_ && !setup_path_.empty(); ++i) {
        zuOption o = entries_[static_cast<size_t>(i)].option;
        zuOptions one = zuAllocOptions(1, &o);
        zuReadSetup(setup_path_.c_str(), one);
        _zuFreeOptions(one);
        char value[kText];
        if (zuGetOptionValueString(&o, value, sizeof value)) plugin_defaults_[static_cast<size_t>(i)] = value;
        if (!plugin_defaults_[static_cast<size_t>(i)].empty())
            entries_[static_cast<size_t>(i)].option.def_value = plugin_defaults_[static_cast<size_t>(i)].c_str();
    }
    std::vector<zuOption> &table = table_;  // the set keeps pointing at it
    table.clear();
    for (const Entry &e : entries_) table.push_back(e.option);
    static const char *labels[] = {"[file...]"};
    zuSetHelpMessage(&s.help, "%s", kSummary);
    // Asked for help, the library sees that request alone: nothing else given can end the
    // program first.
    if (help) args.assign({argv[0], help_flag});
    const int num_args = static_cast<int>(args.size());
    options_ = _zuGetOptions(num_args, args.data(), static_cast<int>(table.size()), table.data(), 1, labels);

    // The library prints the help into a stream of the host's own on standard output and ends
    // the program through the exit function, which gives status 0 for the help asked for.
    std::fflush(stdout);
    FILE *stream = fdopen(dup(STDOUT_FILENO), "w");
    FILE *in = zugetstdin(), *out = zugetstdout(), *err = zugetstderr();
    if (stream != nullptr) zusetstdio(in, stream, err);
    g_help_stream = stream;
    g_help_flag = &s.help;
    zuSetExitFunc(helpExit);
    zuGetOptionsValue(num_args, args.data(), options_);
    zuSetExitFunc(nullptr);
    zusetstdio(in, out, err);
    g_help_stream = nullptr;
    if (stream != nullptr) std::fclose(stream);

    for (int i = 0; i < num_plugin_; ++i) {
        zuOption o = table[static_cast<size_t>(i)];
        std::string listed;
        if (isOneOfTheChoices(o, zuGetOptionList(plugin_options_)[i].def_value, &listed)) continue;
        std::string given;  // the text as the user gave it, when it came from the command line
        for (int k = 1; k + 1 < argc; ++k)
            if (o.flag != nullptr && std::strcmp(argv[k], o.flag) == 0) given = argv[k + 1];
        char value[kText];
        zuGetOptionValueString(&o, value, sizeof value);
        if (!given.empty())
            std::fprintf(stderr, "zu_demo: %s %s: not one of %s\n", o.flag, given.c_str(), listed.c_str());
        else
            std::fprintf(stderr, "zu_demo: %s: %s %s is not one of %s\n", setup_path_.c_str(), o.flag, value,
                         listed.c_str());
        return 1;
    }
    if (!s.threads.empty() && !isThreadCount(s.threads))
        return usageError("-threads " + host::shown(s.threads) + ": not a number of threads from 1 to 256", "");
    if (s.decode && s.test) return usageError("-d and -t exclude each other", "");
    if (!s.output.empty() && s.inputs.size() + (s.demo ? 1 : 0) > 1) {
        std::fprintf(stderr, "zu_demo: -o names one output, but %zu inputs were given\n",
                     s.inputs.size() + (s.demo ? 1 : 0));
        return 1;
    }
    if (s.inputs.empty() && !s.demo) {
        printUsage(stderr);
        std::fprintf(stderr, "zu_demo: no input file (-demo encodes a built-in clip)\n");
        return 1;
    }
    return -1;
}

void CommandLine::saveSetup() {
    if (setup_path_.empty() || plugin_options_ == nullptr) return;
    if (!zuWriteSetup(setup_path_.c_str(), plugin_options_))
        std::fprintf(stderr, "zu_demo: %s: cannot save the settings\n", setup_path_.c_str());
}

void CommandLine::printManual() const {
    std::printf(".TH ZU_DEMO 1 \"\" \"zu_demo\" \"User Commands\"\n");
    std::printf(".SH NAME\nzu_demo \\- %s\n", roff(kSummary).c_str());
    std::printf(".SH SYNOPSIS\n.B zu_demo\n[\\fIoptions\\fR] \\fIfile\\fR...\n.br\n"
                ".B zu_demo \\-d\n[\\fIoptions\\fR] \\fIfile.ape\\fR...\n.br\n"
                ".B zu_demo \\-t\n\\fIfile.ape\\fR...\n.br\n.B zu_demo \\-demo\n[\\fB\\-keep\\fR]\n");
    std::printf(".SH DESCRIPTION\n");
    for (const char *para : kDescription) std::printf("%s\n.PP\n", roff(para).c_str());
    std::printf(".SH OPTIONS\n");
    for (size_t i = 0; i < entries_.size(); ++i) {
        const zuOption &o = entries_[i].option;
        if (o.flag == nullptr || o.desc == nullptr) continue;
        std::printf(".TP\n\\fB%s\\fR", roff(o.flag).c_str());
        if (o.subflag != nullptr) std::printf(", \\fB%s\\fR", roff(o.subflag).c_str());
        if (!isBoolean(o)) std::printf(" \\fI%s\\fR", roff(key(o)).c_str());
        std::printf("\n%s%s\n", roff(o.desc).c_str(),
                    i < static_cast<size_t>(num_plugin_) ? roff(choices(o.def_value)).c_str() : "");
    }
    std::printf(".SH ENVIRONMENT\n.TP\n.B ZU_MONKEY_THREADS\nthe number of threads the plug-in encodes on, and "
                "\\fB\\-d\\fR and \\fB\\-t\\fR decode on (set by \\fB\\-threads\\fR; default up to 4, never more "
                "than the CPUs online)\n.TP\n.B TMPDIR\nwhere \\fB\\-demo\\fR makes its folder "
                "(default /tmp)\n.TP\n.B HOME\nholds the application folder\n");
    std::printf(".SH FILES\n.TP\n.I ~/.zu_demo_dir/zu_demo.setup\nthe compression level kept between runs\n");
    std::printf(".SH EXIT STATUS\n0 when every file was written (and verified, decoded or tested), 1 otherwise, "
                "also for a usage error.\n");
    std::printf(".SH EXAMPLES\n.nf\nzu_demo \\-verify song.wav\nzu_demo \\-level 4 \\-title \"A song\" "
                "\\-o out.ape in.flac\nzu_demo \\-t song.ape\nzu_demo \\-d song.ape\n.fi\n");
    std::fflush(stdout);
}

}  // namespace cli
