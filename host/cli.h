// cli.h: the host's command line: its options joined with the plug-in's, the setup file that keeps
// the plug-in's options between runs, the help (the library's, on standard output), the manual
// page and the errors a shell user reads.
#ifndef ZU_HOST_CLI_H
#define ZU_HOST_CLI_H

#include <string>
#include <vector>

#include "zuOption.h"

namespace cli {

struct Settings {
    // Texts as the user typed them, whatever their length or characters.
    std::string output, title, artist, album, genre, year, copyright, comment, track, module_path, threads;
    std::vector<std::string> inputs;
    zuBool force = ZU_FALSE, verify = ZU_FALSE, quiet = ZU_FALSE, help = ZU_FALSE, manual = ZU_FALSE;
    zuBool decode = ZU_FALSE, test = ZU_FALSE, demo = ZU_FALSE, keep = ZU_FALSE;
    zuBool float32 = ZU_FALSE, truncated = ZU_FALSE;
    std::string output_dir;
    zuBool version = ZU_FALSE, delete_input = ZU_FALSE, save_defaults = ZU_FALSE;
    // The plug-in's options in effect, as the summary line shows them: "level 2" when given on
    // the command line, "level 2 (your default)" from the setup file, "level 3 (default)".
    std::string plugin_summary;
    // Tag items of the host (tags.cpp): each -tag, -tag-from-file and -remove-tag as typed.
    std::vector<std::string> tags, tag_files, remove_tags;
    std::string picture;
    zuBool replay_gain = ZU_FALSE, list_tags = ZU_FALSE;
};

// The value of a host option given before the options are parsed (the module to load, the
// thread count), in any of its forms: "-name V", "--name V", "--name=V"; options end at "--".
// Empty when not given.
std::string earlyValue(int argc, char **argv, const char *flag);
// A track text: "3" or "3/12" (the track, and the total when given; 0 when not). False for
// anything else.
bool parseTrack(const std::string &text, long *track, long *total);
// True when "-name" or "--name" stands among the options.
bool earlyFlag(int argc, char **argv, const char *flag);

// True for the text of a thread count -threads takes (1 to 256).
bool isThreadCount(const std::string &text);

class CommandLine {
public:
    CommandLine(Settings *settings, zuOptions plugin_options);
    // Reads the setup file and the command line into the settings. Returns -1 to go on, else the
    // exit status (help and manual printed: 0; a usage error reported: 1).
    int parse(int argc, char **argv);
    // With -save-defaults, writes the plug-in's options into the setup file as the user's
    // defaults; otherwise nothing is written. False when the file could not be written.
    bool saveSetup();

private:
    struct Entry {
        zuOption option;
        std::string *text;  // where the raw value of a host text option goes, or null
        std::vector<std::string> *list = nullptr;  // where each value of a repeatable option goes
    };
    void printManual() const;
    void printUsage(FILE *to) const;
    int usageError(const std::string &message, const std::string &hint) const;

    Settings *s_;
    zuOptions plugin_options_;
    int num_plugin_ = 0;
    std::vector<Entry> entries_;
    std::vector<zuOption> table_;
    std::vector<std::string> plugin_defaults_;
    std::string setup_path_;
    std::vector<std::string> descriptions_;  // the plug-in options' descriptions with their defaults
    zuOptions options_ = nullptr;
    std::vector<std::string> lib_args_;  // the options as the library reads them (no files)
    std::vector<char *> lib_argv_;
};

}  // namespace cli

#endif  // ZU_HOST_CLI_H
