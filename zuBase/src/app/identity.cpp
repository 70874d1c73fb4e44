// The application's identity: company, application and version, set from one
// "company/application/version" text. Only fills the three buffers; no directories.
#include <cstring>

#include "zuBase.h"
#include "zuString.h"

namespace {
// Splits the text at its first two slashes and stores the parts in static buffers of up to 191
// bytes plus terminator. The getters return those buffers themselves, so a later
// zuSetApplicationId changes the text behind pointers already handed out. Parts the new text does
// not name keep their earlier values.
constexpr int kIdSize = 192;
}  // namespace

extern "C" {
char zu_company_id[kIdSize];
char zu_application_id[kIdSize];
char zu_version_id[kIdSize];
}  // extern "C"

namespace {

// The bytes [from, to) of text into dest, cut at kIdSize-1.
void copyPart(char (&dest)[kIdSize], const char *from, const char *to) {
    size_t n = static_cast<size_t>(to - from);
    if (n > kIdSize - 1) n = kIdSize - 1;
    std::memcpy(dest, from, n);
    dest[n] = '\0';
}

}  // namespace

extern "C" {

zuBool zuSetApplicationId(const char *id) {
    if (id == nullptr || *id == '\0') return ZU_FALSE;
    zuDebug(50, "zuSetApplicationId", "id = %s\n", id);
    char work[kIdSize];
    // The limit applies to the whole text before it is split, so an overlong one loses its end,
    // which is the version when all three parts are given.
    zuStrCopy(work, kIdSize, id);
    const char *end = work + std::strlen(work);
    const char *p1 = zuStrChr(work, '/');
    // Only two separators are looked for; a third slash stays in the version, so "org/calc/2/1"
    // gives version "2/1".
    const char *p2 = p1 != nullptr ? zuStrChr(p1 + 1, '/') : nullptr;
    if (p1 != nullptr) zuDebug(100, "zuSetApplicationId", "p1 = %s\n", p1);
    if (p2 != nullptr) zuDebug(100, "zuSetApplicationId", "p2 = %s\n", p2);
    const int num_sep = p1 == nullptr ? 0 : (p2 == nullptr ? 1 : 2);
    zuDebug(80, "zuSetApplicationId", "num_sep = %d\n", num_sep);
    switch (num_sep) {
    case 0:
        copyPart(zu_application_id, work, end);
        break;
    case 1:
        // One slash means application and version: "calc/2.1" leaves the company as it was.
        copyPart(zu_version_id, p1 + 1, end);
        copyPart(zu_application_id, work, p1);
        break;
    default:
        copyPart(zu_version_id, p2 + 1, end);
        copyPart(zu_application_id, p1 + 1, p2);
        copyPart(zu_company_id, work, p1);
        break;
    }
    zuDebug(50, "zuSetApplicationId", "company = %s, application = %s, version = %s\n", zu_company_id,
            zu_application_id, zu_version_id);
    // Success depends on the application part alone. "org//2.1" returns ZU_FALSE, yet by then all
    // three buffers have been overwritten.
    return zu_application_id[0] != '\0' ? ZU_TRUE : ZU_FALSE;
}

const char *zuGetCompanyId(void) { return zu_company_id; }
const char *zuGetApplicationId(void) { return zu_application_id; }
const char *zuGetVersionId(void) { return zu_version_id; }

}  // extern "C"
