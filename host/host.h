// host.h: the pieces of the host program: the plug-in module it loads, the audio it reads, the
// built-in clip, the output files it stages, and the codec decoder it verifies, decodes and tests
// with. main.cpp ties them together.
#ifndef ZU_HOST_H
#define ZU_HOST_H

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zuOutputPlugin.h"

namespace host {

// The host's own plug-in system version, and the oldest record layout it reads.
constexpr int kHostSystemVersion = 1007;
constexpr int kOldestReadableVersion = 1003;

struct LoadedModule {
    void *handle = nullptr;
    zuOutputPluginRec *rec = nullptr;
};
// The module the program loads when -module names none: found relative to the program itself (as
// installed, then as built), else `fallback`, a name for the run path and the system's search.
std::string defaultModulePath(const std::string &fallback);
// dlopen(path), the version decision, the record. On failure returns false with *error set.
bool loadModule(const std::string &path, LoadedModule *module, std::string *error);

// A source of interleaved samples in the layout the plug-in takes for `bits`:
// 16 -> int16, 24 -> int32 words holding 24-bit values, 32 -> int32, 33 -> double.
class Source {
public:
    virtual ~Source() = default;
    int bits = 16;
    int channels = 2;
    int rate = 44100;
    long long frames = 0;           // frames the file holds
    long long declared_frames = -1; // frames its header declares (-1: not known)
    bool double_input = false;      // 64-bit float samples (stored as 32-bit float)
    bool seekable = true;           // can be read again (not a pipe)
    std::string lossy;              // the lossy coding of the input ("Ogg Vorbis", "MP3"...), or empty
    // Song information found in the input (empty when none).
    std::string title, artist, album, genre, year, copyright, comment, track;
    // Reads up to `frames` frames into buf (sized by the caller: frames * channels * width()).
    // Returns the frames read, 0 at the end, -1 on a read error (with *error set).
    virtual long read(char *buf, long frames, std::string *error) = 0;
    // Back to the first frame; false when that is impossible.
    virtual bool rewind() = 0;
    size_t width() const { return bits == 16 ? 2 : bits == 33 ? 8 : 4; }
};

// Opens an audio file through libsndfile. On failure returns null with *error set to the cause.
Source *openSoundFile(const std::string &path, std::string *error);
// The built-in clip: a few seconds of a small tune, 16-bit stereo at 44100 Hz.
Source *openDefaultClip();

// A name as it is shown in messages: control characters and bytes that are not UTF-8 written as
// escapes, so that every message stays one readable line.
std::string shown(const std::string &name);

// Writes all n bytes to fd (retrying after signals); false with errno set on failure.
bool writeAll(int fd, const void *data, size_t n);

// An output file made without a name in its folder (O_TMPFILE), reached by its descriptor's name
// under /proc, and linked into place only when complete: nothing of it is visible, and nothing
// is left after a failure or even a SIGKILL. Where the file system has no unnamed files it is
// written under a temporary name in the folder instead (removed on failure and on SIGINT,
// SIGTERM and SIGHUP). The output "-" is standard output: the file is made in the temporary
// folder and copied out when complete.
class StagedFile {
public:
    ~StagedFile();
    // Opens the folder and creates the file. False with *error set on failure.
    bool create(const std::string &output, bool replace, std::string *error);
    // Leaves the unnamed file for one under a temporary name (for a writer that cannot open the
    // file through its descriptor's name). False with *error set on failure.
    bool createNamed(std::string *error);
    // A short path by which other code can open the file being written.
    const std::string &path() const { return path_; }
    int fd() const { return fd_; }
    bool unnamed() const { return unnamed_; }
    bool toStdout() const { return to_stdout_; }
    long long size() const;
    // The finished file takes these permission bits and times (an input's).
    void keepTimesAndMode(const struct stat &from);
    // Gives the file its final name (or copies it to standard output). False with *error set
    // (the file is then removed).
    bool commit(std::string *error);
    void discard();

private:
    bool copyOut(std::string *error);
    int dir_ = -1, fd_ = -1;
    std::string base_, tmp_, path_, dir_path_;
    bool replace_ = false, unnamed_ = false, to_stdout_ = false, keep_ = false;
    struct stat kept_ {};
};

// Progress on the terminal: percent, the ratio so far and the elapsed time, on one line that is
// rewritten and cleared at the end. Does nothing when standard error is not a terminal or when off.
class Progress {
public:
    Progress(const std::string &name, bool on);
    ~Progress() { end(); }
    void update(const char *what, long long done, long long total, double ratio);
    bool on() const { return on_; }
    void end();

private:
    std::string name_;
    bool on_;
    bool shown_ = false;
    int last_ = -1;
    double start_;
};

// Decodes the .ape file with the codec library's decoder and compares it with the source from
// its first frame. Returns true when every sample is equal; *report tells the result.
bool verifyFile(const std::string &ape_path, Source *source, Progress *progress, std::string *report);

// `zu_demo -d`: decodes an .ape file into a WAV file; `zu_demo -t`: decodes it, checking every
// frame CRC and the stored MD5. Both print one line per file and return false on failure. They
// decode on the threads ZU_MONKEY_THREADS names (by default up to 4); "-" as the input is
// standard input, as the output standard output.
bool decodeFile(const std::string &input, const std::string &output, bool replace, bool quiet);
bool testFile(const std::string &input, bool quiet);

// The wide name the codec library opens, from a UTF-8 (or any byte) name.
std::wstring wideName(const std::string &path);

}  // namespace host

#endif  // ZU_HOST_H
