// monkey_output.h: the output file of one encoding, written aside and given the user's name only
// at the end, so that an existing file stays whole until its replacement is complete. Private to
// the plug-in.
#ifndef ZU_MONKEY_OUTPUT_H
#define ZU_MONKEY_OUTPUT_H

#include <sys/stat.h>

#include <string>

namespace zu_detail {

// The new file is created unnamed in the target's folder (O_TMPFILE), so that a process killed
// at any point leaves nothing behind; where the file system cannot do that, under a hidden
// temporary name in the same folder. The encoder and the tag writer reach it through path().
class StagedOutput {
public:
    StagedOutput() = default;
    ~StagedOutput() { discard(); }
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    // Readies a new file for the UTF-8 name target (symbolic links followed: the file they lead
    // to is the one replaced; an open file reached through /proc/self/fd is written in place,
    // as it has no name to replace). False, with the reason in *why, when the target is not a regular
    // file (a FIFO, a device, a folder) or the folder takes no new file; nothing is then created.
    bool create(const char *target, std::string *why);

    // The name the new file is written and reopened under while it is being made.
    const std::string &path() const { return path_; }

    // Gives the new file the target's name. A complete file replaces whatever is there; an
    // incomplete one (a failure kept what it could) takes the name only where no file is, so
    // that it never replaces a whole one. False, with the reason in *why, when the file did not
    // take the name (*kept_old tells whether an existing file stayed); the new file is then gone.
    bool commit(bool complete, std::string *why, bool *kept_old);

    // Drops the new file; the target is left as it was.
    void discard();

private:
    bool createUnnamed(std::string *why);
    bool createNamed(std::string *why);
    void applyOldOwnership(int fd) const;

    std::string target_;  // the file that is replaced (links resolved)
    std::string folder_;  // its folder, "." for a bare name
    std::string path_;    // /proc/self/fd/N of the unnamed file, or the temporary name
    std::string spare_;   // the unnamed file's temporary name on its way to the target's
    int fd_ = -1;         // the unnamed file (kept open until commit), or -1
    bool named_ = false;  // path_ is a temporary name in folder_
    bool in_place_ = false;  // path_ is the target itself (an open file reached through /proc)
    bool existed_ = false;
    struct stat old_ = {};
};

}  // namespace zu_detail

#endif  // ZU_MONKEY_OUTPUT_H
