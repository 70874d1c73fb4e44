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
#include "tags.h"
#include "zuBase.h"

namespace cli {
namespace {

// Size of the stack buffers that receive an option's current value as text from
// zuGetOptionValueString; text given to the host's own options never passes through them.
constexpr int kText = 192;

// Shown both in the help message and on the NAME line of the manual, so it stays plain text;
// printManual escapes it for troff.
const char kSummary[] = "encode audio files to Monkey's Audio through a plug-in module; decode and test them";

// Each element is one paragraph of the manual's DESCRIPTION. printManual runs it through roff, so
// hyphens and backslashes are written here unescaped and an element holds no line breaks.
const char *const kDescription[] = {
    "Encodes each input file (WAV, also WAVE_FORMAT_EXTENSIBLE, AIFF, FLAC and the other formats libsndfile reads) "
    "to a Monkey's Audio file next to it, with the suffix .ape, through an output plug-in module loaded with "
    "dlopen. 8- and 16-bit input is encoded as 16-bit, 24- and 32-bit as they are, 32-bit float as it is. "
    "64-bit float input is refused unless -float32 asks for its conversion to 32-bit float. An input shorter "
    "than its header says is refused unless -truncated accepts it; both frame counts are reported.",
    "Song information comes from the input's own metadata and from the options, which take precedence. A value "
    "longer than the song record's 127 bytes is cut before the character it would split, and the program says "
    "which field was cut to how many bytes.",
    "An output that exists is not overwritten without -f. Every output is written as a file without a name in its "
    "folder and takes its name only when complete, so a failure, even a kill, leaves nothing behind and an old "
    "file of that name stays whole until then. The output takes the input's permission bits and modification time. "
    "With -output-dir every output goes into that folder; two inputs that would give one output are reported "
    "before anything is written. -delete-input-file removes each input once its output is written and verified "
    "(it implies -verify).",
    "The input - is standard input, the output - (-o -) standard output. Every option has a long form with two "
    "dashes (--verify, --level 2, --level=2, --output F); -- ends the options. The line for each file done goes "
    "to standard error, with the level and the time taken; -q prints nothing but errors. When several files were "
    "given and any failed, a last line counts them.",
    "With -d each input .ape file is decoded to a WAV file next to it (suffix .wav); with -t each input is "
    "decoded and checked (every frame CRC and the stored MD5) and nothing is written. Files of format version "
    "3990 are read; other versions are refused with their version named.",
    "With -demo a built-in clip is encoded and verified in a new temporary folder, which is removed afterwards "
    "unless -keep is given. With no input and no -demo the program prints its usage.",
    "The compression level given with -level applies to that run; a default of your own is kept in the setup file "
    "only when -save-defaults asks (zu_demo -level 2 -save-defaults), and the help and each file's line show it as "
    "yours. Song information is never kept. On a terminal a progress line shows the percentage done, the "
    "compression ratio so far (the bytes written over the audio handed to the encoder), the elapsed time and an "
    "estimate of the time left; there is none when standard error is not a terminal.",
    "Version rule: a module is used when its zuPluginSupportedVersion is at most 1007 (this host's plug-in system "
    "version) and its zuPluginSystemVersion at least 1003.",
    "Tag items beyond the song record are the host's: what else the input carries (FLAC comments and pictures, "
    "WAV LIST/INFO, an ID3 chunk), -tag, -tag-from-file, -picture and -replay-gain (ReplayGain 2.0, sample peak) "
    "are added to the plug-in's tag after it has closed the file. A .ape input with -tag, -tag-from-file, "
    "-remove-tag, -picture or -replay-gain has its tag rewritten through a new file renamed into place; "
    "-list-tags prints every item.",
};

// The help text's stream while the library prints it, and the exit status the program then takes.
FILE *g_help_stream = nullptr;
// Points at the settings' help flag while the library applies the options, because the exit
// function receives nothing but a status.
const zuBool *g_help_flag = nullptr;

// Installed as the library's exit function for the one call in parse that may end the program. It
// reports 0 when the help flag is set and otherwise passes on the status the library chose.
void helpExit(int status) {
    // _Exit neither flushes stdio buffers nor runs destructors, so help text still buffered in
    // either stream would be lost without these two flushes.
    if (g_help_stream != nullptr) std::fflush(g_help_stream);
    std::fflush(stdout);
    std::_Exit(g_help_flag != nullptr && *g_help_flag ? 0 : status);
}

// Only the low byte of the type is compared, so bits set above it do not matter.
bool isBoolean(const zuOption &o) { return (o.type & 0xff) == ZU_TYPE_BOOLEAN; }

// The part of the label before any '|', or "value" without a label. It serves as the placeholder
// after an option in the manual and as the name looked for at the start of a setup file line.
std::string key(const zuOption &o) {
    if (o.label == nullptr) return "value";
    const char *bar = std::strchr(o.label, '|');
    return bar != nullptr ? std::string(o.label, static_cast<size_t>(bar - o.label)) : std::string(o.label);
}

// Text for troff: backslashes and hyphens escaped, no line taken for a request.
std::string roff(const std::string &text) {
    std::string out;
    // One pass over the input: the backslashes added by an escape go to the output and are never
    // looked at again. "-o" becomes "\-o".
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // troff reads a line starting with a dot or an apostrophe as a request; the zero-width "\&" in
    // front prevents that. Only the first character of the whole text is tested, so callers pass a
    // single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// "1|2|@3|4" as "one of 1, 2, 3, 4 (default 3)"; a plain default as "(default x)".
std::string choices(const char *list) {
    // No default gives an empty string, which the manual can append to the description as it is.
    if (list == nullptr || list[0] == '\0') return "";
    std::string all, def;
    const std::string text = list;
    if (text.find('|') == std::string::npos) return " (default " + text + ")";
    // The bound includes text.size() so that an empty last choice is still visited. For "1|2|@3|4"
    // (8 characters) the starts are 0, 2, 4 and 7; the last end is 8, which makes at 9 and ends
    // the loop.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) end = text.size();
        std::string one = text.substr(at, end - at);
        // erase changes the piece in place and returns it, so the default is remembered and the
        // same piece joins the list without its '@'.
        if (!one.empty() && one[0] == '@') def = one.erase(0, 1);
        all += (all.empty() ? "" : ", ") + one;
        at = end + 1;
    }
    // Starts with "; " because it continues the option's description on the same line.
    return "; one of " + all + (def.empty() ? "" : " (default " + def + ")");
}

// Levenshtein distance, for "did you mean" on a mistyped option.
size_t distance(const std::string &a, const std::string &b) {
    // One row of the table is enough: after step i, row[j] is the number of edits between the
    // first i characters of a and the first j of b.
    std::vector<size_t> row(b.size() + 1);
    // Against an empty prefix of a, every one of the j characters has to be inserted.
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diag carries the previous row's value one column to the left, which row itself no longer
        // holds once that column is overwritten.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            // The cheapest of dropping a character of a, inserting one of b, or replacing one
            // (free when they are equal). Two swapped letters therefore count as 2 edits.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Checks the value of a plug-in option offered with a choice list ("1|2|@3|4") against those
// choices: anything else would only fail later, inside the encoder, under a misleading cause.
bool isOneOfTheChoices(zuOption o, const char *choice_list, std::string *listed) {
    // A default without '|' is a plain value and not a list, so any value is accepted. The early
    // returns leave listed untouched; the caller reads it only after a false result.
    if (choice_list == nullptr || std::strchr(choice_list, '|') == nullptr) return true;
    char value[kText];
    // A value the library cannot give as text cannot be compared and is let through.
    if (!zuGetOptionValueString(&o, value, sizeof value)) return true;
    bool found = false;
    listed->clear();
    const std::string list = choice_list;
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        std::string choice = list.substr(at, end - at);
        if (!choice.empty() && choice[0] == '@') choice.erase(0, 1);
        // Compared as exact text with the library's rendering of the stored value, not with what
        // the user typed.
        if (choice == value) found = true;
        *listed += (listed->empty() ? "" : ", ") + choice;
        at = end + 1;
    }
    // By now listed names all choices without the '@', ready for the error message.
    return found;
}

// True when the setup file has a line for the key (a value the user chose and kept).
bool setupHolds(const std::string &path, const std::string &name) {
    FILE *f = std::fopen(path.c_str(), "r");
    // A setup file that is not there or cannot be opened counts as holding nothing, so the
    // built-in default stays.
    if (f == nullptr) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        const size_t n = name.size();
        // The character after the name must end it, so "level" does not match a line starting with
        // "levels". Reading line[n] stays within the string: strncmp finds equality only if the
        // line has at least n characters, and then line[n] is at worst the terminator.
        found = std::strncmp(line, name.c_str(), n) == 0 && (line[n] == ' ' || line[n] == '\t' || line[n] == '=');
    }
    std::fclose(f);
    return found;
}

}  // namespace

