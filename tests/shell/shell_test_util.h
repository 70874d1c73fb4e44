// Stand-in programs for the tests that hand file names and URLs to the real shell: each one
// records its arguments (NUL-separated, so newlines survive) into a file of its own under the
// record directory, so a test sees exactly what arrived and how often the program ran.
#ifndef ZU_SHELL_TEST_UTIL_H
#define ZU_SHELL_TEST_UTIL_H

#include <string>
#include <vector>

#include "zu_test_support.h"

namespace shelltest {

using Args = std::vector<std::string>;

class Stand {
public:
    Stand();  // sets ZU_RECORD_DIR for the programs
    ~Stand();
    // Writes the recording program `name` into dir (made if missing). It exits with the value of
    // the environment variable `status_var` (0 when unset); firefox-like programs (remote_option)
    // exit 0 for their plain form and `status_var` only for "-remote".
    std::string install(const std::string &dir, const std::string &name, const std::string &status_var = "",
                        bool remote_option = false) const;
    // The runs of `name` so far, oldest first.
    std::vector<Args> runs(const std::string &name) const;
    // Waits until `name` ran at least n times (bounded), then a moment more for stragglers; give
    // the count expected, so that a test expecting no run does not wait out the bound.
    std::vector<Args> waitRuns(const std::string &name, size_t n) const;
    // A file that a name leaking into the shell would create.
    std::string pwned() const { return records_.file("pwned"); }
    bool pwnedExists() const;
    const std::string &root() const { return records_.path(); }

private:
    zutest::TempDir records_;
};

// Names and URLs that would change the command if they reached the shell unquoted.
std::vector<std::string> hostileNames(const std::string &pwned);

}  // namespace shelltest

#endif  // ZU_SHELL_TEST_UTIL_H
