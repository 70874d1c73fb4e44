// Setup files: naming the global setup file, laying a file's key/value lines over an option set,
// and writing every labelled option so that the reader gives its value back. No command line here.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "option_internal.h"
#include "zuBase.h"
#include "zuFile.h"
#include "zuInternal.h"
#include "zuMemory.h"
#include "zuOption.h"

extern "C" {
char *zu_setup_file = nullptr;
}

namespace {

using zu_detail::kOptionTextSize;
using zu_detail::orNull;

constexpr int kLineSize = 512;
constexpr int kKeySize = 128;
constexpr int kValueSize = 8192;

// The file a reader or writer works on: the global setup file itself for any name that has its
// base name, so a namesake in another directory is never used.
const char *resolveSetupName(const char *filename) {
    return zuIsGlobalSetup(filename) ? zu_setup_file : filename;
}

// The first option, in table order, whose label's key equals key; -1 when none.
int labelEq(zuOptions options, const char *key) {
    if (options->options == nullptr) return -1;
    char optionKeyText[kOptionTextSize];
    for (int j = 0; j < options->num_option; ++j) {
        if (zu_detail::optionKey(&options->options[j], optionKeyText) && std::strcmp(optionKeyText, key) == 0)
            return j;
    }
    return -1;
}

// After a line that filled the buffer: when it stopped before the end of its physical line, the
// rest of that line is dropped, so that its tail is not read as an entry of its own. A line that
// ended exactly at the limit has consumed its line end (or the file's end), which tells the two
// apart; on a stream that cannot seek back the rest is left to the next read.
void dropRestOfCutLine(FILE *fp) {
    if (std::feof(fp)) return;
    if (fseeko(fp, -1, SEEK_CUR) != 0) return;
    const int last = std::fgetc(fp);
    if (last == EOF || last == '\n' || last == '\r') return;
    zuDebug(80, "zuReadSetup", "line longer than %d characters: rest dropped\n", kLineSize - 1);
    int prev = last;
    for (int c = std::fgetc(fp); c != EOF; prev = c, c = std::fgetc(fp)) {
        if (c != '\n' && c != '\r') continue;
        if (c == '\r') {
            const int next = std::fgetc(fp);
            if (next != '\n' && next != EOF) std::ungetc(next, fp);
        }
        if (prev != '\\') return;  // an escaped line end continues the logical line
    }
}

// One character value written so that the reader's line and quote rules cannot swallow the
// lines that follow: a backslash or a quote character gets a backslash before it. A NUL writes
// nothing (the line then holds an empty value and is skipped, as for an unset character).
int writeCharValue(FILE *fp, char c) {
    if (c == '\0') return 0;
    if (c == '\\' || c == '"' || c == '\'') return zu_detail::consolePrintf(fp, "\\%c", c);
    return zu_detail::consolePrintf(fp, "%c", c);
}

// The value of one option as the setup file holds it. False on a write error.
bool writeValue(FILE *fp, const zuOption *option) {
    const void *var = option->value;
    if (var == nullptr) return true;  // nothing to write: the line holds the key alone
    int n = 0;
    switch (zu_detail::baseType(option->type)) {
    case ZU_TYPE_BOOLEAN:
        n = zu_detail::consolePuts(fp, *static_cast<const zuBool *>(var) == ZU_TRUE ? "True" : "False");
        break;
    case ZU_TYPE_STRING:
    case ZU_TYPE_STRING_A: {
        const char *text = zu_detail::baseType(option->type) == ZU_TYPE_STRING ? *static_cast<char *const *>(var)
                                                                                    : static_cast<const char *>(var);
        if (text == nullptr || text[0] == '\0') {
            n = zu_detail::consolePuts(fp, "  ");
        } else if (std::strchr(text, '\r') != nullptr) {
            // A carriage return would end the entry and turn the rest of the text into a line of
            // its own (another option's entry, even); no escape reads back as one, so it goes.
            std::string kept;
            for (const char *p = text; *p != '\0'; ++p)
                if (*p != '\r') kept += *p;
            n = zuFPutLine(kept.c_str(), fp);
        } else {
            n = zuFPutLine(text, fp);
        }
        break;
    }
    case ZU_TYPE_INT:
        n = zu_detail::consolePrintf(fp, "%d", *static_cast<const int *>(var));
        break;
    case ZU_TYPE_SHORT:
        n = zu_detail::consolePrintf(fp, "%d", *static_cast<const short *>(var));
        break;
    case ZU_TYPE_LONG:
    case ZU_TYPE_LONG_ALIAS:
        n = zu_detail::consolePrintf(fp, "%ld", *static_cast<const long *>(var));
        break;
    case ZU_TYPE_FLOAT:
        n = zu_detail::consolePrintf(fp, "%f", static_cast<double>(*static_cast<const float *>(var)));
        break;
    case ZU_TYPE_DOUBLE:
        n = zu_detail::consolePrintf(fp, "%f", *static_cast<const double *>(var));
        break;
    case ZU_TYPE_CHAR:
        n = writeCharValue(fp, *static_cast<const char *>(var));
        break;
    default:
        break;  // unknown type: the line holds the key alone
    }
    return n >= 0;
}

// The new contents of a setup file go to a fresh file beside it, which replaces the old one only
// once everything is written: a failed write leaves the previous settings in place. Names that
// stand for the standard streams, files that are not regular files (devices, pipes), and files
// this process may not write keep being written in place, as does a file whose directory does not
// take a new file.
class Replacement {
public:
    explicit Replacement(const char *exactname) : target_(exactname) {}
    ~Replacement() { discard(); }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // The stream for the new contents, or NULL when the file is to be written in place.
    FILE *open() {
        const char *base = zuGetBaseName(target_.c_str());
        if (base == nullptr || std::strcmp(base, "-") == 0 || std::strcmp(base, "stdin") == 0 ||
            std::strcmp(base, "stdout") == 0)
            return nullptr;
        mode_t mode = 0666;
        bool keep_mode = false;
        struct stat st;
        if (lstat(target_.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                // The link stays; the file it names is replaced.
                char *real = realpath(target_.c_str(), nullptr);
                if (real == nullptr) return nullptr;
                target_ = real;
                std::free(real);
                if (stat(target_.c_str(), &st) != 0) return nullptr;
            }
            if (!S_ISREG(st.st_mode) || access(target_.c_str(), W_OK) != 0) return nullptr;
            mode = st.st_mode & 07777;
            keep_mode = true;
        } else if (errno != ENOENT) {
            return nullptr;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, ".tmp%ld.%d", static_cast<long>(getpid()), attempt);
            const std::string temp = target_ + suffix;
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return nullptr;
            }
            if (keep_mode) (void)fchmod(fd, mode);
            FILE *fp = fdopen(fd, "w");
            if (fp == nullptr) {
                ::close(fd);
                unlink(temp.c_str());
                return nullptr;
            }
            temp_ = temp;
            return fp;
        }
        return nullptr;
    }
    bool active() const { return !temp_.empty(); }
    // Puts the new file in the place of the old one.
    bool commit() {
        if (!active()) return true;
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
        temp_.clear();
        return true;
    }
    // Removes the new file when it has not replaced the old one.
    void discard() {
        if (!active()) return;
        unlink(temp_.c_str());
        temp_.clear();
    }

