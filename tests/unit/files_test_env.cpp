// The temporary environment of the file and directory tests (see files_test_env.h).
#include "files_test_env.h"

#include <dirent.h>

#include <algorithm>
#include <stdexcept>

namespace filestest {

std::vector<std::string> listDir(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

FilesEnv::FilesEnv() : oldCwd_(cwdNow()) {
    umask(022);
    if (const char *h = std::getenv("HOME")) { hadHome_ = true; oldHome_ = h; }
    if (const char *t = std::getenv("TMPDIR")) { hadTmp_ = true; oldTmp_ = t; }
    if (chdir(tree_.path().c_str()) != 0) throw std::runtime_error("chdir into the test tree failed");
    const std::string real = cwdNow();  // the spelling getcwd gives (no symbolic links)
    home = real + "/home";
    tmp = real + "/tmp";
    work = real + "/work";
    for (const std::string *d : {&home, &tmp, &work}) {
        if (mkdir(d->c_str(), 0755) != 0) throw std::runtime_error("mkdir in the test tree failed");
    }
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    if (chdir(work.c_str()) != 0) throw std::runtime_error("chdir into the test tree failed");
}

FilesEnv::~FilesEnv() {
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) {
        // nothing sensible to do in a destructor; the tree is removed anyway
    }
    if (hadHome_) setenv("HOME", oldHome_.c_str(), 1); else unsetenv("HOME");
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace filestest
