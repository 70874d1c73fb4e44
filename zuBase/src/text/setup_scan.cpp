// Splitting one setup line into a name and a value: escapes resolved, comments dropped, blanks
// folded. Works on a string only; reading lines from files is the line reader's job.
#include "zuBase.h"
#include "zuFile.h"
#include "text_scan.h"

namespace {

using zu_detail::text::isBlank;
using zu_detail::text::isTrailByte;
using zu_detail::text::kNone;

constexpr int kNameSize = 128;
constexpr int kValueSize = 8192;

}  // namespace

extern "C" {

int zuSScanNSetup(const char *line, char *name, int namelen, char *value, int valuelen) {
    if (name == nullptr || value == nullptr || namelen < 1 || valuelen < 1) return -1;
    name[0] = '\0';
    value[0] = '\0';
    if (line == nullptr || line[0] == '\0') return -1;

    bool in_value = false;
    int n = 0;  // characters of the current phase, also those beyond its buffer
    int last = 0;  // the last character counted in the value, stored or not
    int prev = kNone;
    int i = 0;
    for (;;) {
        const int c = static_cast<unsigned char>(line[i]);
        if (c == '\0') break;
        const bool trail = isTrailByte(prev, c);
        const bool escaped = prev == '\\' && !trail;

        if (c == '#' && !escaped) {
            while (line[i] != '\0' && line[i] != '\n' && line[i] != '\r') ++i;
            if (in_value || line[i] == '\0') break;
            i = zu_detail::text::pastLineEnd(line, i);
            prev = kNone;
            continue;
        }
        if (c == '\n' || c == '\r') {
            const bool was_none = prev == kNone;
            i = zu_detail::text::pastLineEnd(line, i);
            if (escaped || was_none) {  // a continuation, or nothing before it to end
                prev = kNone;
                continue;
            }
            if (in_value || n > 0) break;
            n = 0;
            prev = kNone;
            continue;
        }
        ++i;
        if (isBlank(c) && !escaped) {
            if (!in_value) {
                if (n > 0) {
                    name[n < namelen - 1 ? n : namelen - 1] = '\0';
                    in_value = true;
                    n = 0;
                }
            } else if (n > 0 && last != ' ') {
                // One space for a run of blanks inside the value, also when a continuation
                // splits the run; none before the value begins.
                if (n < valuelen - 1) value[n] = ' ';
                ++n;
                last = ' ';
            }
            prev = c;
            continue;
        }
        if (c == '\\' && !escaped && !trail) {
            prev = c;
            continue;
        }
        char ch = static_cast<char>(c);
        if (c == '\t') ch = ' ';
        if (in_value && escaped && c == 'n') ch = '\n';
        if (in_value) {
            if (n < valuelen - 1) value[n] = ch;
            last = ch;
        } else if (n < namelen - 1) {
            name[n] = ch;
        }
        ++n;
        prev = (trail || (escaped && c == '\\')) ? kNone : c;
    }

    if (n == 0) return in_value ? 1 : -1;
    if (!in_value) {
        name[n < namelen - 1 ? n : namelen - 1] = '\0';
        return 1;
    }
    int end = n < valuelen - 1 ? n : valuelen - 1;
    int keep = end;
    while (keep > 1 && isBlank(static_cast<unsigned char>(value[keep - 1]))) --keep;
    if (keep < end && value[keep - 1] == '\\') ++keep;  // an escaped backslash keeps one blank
    value[keep] = '\0';
    return 2;
}

int zuSScanSetup(const char *line, char *name, char *value) {
    return zuSScanNSetup(line, name, kNameSize, value, kValueSize);
}

}  // extern "C"