private:
    std::string target_;
    std::string temp_;
};

}  // namespace

namespace zu_detail {

bool readSetupFile(const char *filename, zuOptions options) {
    char *exactname = xzuGetExactName(filename);
    FILE *fp = exactname != nullptr ? zuOpenFile(exactname, "r") : nullptr;
    if (fp == nullptr) {
        zuDebug(80, "zuReadSetup", "can't open %s\n", orNull(exactname));
        _xzuFree(exactname);
        return false;
    }
    char line[kLineSize];
    char key[kKeySize];
    std::vector<char> value(kValueSize);
    for (int len = zuFGetNLine(line, kLineSize, fp); len >= 0; len = zuFGetNLine(line, kLineSize, fp)) {
        if (len == kLineSize - 1) dropRestOfCutLine(fp);
        zuSScanSetup(line, key, value.data());
        zuDebug(100, "zuReadSetup", "name = %s, value = %s\n", key, value.data());
        if (value[0] == '\0') continue;
        const int j = labelEq(options, key);
        if (j < 0) continue;
        zuDebug(100, "zuReadSetup", "j = %d\n", j);
        if (options->changes != nullptr && options->changes[j]) {
            zuDebug(80, "zuReadSetup", "%s: already updated\n", key);
            continue;
        }
        zuDebug(100, "zuReadSetup", "call zuConvertOptionValue\n");
        convertOptionValue(&options->options[j], value.data(), ZU_FALSE);
    }
    zuCloseFile(fp);
    _xzuFree(exactname);
    return true;
}

}  // namespace zu_detail