// Accepts plain decimal numbers from 1 to 256. strtol alone would also take leading blanks and a
// sign, so the first character must be a digit and nothing may follow the number: "8" passes;
// "+8", " 8", "8x", "0" and "257" do not. A number too large for long comes back as LONG_MAX and
// fails the upper limit.
bool isThreadCount(const std::string &text) {
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && text[0] >= '0' && text[0] <= '9' && *end == '\0' && n >= 1 && n <= 256;
}

namespace {

// "--name" and "--name=value" as "-name" (and the value); "-name" as it is.
std::string singleDash(const std::string &arg, std::string *value, bool *has_value) {
    *has_value = false;
    // A bare "--" and anything with a single dash pass unchanged, so "-o=x" is not split at its
    // '='.
    if (arg.compare(0, 2, "--") != 0 || arg.size() <= 2) return arg;
    std::string name = arg.substr(1);
    // The first '=' separates, so a value may contain more of them: "--tag=A=B" gives the name
    // "-tag" and the value "A=B".
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
        *value = name.substr(eq + 1);
        *has_value = true;
        name.resize(eq);
    }
    return name;
}

}  // namespace

// Looks up one option's value without changing any settings, for use before parse has run. flag is
// given in its one-dash form; the last occurrence wins, and the result is empty when the option or
// its value is not there.
std::string earlyValue(int argc, char **argv, const char *flag) {
    std::string found;
    for (int i = 1; i < argc; ++i) {
        // Everything after "--" is a file name, even if it looks like the option.
        if (std::strcmp(argv[i], "--") == 0) break;
        std::string value;
        bool has_value;
        if (singleDash(argv[i], &value, &has_value) != flag) continue;
        // A value in the next argument is stepped over as well, so it is not itself taken for an
        // option.
        if (has_value) found = value;
        else if (i + 1 < argc) found = argv[++i];
    }
    return found;
}

