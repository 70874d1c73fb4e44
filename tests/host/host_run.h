// Running the host program from a test: a shell line in the test's folder, with the folder's own
// home (the user's setup file stays private), $ZU the program and $ERR where the line sends the
// standard error it wants kept apart.
#ifndef ZU_TEST_HOST_RUN_H
#define ZU_TEST_HOST_RUN_H

#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "plugin_harness.h"
#include "zu_test_support.h"

struct HostRun {
    int status;
    std::string out, err;
};

inline HostRun runInFolder(const zutest::TempDir &dir, const std::string &line) {
    using zuplug::shellQuote;
    mkdir(dir.file("home").c_str(), 0700);
    const std::string err_path = dir.file(".stderr");
    HostRun r;
    r.status = zuplug::runCommand("cd " + shellQuote(dir.path()) + " && export HOME=" + shellQuote(dir.file("home")) +
                                      " ZU=" + shellQuote(ZU_HOST_PATH) + " ERR=" + shellQuote(err_path) + " && " + line,
                                  &r.out);
    r.err = zutest::readFile(err_path);
    unlink(err_path.c_str());
    return r;
}

// `prefix zu_demo args suffix`, the program's standard error kept apart.
inline HostRun runHost(const zutest::TempDir &dir, const std::string &args, const std::string &prefix = "",
                       const std::string &suffix = "") {
    return runInFolder(dir, prefix + "\"$ZU\" " + args + " 2>\"$ERR\"" + suffix);
}

#endif