extern "C" {

void zuSetSetup(const char *filename) {
    _xzuFree(zu_setup_file);
    zu_setup_file = nullptr;
    if (filename == nullptr || filename[0] == '\0') return;
    zuDebug(20, "zuSetSetup", "filename = %s\n", filename);
    const char *basename = zuGetBaseName(filename);
    if (zuIsExactName(filename) || basename == nullptr) {
        zu_setup_file = xzuStrClone(filename);
    } else {
        const char *appdir = zuGetApplicationDir(nullptr);
        if (appdir == nullptr) appdir = "";
        const int size = static_cast<int>(std::strlen(appdir) + 1 + std::strlen(basename) + 1);
        zu_setup_file = xzuMalloc(size);
        if (zu_setup_file != nullptr) std::snprintf(zu_setup_file, static_cast<size_t>(size), "%s%c%s", appdir, '/', basename);
        zuDebug(100, "zuSetSetup", "size = %d, appdir = %s, basename = %s\n", size, appdir, basename);
    }
    zuDebug(80, "zuSetSetup", "zu_setup_file = %s\n", orNull(zu_setup_file));
}

zuBool zuIsGlobalSetup(const char *filename) {
    if (zu_setup_file == nullptr) return ZU_FALSE;
    const char *global = zuGetBaseName(zu_setup_file);
    const char *given = zuGetBaseName(filename);
    if (global == nullptr || given == nullptr) return ZU_FALSE;
    return std::strcmp(global, given) == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool zuReadSetup(const char *filename, zuOptions options) {
    if (filename == nullptr || filename[0] == '\0' || options == nullptr) return ZU_FALSE;
    zuDebug(80, "zuReadSetup", "filename = %s\n", filename);
    filename = resolveSetupName(filename);
    zuDebug(80, "zuReadSetup", "filename = %s, zu_setup_file = %s\n", filename, orNull(zu_setup_file));
    return zu_detail::readSetupFile(filename, options) ? ZU_TRUE : ZU_FALSE;
}

zuBool zuWriteSetup(const char *filename, zuOptions options) {
    if (filename == nullptr || filename[0] == '\0' || options == nullptr) return ZU_FALSE;
    filename = resolveSetupName(filename);
    char *exactname = xzuGetExactName(filename);
    if (exactname == nullptr) return ZU_FALSE;
    zuDebug(40, "zuWriteSetup", "exactname = %s\n", exactname);
    Replacement replacement(exactname);
    FILE *fp = replacement.open();
    if (fp == nullptr) fp = zuOpenFile(exactname, "w");
    if (fp == nullptr) {
        zuMessage("Can't open setup file: %s\n", exactname);
        _xzuFree(exactname);
        return ZU_FALSE;
    }
    bool ok = true;
    char key[kOptionTextSize];
    for (int i = 0; options->options != nullptr && i < options->num_option; ++i) {
        const zuOption *option = &options->options[i];
        if (!zu_detail::optionKey(option, key)) continue;
        ok = zu_detail::consolePrintf(fp, "%s ", key) >= 0 && ok;
        ok = writeValue(fp, option) && ok;
        ok = zu_detail::consolePuts(fp, "\n") >= 0 && ok;
    }
    const bool realFile = fp != stdout && fp != stderr;
    if (realFile && std::fflush(fp) != 0) ok = false;
    if (realFile && std::ferror(fp)) ok = false;
    if (zuCloseFile(fp) != 0) ok = false;
    if (ok && replacement.active() && !replacement.commit()) ok = false;
    if (!ok) {
        replacement.discard();
        zuDebug(1, "zuWriteSetup", "write failed: %s\n", exactname);
        _xzuFree(exactname);
        return ZU_FALSE;
    }
    zuDebug(40, "zuWriteSetup", "done\n");
    _xzuFree(exactname);
    return ZU_TRUE;
}

zuBool zuWriteGlobalSetup(void) { return zuWriteSetup(zu_setup_file, zu_options); }

}  // extern "C"