// The boolean counterpart of earlyValue: true as soon as the option is met before any "--". An
// attached value, as in "--name=x", does not stop the match; parse is what rejects it.
bool earlyFlag(int argc, char **argv, const char *flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        std::string value;
        bool has_value;
        if (singleDash(argv[i], &value, &has_value) == flag) return true;
    }
    return false;
}

// Splits "N" or "N/TOTAL": "3/12" gives 3 and 12, "3" gives 3 with a total of 0. "3/", "/12" and
// "1/2/3" fail, the last because its second part "2/3" is not all digits. After a failure track
// may already be set, so callers use the results only when it returns true.
bool parseTrack(const std::string &text, long *track, long *total) {
    auto number = [](const std::string &t, long *n) {
        // Nine digits at most keeps the number within a 32-bit long, so strtol cannot overflow.
        if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        *n = std::strtol(t.c_str(), nullptr, 10);
        return true;
    };
    const size_t slash = text.find('/');
    *total = 0;
    if (slash == std::string::npos) return number(text, track);
    return number(text.substr(0, slash), track) && number(text.substr(slash + 1), total);
}

// Builds the option table that parse and printManual work from. The plug-in's options come first,
// so an index below num_plugin_ means the same option in entries_, table_, plugin_defaults_,
// descriptions_ and the plug-in's own list. settings must outlive this object, since the entries
// point into it.
CommandLine::CommandLine(Settings *settings, zuOptions plugin_options) : s_(settings), plugin_options_(plugin_options) {
    num_plugin_ = plugin_options != nullptr ? zuGetNumOption(plugin_options) : 0;
    // The entries are copies whose value pointers still lead to the plug-in's variables. parse can
    // change the description and default here without touching the plug-in's list.
    for (int i = 0; i < num_plugin_; ++i) entries_.push_back({zuGetOptionList(plugin_options)[i], nullptr});
    Settings &s = *s_;
    const struct {
        const char *flag, *subflag, *desc, *label;
        std::string *text;
        zuBool *flag_value;
    } host_options[] = {
        {"-o", "-output", "output file (one input only; - is standard output)", "output", &s.output, nullptr},
        {"-f", "-force", "overwrite an output that exists", "force", nullptr, &s.force},
        {"-verify", nullptr, "decode each written file and compare it with the input", "verify", nullptr, &s.verify},
        {"-d", "-decode", "decode each .ape input to WAV", "decode", nullptr, &s.decode},
        {"-t", "-test", "test each .ape input: every frame CRC and the MD5", "test", nullptr, &s.test},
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
        {"-q", "-quiet", "print nothing but errors", "quiet", nullptr, &s.quiet},
        {"-output-dir", nullptr, "write every output into this folder", "folder", &s.output_dir, nullptr},
        {"-delete-input-file", nullptr, "remove each input once its output is written and verified", "delete",
         nullptr, &s.delete_input},
        {"-save-defaults", nullptr, "keep the plug-in options given (-level) as your defaults in the setup file",
         "save", nullptr, &s.save_defaults},
        {"-version", nullptr, "print the program's version", "version", nullptr, &s.version},
        {"-picture", nullptr, "attach a JPEG or PNG file as the front cover", "file", &s.picture, nullptr},
        {"-replay-gain", nullptr, "write ReplayGain 2.0 track and album gain and peak", "replay-gain", nullptr,
         &s.replay_gain},
        {"-list-tags", nullptr, "list every tag item of each .ape input", "list-tags", nullptr, &s.list_tags},
        {"-man", nullptr, "print the manual page", "manual", nullptr, &s.manual},
        {"-h", "-help", "print this help (also --help)", "help", nullptr, &s.help},
    };
    // An entry with a text target takes a value and one without is a boolean; the type, value
    // pointer and default all follow from h.text.
    for (const auto &h : host_options) {
        // Text options store nothing through the library (their whole text is taken here);
        // booleans live in the settings.
        zuOption o = {h.flag, h.subflag, h.desc, h.label,
                      static_cast<zuOptionType>(h.text != nullptr ? ZU_TYPE_STRING_A : ZU_TYPE_BOOLEAN),
                      h.text != nullptr ? nullptr : static_cast<void *>(h.flag_value),
                      h.text != nullptr ? nullptr : "False"};
        entries_.push_back({o, h.text});
    }
    // Repeatable options: every value is kept (before -h, which stays the last entry).
    const struct {
        const char *flag, *desc, *label;
        std::vector<std::string> *list;
    } list_options[] = {
        {"-tag", "add the tag item NAME=VALUE (repeatable; an empty VALUE removes the item)", "NAME=VALUE", &s.tags},
        {"-tag-from-file", "add a tag item NAME from the content of the file PATH (repeatable)", "NAME=PATH",
         &s.tag_files},
        {"-remove-tag", "remove the tag item NAME (repeatable)", "NAME", &s.remove_tags},
    };
    for (const auto &l : list_options) {
        zuOption o = {l.flag, nullptr, l.desc, l.label, static_cast<zuOptionType>(ZU_TYPE_STRING_A), nullptr, nullptr};
        // Inserting before the last entry each time keeps the three in their written order, with
        // -h still behind them.
        entries_.insert(entries_.end() - 1, Entry{o, nullptr, l.list});
    }
}

