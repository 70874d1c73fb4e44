// Fuzz target: zuFGetNLine, zuFGetNString and zuSGetNString over arbitrary bytes with a buffer
// of 1 to 64 or 512 bytes. Checks bounds, termination and progress; aborts on a violation.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int bufsize = (data[0] & 0x80) ? 512 : 1 + data[0] % 64;
    std::vector<char> text(reinterpret_cast<const char *>(data) + 1, reinterpret_cast<const char *>(data) + size);
    const size_t len = text.size();
    char *buf = new char[static_cast<size_t>(bufsize)];  // exact size: any overrun is caught

    // Each call consumes at least one byte or reports the end, so len + 2 calls always suffice.
    FILE *fp = std::tmpfile();
    check(fp != nullptr);
    if (len > 0) check(std::fwrite(text.data(), 1, len, fp) == len);
    std::rewind(fp);
    size_t calls = 0;
    for (;;) {
        const int n = zuFGetNLine(buf, bufsize, fp);
        check(n >= -1 && n < bufsize);
        check(buf[n < 0 ? 0 : n] == '\0');
        if (n == -1) break;
        check(++calls <= len + 2);
    }
    std::rewind(fp);
    calls = 0;
    while (char *line = zuFGetNString(buf, bufsize, fp)) {
        check(line == buf && std::strlen(buf) < static_cast<size_t>(bufsize));
        check(++calls <= len + 2);
    }
    std::fclose(fp);

    text.push_back('\0');
    const char *end = text.data() + std::strlen(text.data());
    calls = 0;
    for (const char *p = text.data(); p != nullptr;) {
        const char *next = zuSGetNString(buf, bufsize, p);
        if (next == nullptr) break;
        check(next > p && next <= end && std::strlen(buf) < static_cast<size_t>(bufsize));
        p = next;
        check(++calls <= len + 2);
    }
    delete[] buf;
    return 0;
}
