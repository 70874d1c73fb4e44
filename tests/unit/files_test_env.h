// A temporary tree standing in for the user's environment in the file, directory and
// application-directory tests: HOME, TMPDIR and the working directory all point into it.
// The directory buffers of the module are filled once per process: CTest runs each test case
// in a process of its own, so every case sees the environment its own FilesEnv set up.
#ifndef ZU_FILES_TEST_ENV_H
#define ZU_FILES_TEST_ENV_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zu_test_support.h"

namespace filestest {

inline std::string cwdNow() {
    std::vector<char> buf(1 << 16);
    return getcwd(buf.data(), buf.size()) != nullptr ? std::string(buf.data()) : std::string();
}

inline bool isDir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

inline unsigned permissions(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
}

// Every name in dir, sorted, "." and ".." left out.
std::vector<std::string> listDir(const std::string &dir);

class FilesEnv {
public:
    FilesEnv();
    ~FilesEnv();
    FilesEnv(const FilesEnv &) = delete;
    FilesEnv &operator=(const FilesEnv &) = delete;
    const std::string &root() const { return tree_.path(); }  // as getcwd spells it
    std::string home;  // root/home, HOME
    std::string tmp;   // root/tmp, TMPDIR
    std::string work;  // root/work, the working directory
private:
    zutest::TempDir tree_;
    std::string oldCwd_;
    std::string oldHome_, oldTmp_;
    bool hadHome_ = false, hadTmp_ = false;
};

}  // namespace filestest

#endif  // ZU_FILES_TEST_ENV_H
