// Fuzz target: zuSScanNSetup with name and value buffers of 1 to 64 bytes, and zuSScanSetup.
// Checks the result codes, termination and bounds; aborts on a violation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zuFile.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void scan(const char *line, int namelen, int valuelen) {
    char *name = new char[static_cast<size_t>(namelen)];
    char *value = new char[static_cast<size_t>(valuelen)];
    const int r = zuSScanNSetup(line, name, namelen, value, valuelen);
    check(r == -1 || r == 1 || r == 2);
    check(std::strlen(name) < static_cast<size_t>(namelen) && std::strlen(value) < static_cast<size_t>(valuelen));
    if (r == -1) check(name[0] == '\0' && value[0] == '\0');
    if (r == 1) check(value[0] == '\0');
    delete[] name;
    delete[] value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    std::vector<char> text(reinterpret_cast<const char *>(data) + 2, reinterpret_cast<const char *>(data) + size);
    text.push_back('\0');
    scan(text.data(), 1 + data[0] % 64, 1 + data[1] % 64);
    std::vector<char> name(128), value(8192);
    const int r = zuSScanSetup(text.data(), name.data(), value.data());
    check(r == -1 || r == 1 || r == 2);
    return 0;
}
