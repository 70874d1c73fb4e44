/*
 * Writes small shell scripts that stand in for real programs and reads back the arguments they
 * were started with. The constructor publishes the record directory in the environment, where a
 * script looks it up when it runs. Each run leaves one file there, and the file's bytes are split
 * back into an argument list. The variable is process-wide, so two live Stand objects would share
 * one directory.
 */
#include "shell_test_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace shelltest {

Stand::Stand() { setenv("ZU_RECORD_DIR", records_.path().c_str(), 1); }

Stand::~Stand() { unsetenv("ZU_RECORD_DIR"); }

std::string Stand::install(const std::string &dir, const std::string &name, const std::string &status_var,
                           bool remote_option) const {
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    // The script expands the variable when it runs, so a test can change the exit status after
    // installing. FOO gives ${FOO:-0}, which is 0 for an empty FOO too.
    std::string status = status_var.empty() ? "0" : "${" + status_var + ":-0}";
    // The record is written under a .part name and then renamed, so runs() never reads half a
    // record. Time stamp and process id keep the file names of separate runs apart.
    std::string script =
        "#!/bin/sh\n"
        "out=\"$ZU_RECORD_DIR/" + name + ".$(date +%s%N).$$\"\n"
        "printf '%s\\0' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
    if (remote_option)
        script += "[ \"$1\" = -remote ] && exit " + status + "\nexit 0\n";
    else
        script += "exit " + status + "\n";
    zutest::writeFile(path, script);
    chmod(path.c_str(), 0755);
    return path;
}

std::vector<Args> Stand::runs(const std::string &name) const {
    std::vector<std::string> files;
    if (DIR *d = opendir(records_.path().c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string f = e->d_name;
            if (f.rfind(name + ".", 0) == 0 && f.find(".part") == std::string::npos) files.push_back(f);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());  // the nanosecond stamps have the same width
    std::vector<Args> out;
    for (const std::string &f : files) {
        const std::string bytes = zutest::readFile(records_.file(f));
        Args args;
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') {
                // A NUL ends an argument rather than separating two, so empty arguments survive:
                // the bytes a, NUL, NUL give "a" and "".
                args.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        out.push_back(args);
    }
    return out;
}

std::vector<Args> Stand::waitRuns(const std::string &name, size_t n) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (runs(name).size() < n && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return runs(name);
}

bool Stand::pwnedExists() const { return access(pwned().c_str(), F_OK) == 0; }

// p is pasted in unquoted, so it must be a path without blanks or shell characters; otherwise a
// leaked name would not create the file that pwnedExists() looks for.
std::vector<std::string> hostileNames(const std::string &p) {
    return {
        "plain.wav",
        "with blank.wav",
        "it's.wav",
        "'",
        "''''",
        "x;touch " + p + ";y.wav",
        "$(touch " + p + ").wav",
        "`touch " + p + "`.wav",
        "a'$(touch " + p + ")'b",
        "'; touch " + p + "; echo '",
        "\"; touch " + p + "; echo \"",
        "line1\ntouch " + p + "\nline3.wav",
        "tab\there & | > < * ? ~ ! # {a,b} [x]",
        "back\\slash\\'\\\\n.wav",
        "100%F %s %% %C.wav",
        "$HOME ${PATH} $1 $@.wav",
        "\xff\xfe\x80 not utf-8 \xc3(.wav",
        "-n",
    };
}

}  // namespace shelltest