// Returns 1 so that parse can hand the result straight on as the exit status. The hint is either
// empty or starts with its own space.
int CommandLine::usageError(const std::string &message, const std::string &hint) const {
    std::fprintf(stderr, "zu_demo: %s%s\nzu_demo -h lists the options.\n", message.c_str(), hint.c_str());
    return 1;
}

// Needs options_, which parse sets through _zuGetOptions, so it can be called only after that
// point.
void CommandLine::printUsage(FILE *to) const {
    // Text already buffered in the target must go out first, because the new stream writes to the
    // same descriptor with a buffer of its own.
    std::fflush(to);
    // The descriptor is duplicated so that the fclose at the end closes only the copy and leaves
    // the caller's stream open. If either call fails, no usage is printed.
    FILE *stream = fdopen(dup(fileno(to)), "w");
    if (stream == nullptr) return;
    FILE *in = zugetstdin(), *out = zugetstdout(), *err = zugetstderr();
    zusetstdio(in, stream, err);  // a stream of its own: written as it is, not as log records
    zuPrintUsageHeader();
    zuPrintOptions(options_);
    // The old streams are put back before the temporary one is closed, so the library is never
    // left with a closed stream.
    zusetstdio(in, out, err);
    std::fclose(stream);
}

// Returns -1 when the run should go on and otherwise the exit status: 0 after the manual or the
// version, 1 after an error. When help is asked for, the library ends the program from inside this
// call.
int CommandLine::parse(int argc, char **argv) {
    Settings &s = *s_;
    // Every argument as typed: options with their values, files. "--name" is "-name" (so every
    // option has its long form), "--name=value" too, and after "--" every argument is a file.
    // The library is handed the options alone, in their one-dash form.
    lib_args_.assign(1, argv[0]);
    // Only the first error and its hint are kept. The scan goes on after an error because a -h
    // further along still has to be found, and help takes precedence.
    std::string error, hint;
    bool help = false, ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" (standard input) and an empty argument are shorter than two characters and so
        // count as files.
        if (ended || arg.size() < 2 || (arg[0] != '-' && arg[0] != '+')) {
            s.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            ended = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        const std::string name = arg[0] == '+' ? arg : singleDash(arg, &value, &has_value);
        const Entry *found = nullptr;
        // There is no break, so when two entries share a name the later one is taken, a host
        // option over a plug-in's. The '+' form matches booleans only, and only by their main
        // flag.
        for (const Entry &e : entries_) {
            const zuOption &o = e.option;
            if ((o.flag != nullptr && name == o.flag) || (o.subflag != nullptr && name == o.subflag) ||
                (isBoolean(o) && o.flag != nullptr && name[0] == '+' && name.substr(1) == o.flag + 1))
                found = &e;
        }
        if (found == nullptr) {
            // An unknown word with a dash is an error, but one with a '+' may well be a file name
            // and is added to the inputs below.
            if (arg[0] == '-') {
                if (error.empty()) {
                    error = "unknown option " + host::shown(arg);
                    const bool two = arg.compare(0, 2, "--") == 0;
                    // The flags in the table have one dash, so the comparison uses that form
                    // without any "=value". "--verfy" is compared as "-verfy", one edit from
                    // "-verify", and the hint adds the second dash back: "--verify".
                    const std::string typed = two ? name : arg;
                    // Only names at most two edits away are offered; with the strict comparison
                    // below, the first of several equally close names is kept.
                    size_t best = 3;
                    for (const Entry &e : entries_) {
                        for (const char *f : {e.option.flag, e.option.subflag}) {
                            if (f == nullptr) continue;
                            const size_t d = distance(typed, f);
                            if (d < best) {
                                best = d;
                                hint = std::string(" (did you mean ") + (two ? "-" : "") + f + "?)";
                            }
                        }
                    }
                }
            } else {
                s.inputs.push_back(arg);
            }
            continue;
        }
        if (isBoolean(found->option)) {
            if (has_value && error.empty()) error = "the option " + host::shown(arg) + " takes no value";
            // The manual and the help are noticed here, by the address of their flag, because both
            // are decided before the library sees any argument.
            if (found->option.value == &s.manual) s.manual = ZU_TRUE;
            if (found->option.value == &s.help) help = true;
            // Passed on as typed apart from the dashes, so a '+' stays for the library to
            // interpret.
            lib_args_.push_back(name);
            continue;
        }
        if (!has_value) {
            // An empty next argument counts as a missing value and is stepped over, so it does not
            // become an input file. One that starts with a dash is accepted, which is what makes
            // "-o -" work.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                if (error.empty()) error = "the option " + host::shown(arg) + " needs a value";
                ++i;
                continue;
            }
            value = argv[++i];
        } else if (value.empty()) {
            if (error.empty()) error = "the option " + host::shown(name) + " needs a value";
            continue;
        }
        // A plain text option given twice keeps its last value, while a repeatable one collects
        // them all in order.
        if (found->text != nullptr) *found->text = value;
        if (found->list != nullptr) found->list->push_back(value);
        // The main flag is handed on even when the second name was typed, so the later searches of
        // lib_args_ need to compare with o.flag only.
        lib_args_.push_back(found->option.flag);
        lib_args_.push_back(value);
    }
    if (!help && !error.empty()) return usageError(error, hint);
    // Comes before the setup file is read, so the manual shows the plug-in's built-in defaults and
    // choice lists and not the user's own.
    if (!help && s.manual) {
        printManual();
        return 0;
    }

    // The setup file keeps the plug-in's options only: it is read into them before the command
    // line, whose values then win, and written back from them alone.
    // Reading makes nothing: the folder is made only when -save-defaults writes the file.
    zuSetApplicationId("zu_demo");
    {
        char dir[4096];
        zuBool own_dir = ZU_TRUE;  // ~/.zu_demo_dir, not the home directory itself
        // If no folder can be determined, setup_path_ keeps its empty value, the loop below does
        // nothing and the built-in defaults stay.
        if (zuGetApplicationPath(dir, sizeof dir, &own_dir, "zu_demo", nullptr, ZU_FALSE) && dir[0] != '\0')
            setup_path_ = std::string(dir) + "/zu_demo.setup";
    }
    // An empty string means that the user has no default of their own for that option. Pointers
    // into these strings go into the option table, so the vector must not change size after this.
    plugin_defaults_.assign(static_cast<size_t>(num_plugin_), std::string());
    for (int i = 0; i < num_plugin_ && !setup_path_.empty(); ++i) {
        // Each option is read through a set of one, so the result speaks for that option alone.
        // Together with setupHolds it counts as the user's only if the file has a line for it.
        zuOption o = entries_[static_cast<size_t>(i)].option;
        zuOptions one = zuAllocOptions(1, &o);
        const bool read = zuReadSetup(setup_path_.c_str(), one) && setupHolds(setup_path_, key(o));
        _zuFreeOptions(one);
        char value[kText];
        if (read && zuGetOptionValueString(&o, value, sizeof value)) plugin_defaults_[static_cast<size_t>(i)] = value;
        // Only the host's copy gets the user's value as its default. The plug-in's own list keeps
        // the choice list, which the check after parsing still needs.
        if (!plugin_defaults_[static_cast<size_t>(i)].empty())
            entries_[static_cast<size_t>(i)].option.def_value = plugin_defaults_[static_cast<size_t>(i)].c_str();
    }
    // The help says which default is in effect: the user's own, and where it is kept, or the
    // built-in one.
    descriptions_.clear();
    descriptions_.reserve(static_cast<size_t>(num_plugin_));
    for (int i = 0; i < num_plugin_; ++i) {
        const zuOption &o = entries_[static_cast<size_t>(i)].option;
        const std::string &mine = plugin_defaults_[static_cast<size_t>(i)];
        descriptions_.push_back(std::string(o.desc != nullptr ? o.desc : "") +
                                (!mine.empty() ? " (your default " + mine + ", kept in " + setup_path_ + ")"
                                               : " (built-in default; -save-defaults keeps another)"));
    }
    // The pointers are taken in a loop of their own, once descriptions_ has stopped growing; a
    // string moved by a reallocation could leave desc pointing at freed memory.
    for (int i = 0; i < num_plugin_; ++i) entries_[static_cast<size_t>(i)].option.desc = descriptions_[static_cast<size_t>(i)].c_str();
    std::vector<zuOption> &table = table_;  // the set keeps pointing at it
    table.clear();
    // Same order as entries_, so the first num_plugin_ elements are the plug-in's options here
    // too.
    for (const Entry &e : entries_) table.push_back(e.option);
    static const char *labels[] = {"[file...]"};
    zuSetHelpMessage(&s.help, "%s; every option also as --name, -- ends the options", kSummary);
    // Asked for help, the library sees that request alone: nothing else given can end the
    // program first.
    static char help_flag[] = "-h";
    lib_argv_.clear();
    // These pointers lead into the strings of lib_args_, which must therefore stay unchanged while
    // the library uses the arguments.
    for (std::string &a : lib_args_) lib_argv_.push_back(&a[0]);
    if (help) lib_argv_.assign({argv[0], help_flag});
    // Ends the array with a null pointer as argv does; the count below leaves it out.
    lib_argv_.push_back(nullptr);
    char **args = lib_argv_.data();
    const int num_args = static_cast<int>(lib_argv_.size()) - 1;
    options_ = _zuGetOptions(num_args, args, static_cast<int>(table.size()), table.data(), 1, labels);

    // The library prints the help into a stream of the host's own on standard output and ends
    // the program through the exit function, which gives status 0 for the help asked for.
    std::fflush(stdout);
    // A duplicate again, so that closing this stream leaves standard output open for what the
    // program prints later. If it cannot be made, the library keeps the streams it had.
    FILE *stream = fdopen(dup(STDOUT_FILENO), "w");
    FILE *in = zugetstdin(), *out = zugetstdout(), *err = zugetstderr();
    if (stream != nullptr) zusetstdio(in, stream, err);
    g_help_stream = stream;
    g_help_flag = &s.help;
    // Installed for the next call only, so that an exit the library makes at any other time does
    // not go through the host's function.
    zuSetExitFunc(helpExit);
    zuGetOptionsValue(num_args, args, options_);
    zuSetExitFunc(nullptr);
    zusetstdio(in, out, err);
    // Cleared before the stream is closed, so helpExit can never flush a closed stream.
    g_help_stream = nullptr;
    if (stream != nullptr) std::fclose(stream);

    for (int i = 0; i < num_plugin_; ++i) {
        zuOption o = table[static_cast<size_t>(i)];
        std::string listed;
        // The choices come from the plug-in's list, because the default in table may have been
        // replaced by the user's single value, which has no '|' and would let anything pass.
        if (isOneOfTheChoices(o, zuGetOptionList(plugin_options_)[i].def_value, &listed)) continue;
        std::string given;  // the text as the user gave it, when it came from the command line
        // Starts at 1 to skip the program name and runs to the end, so the last occurrence is the
        // one quoted.
        for (size_t k = 1; k + 1 < lib_args_.size(); ++k)
            if (o.flag != nullptr && lib_args_[k] == o.flag) given = lib_args_[k + 1];
        char value[kText];
        zuGetOptionValueString(&o, value, sizeof value);
        // Text on the command line means the user just typed it, so it is quoted as given.
        // Otherwise the value is put down to the setup file, and the message names that file so
        // the user knows where to change it.
        if (!given.empty())
            std::fprintf(stderr, "zu_demo: %s %s: not one of %s\n", o.flag, given.c_str(), listed.c_str());
        else
            std::fprintf(stderr, "zu_demo: %s: %s %s is not one of %s\n", setup_path_.c_str(), o.flag, value,
                         listed.c_str());
        return 1;
    }
    // The summary line's account of the plug-in's options.
    s.plugin_summary.clear();
    // Builds a text such as "level 2" for a value from the command line, "level 2 (your default)"
    // for one from the setup file and "level 3 (default)" for the built-in one. o.flag + 1 drops
    // the dash.
    for (int i = 0; i < num_plugin_; ++i) {
        zuOption o = table[static_cast<size_t>(i)];
        char value[kText];
        if (o.flag == nullptr || !zuGetOptionValueString(&o, value, sizeof value)) continue;
        bool given = false;
        for (size_t k = 1; k < lib_args_.size(); ++k) given = given || lib_args_[k] == o.flag;
        s.plugin_summary += (s.plugin_summary.empty() ? "" : ", ") + std::string(o.flag + 1) + " " + value +
                            (given ? "" : !plugin_defaults_[static_cast<size_t>(i)].empty() ? " (your default)" : " (default)");
    }
    // Answered this late because the library call above is what sets the flag; a plug-in value
    // outside its choices has already ended the run by then.
    if (s.version) {
        std::printf("zu_demo %s (plug-in system %d)\n", ZU_VERSION, host::kHostSystemVersion);
        return 0;
    }
    // Only the form of the text is checked here; the two numbers are not used further.
    long track, total;
    if (!s.track.empty() && !parseTrack(s.track, &track, &total))
        return usageError("-track " + host::shown(s.track) + ": not a track number (N or N/TOTAL)", "");
    if (!s.output.empty() && !s.output_dir.empty()) return usageError("-o and -output-dir exclude each other", "");
    if ((s.decode || s.test) && s.save_defaults)
        return usageError("-save-defaults keeps encoding options; -d and -t never change the setup file", "");
    if ((s.decode || s.test) && s.delete_input)
        return usageError("-delete-input-file goes with encoding, not with -d or -t", "");
    for (const std::string &name : s.inputs)
        if (s.delete_input && name == "-") return usageError("-delete-input-file cannot remove standard input", "");
    if (!s.threads.empty() && !isThreadCount(s.threads))
        return usageError("-threads " + host::shown(s.threads) + ": not a number of threads from 1 to 256", "");
    if (s.decode && s.test) return usageError("-d and -t exclude each other", "");
    if (!tags::checkOptions(s, &error)) return usageError(error, "");
    // The demo clip counts as an input: "-demo -o x.ape" is accepted, while adding a file to it
    // makes two inputs for one output.
    if (!s.output.empty() && s.inputs.size() + (s.demo ? 1 : 0) > 1) {
        std::fprintf(stderr, "zu_demo: -o names one output, but %zu inputs were given\n",
                     s.inputs.size() + (s.demo ? 1 : 0));
        return 1;
    }
    // -save-defaults on its own is a complete request and needs no input.
    if (s.inputs.empty() && !s.demo && !s.save_defaults) {
        printUsage(stderr);
        std::fprintf(stderr, "zu_demo: no input file (-demo encodes a built-in clip)\n");
        return 1;
    }
    return -1;
}

