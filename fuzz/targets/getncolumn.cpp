// Fuzz target: _zuGetNColumn on strings and streams with assorted buffer sizes, field indexes and
// delimiter sets, and the iteration over a string's fields. Aborts on a violated bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zuFile.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const char *const kDelims[] = {nullptr, ",", ";: ", "\"", "\\", "#\n", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int bufsize = 2 + data[0] % 64;
    const int col = data[1] % 8;
    const char *delim = kDelims[data[2] % (sizeof kDelims / sizeof kDelims[0])];
    std::vector<char> text(reinterpret_cast<const char *>(data) + 3, reinterpret_cast<const char *>(data) + size);
    const size_t raw_len = text.size();
    text.push_back('\0');
    const int len = static_cast<int>(std::strlen(text.data()));
    char *buf = new char[static_cast<size_t>(bufsize)];

    int offset = -1;
    const int n = _zuGetNColumn(buf, bufsize, col, &offset, delim, text.data(), nullptr);
    check(n == -1 || n > col);
    check(std::strlen(buf) < static_cast<size_t>(bufsize));
    if (n == -1) check(buf[0] == '\0');
    if (n > 0 && offset != -1) check(offset >= 0 && offset <= len);

    // Walking the fields always moves forward and ends.
    for (int csv = 0; csv < 2; ++csv) {
        int steps = 0;
        for (const char *p = text.data(); p != nullptr;) {
            const char *next = csv ? zuSGetNextCSVNColumn(buf, bufsize, p) : zuSGetNextNColumn(buf, bufsize, p);
            if (next == nullptr) break;
            check(next > p && next <= text.data() + len);
            check(std::strlen(buf) < static_cast<size_t>(bufsize));
            p = next;
            check(++steps <= len + 1);
        }
    }

    // The stream form consumes one logical line per call and ends.
    FILE *fp = std::tmpfile();
    check(fp != nullptr);
    if (raw_len > 0) check(std::fwrite(text.data(), 1, raw_len, fp) == raw_len);
    std::rewind(fp);
    size_t calls = 0;
    while (_zuGetNColumn(buf, bufsize, 0, nullptr, delim, nullptr, fp) != -1) {
        check(std::strlen(buf) < static_cast<size_t>(bufsize));
        check(++calls <= raw_len + 1);
    }
    std::fclose(fp);
    delete[] buf;
    return 0;
}