// Writes the plug-in's current option values to the setup file, so parse must have run first.
// Returns true also when there was nothing to save, and false only when the file could not be
// written.
bool CommandLine::saveSetup() {
    if (!s_->save_defaults || plugin_options_ == nullptr) return true;
    zuBool own_dir = ZU_TRUE;
    zuCreateApplicationDir(&own_dir, nullptr);
    zuSetSetup("zu_demo.setup");
    // The path is copied into a string before the setup name is reset on the next line; if the
    // library gives none, the one found by parse is used.
    const std::string path = zu_setup_file != nullptr ? zu_setup_file : setup_path_;
    zuSetSetup(nullptr);
    // Only the plug-in's set is written, so song information and the host's own options never
    // reach the file.
    if (path.empty() || !zuWriteSetup(path.c_str(), plugin_options_)) {
        std::fprintf(stderr, "zu_demo: %s: cannot save the defaults\n", host::shown(path).c_str());
        return false;
    }
    if (!s_->quiet) {
        std::string what;
        // Collects the flags with their values for the message, for example "-level 2".
        for (int i = 0; i < num_plugin_; ++i) {
            zuOption o = zuGetOptionList(plugin_options_)[i];
            char value[kText];
            if (o.flag != nullptr && zuGetOptionValueString(&o, value, sizeof value))
                what += (what.empty() ? "" : ", ") + std::string(o.flag) + " " + value;
        }
        std::fprintf(stderr, "zu_demo: %s kept as your default in %s\n", what.c_str(), host::shown(path).c_str());
    }
    return true;
}

// The literals here are troff source already, with their hyphens escaped by hand; text that comes
// from the tables goes through roff. They are also printf formats, so a percent sign in them would
// have to be doubled.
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
        // An option without a flag or a description has nothing to show and is left out.
        if (o.flag == nullptr || o.desc == nullptr) continue;
        std::printf(".TP\n\\fB%s\\fR", roff(o.flag).c_str());
        if (o.subflag != nullptr) std::printf(", \\fB%s\\fR", roff(o.subflag).c_str());
        // Booleans take no value, so they get no placeholder.
        if (!isBoolean(o)) std::printf(" \\fI%s\\fR", roff(key(o)).c_str());
        // Defaults are listed for the plug-in's options only; for the host's booleans they would
        // add "(default False)" to each line.
        std::printf("\n%s%s\n", roff(o.desc).c_str(),
                    i < static_cast<size_t>(num_plugin_) ? roff(choices(o.def_value)).c_str() : "");
    }
    std::printf(".SH ENVIRONMENT\n.TP\n.B ZU_MONKEY_THREADS\nthe number of threads the plug-in encodes on, and "
                "\\fB\\-d\\fR and \\fB\\-t\\fR decode on (set by \\fB\\-threads\\fR; default up to 4, never more "
                "than the CPUs online)\n.TP\n.B TMPDIR\nwhere \\fB\\-demo\\fR makes its folder and where a file for standard "
                "output (\\fB\\-o \\-\\fR) is made before it is copied out (default /tmp)\n.TP\n.B HOME\nholds the application folder\n");
    std::printf(".SH FILES\n.TP\n.I ~/.zu_demo_dir/zu_demo.setup\nyour default compression level, written only by "
                "\\fB\\-save\\-defaults\\fR (for example \\fBzu_demo \\-level 2 \\-save\\-defaults\\fR); "
                "without it the built\\-in default, level 3, applies. A \\fB\\-level\\fR given on the command line "
                "applies to that run only; \\fB\\-d\\fR and \\fB\\-t\\fR never touch the file.\n");
    std::printf(".SH EXIT STATUS\n0 when every file was written (and verified, decoded or tested), 1 otherwise, "
                "also for a usage error.\n");
    // Between .nf and .fi troff keeps the line breaks, so each command stays on its own line.
    std::printf(".SH EXAMPLES\n.nf\nzu_demo \\-verify song.wav\nzu_demo \\-level 4 \\-title \"A song\" "
                "\\-o out.ape in.flac\nzu_demo \\-\\-output\\-dir ~/ape \\-q *.wav\n"
                "ffmpeg \\-i in.mkv \\-f wav \\- | zu_demo \\-o out.ape \\-\nzu_demo \\-o \\- song.wav > song.ape\n"
                "zu_demo \\-level 2 \\-save\\-defaults\nzu_demo \\-t song.ape\nzu_demo \\-d song.ape\n.fi\n");
    std::fflush(stdout);
}

}  // namespace cli
