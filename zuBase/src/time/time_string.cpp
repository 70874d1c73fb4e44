// Time strings: a time in seconds written and read in one of eight notations, and the short names
// of the notations. Conversions from double to an integer type saturate, so no value (huge,
// infinite or not a number) makes one undefined.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zuBase.h"
#include "zuString.h"

namespace {

// The buffer size assumed by the calls that take no size: their callers must supply at least 192
// bytes.
constexpr int kShortSize = 192;
// Flag bits combined with a unit in the low bits: 1 for msec, 2 for sec, 4 for point. For example
// 0x200 | 1 is written "fmsec".
constexpr unsigned kFloored = 0x200;
constexpr unsigned kSeparated = 0x400;

// The range tests come before the cast, since casting a double outside the range of long is
// undefined. They include equality because LONG_MAX may round up when converted to double.
long toLongSaturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    if (v <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    return static_cast<long>(v);
}

int toIntSaturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Guards the switch in zuGetTimeNString, whose default branch relies on just one format being left
// over. A format added here needs a case there too.
bool isKnownFormat(zuTimeFormat f) {
    switch (f) {
    case ZU_TIME_FORMAT_MSEC:
    case ZU_TIME_FORMAT_SEC:
    case ZU_TIME_FORMAT_POINT:
    case ZU_TIME_FORMAT_FLOORED_MSEC:
    case ZU_TIME_FORMAT_FLOORED_SEC:
    case ZU_TIME_FORMAT_SEPARATED_SEC:
    case ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC:
        return true;
    default:
        return false;
    }
}

// The fields of a scanf-style read: "%d" skips white space and reads a signed decimal number
// (clamped to the range of int), "%lf" reads as strtod, ':' matches itself.
bool scanInt(const char *&p, int &out) {
    // Works on a copy, so that p and out stay unchanged when no number is found.
    const char *q = p;
    while (std::isspace(static_cast<unsigned char>(*q))) ++q;
    // A digit must follow the optional sign, so strtoll is sure to consume something and a lone
    // "-" is refused.
    const char *digits = q;
    if (*digits == '+' || *digits == '-') ++digits;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    char *end = nullptr;
    errno = 0;
    // strtoll clamps to the range of long long and the next line to int, so "99999999999" gives
    // 2147483647 on a 32-bit int.
    const long long v = std::strtoll(q, &end, 10);
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    p = end;
    return true;
}

bool scanDouble(const char *&p, double &out) {
    char *end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return false;
    out = v;
    p = end;
    return true;
}

bool scanColon(const char *&p) {
    if (*p != ':') return false;
    ++p;
    return true;
}

// "%d:%d:%lf": the number of fields read.
int scanHms(const char *text, int &h, int &m, double &s) {
    // Fields read before a mismatch stay written: "1:30.5" leaves h = 1 and m = 30 and returns 2,
    // so the caller has to reset them before reading the text another way.
    const char *p = text;
    if (!scanInt(p, h)) return 0;
    if (!scanColon(p) || !scanInt(p, m)) return 1;
    if (!scanColon(p) || !scanDouble(p, s)) return 2;
    return 3;
}

// "%d:%lf".
int scanMs(const char *text, int &m, double &s) {
    const char *p = text;
    if (!scanInt(p, m)) return 0;
    if (!scanColon(p) || !scanDouble(p, s)) return 1;
    return 2;
}

// Splits by floor, so hours carry the sign while minutes and seconds are not negative: -1 becomes
// hours -1, minutes 59, seconds 59, written "-1:59:59" when floored. Reading that back gives -3600
// + 3540 + 59 = -1. Hours stay a double and are printed with "%.0f", so they need no conversion to
// int.
void formatSeparated(double sec, bool floored, char *buf, int bufsize) {
    const double hours = std::floor(sec / 3600.0);
    double s = sec - hours * 3600.0;
    const double minutes = std::floor(s / 60.0);
    s -= minutes * 60.0;
    if (floored) {
        std::snprintf(buf, static_cast<size_t>(bufsize), "%.0f:%02d:%02d", hours, toIntSaturated(minutes),
                      toIntSaturated(zuRound(s)));
        return;
    }
    // A fraction that rounds up to 1000000 would not fit the six digits, so it is carried: s gains
    // one second and micro drops to 0.
    double micro = zuRound(zuFrac(s) * 1000000.0);
    if (micro > 999999.0) {
        s += 1.0;
        micro -= 1000000.0;
    }
    std::snprintf(buf, static_cast<size_t>(bufsize), "%.0f:%02d:%02d.%06d", hours, toIntSaturated(minutes),
                  toIntSaturated(zuFix(s)), toIntSaturated(micro));
}

bool endsWith(const char *text, size_t len, const char *tail) {
    const size_t n = std::strlen(tail);
    // The length test comes first, because len - n would wrap around for a text shorter than the
    // tail.
    return len >= n && std::memcmp(text + len - n, tail, n) == 0;
}

}  // namespace

extern "C" {

// A bad argument or unknown format fails with buf untouched. A text too long for buf is cut to
// bufsize - 1 characters, ends in a zero and still gives ZU_TRUE.
zuBool zuGetTimeNString(double sec, zuTimeFormat time_format, char *buf, int bufsize) {
    if (buf == nullptr || bufsize < 1 || !isKnownFormat(time_format)) return ZU_FALSE;
    const size_t n = static_cast<size_t>(bufsize);
    switch (time_format) {
    case ZU_TIME_FORMAT_MSEC:
        // The input is in seconds, so 1.5 is written "1500.000".
        std::snprintf(buf, n, "%.3f", sec * 1000.0);
        break;
    case ZU_TIME_FORMAT_SEC:
        std::snprintf(buf, n, "%f", sec);
        break;
    case ZU_TIME_FORMAT_POINT:
        std::snprintf(buf, n, "%ld", toLongSaturated(zuRound(sec)));
        break;
    case ZU_TIME_FORMAT_FLOORED_MSEC:
        std::snprintf(buf, n, "%.0f", zuRound(sec * 1000.0));
        break;
    case ZU_TIME_FORMAT_FLOORED_SEC:
        std::snprintf(buf, n, "%.0f", zuRound(sec));
        break;
    case ZU_TIME_FORMAT_SEPARATED_SEC:
        formatSeparated(sec, false, buf, bufsize);
        break;
    default:  // ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC
        formatSeparated(sec, true, buf, bufsize);
        break;
    }
    return ZU_TRUE;
}

zuBool zuGetTimeString(double sec, zuTimeFormat time_format, char *buf) {
    return zuGetTimeNString(sec, time_format, buf, kShortSize);
}

// Returns the notation really used, which may differ from the one asked for, or
// ZU_TIME_FORMAT_UNKNOWN, in which case *sec is not written.
zuTimeFormat zuConvertTimeString(char *buf, zuTimeFormat time_format, double *sec) {
    if (buf == nullptr || sec == nullptr || buf[0] == '\0') return ZU_TIME_FORMAT_UNKNOWN;
    // A colon anywhere in the text overrides the requested format.
    const zuTimeFormat used = std::strchr(buf, ':') != nullptr ? ZU_TIME_FORMAT_SEPARATED_SEC : time_format;
    switch (used) {
    case ZU_TIME_FORMAT_SEPARATED_SEC:
    case ZU_TIME_FORMAT_FLOORED_SEPARATED_SEC: {
        int h = 0, m = 0;
        double s = 0.0;
        const int fields = scanHms(buf, h, m, s);
        if (fields == 0) return ZU_TIME_FORMAT_UNKNOWN;
        // The integer read stops at a decimal point, so the whole text is read again as plain
        // seconds: "90.5" gives 90.5 and not 90.
        if (fields == 1) {
            h = 0;
            m = 0;
            s = 0.0;
            const char *p = buf;
            scanDouble(p, s);
        } else if (fields == 2) {
            // With one colon the first number is minutes, though scanHms stored it in h. "1:30.5"
            // is read again as m = 1 and s = 30.5, which makes 90.5 seconds.
            h = 0;
            m = 0;
            s = 0.0;
            scanMs(buf, m, s);
        }
        *sec = s + static_cast<double>(m) * 60.0 + static_cast<double>(h) * 3600.0;
        return used;
    }
    case ZU_TIME_FORMAT_MSEC:
    case ZU_TIME_FORMAT_SEC:
    case ZU_TIME_FORMAT_POINT:
    case ZU_TIME_FORMAT_FLOORED_MSEC:
    case ZU_TIME_FORMAT_FLOORED_SEC: {
        double v = 0.0;
        const char *p = buf;
        // Only a leading number is required; text after it is ignored.
        if (!scanDouble(p, v)) return ZU_TIME_FORMAT_UNKNOWN;
        const bool msec = used == ZU_TIME_FORMAT_MSEC || used == ZU_TIME_FORMAT_FLOORED_MSEC;
        *sec = msec ? v / 1000.0 : v;
        return used;
    }
    default:
        return ZU_TIME_FORMAT_UNKNOWN;
    }
}

zuBool zuGetTimeFormatNString(zuTimeFormat time_format, char *format, int formatsize) {
    if (format == nullptr || formatsize < 1) return ZU_FALSE;
    const unsigned f = static_cast<unsigned>(time_format);
    // Point wins over msec, and a value with neither bit is called sec. Nothing is checked against
    // the known formats, so any value gets a name.
    const char *unit = (f & 4u) != 0 ? "point" : (f & 1u) != 0 ? "msec" : "sec";
    std::snprintf(format, static_cast<size_t>(formatsize), "%s%s%s", (f & kFloored) != 0 ? "f" : "",
                  (f & kSeparated) != 0 ? "s" : "", unit);
    return ZU_TRUE;
}

zuBool zuGetTimeFormatString(zuTimeFormat time_format, char *format) {
    return zuGetTimeFormatNString(time_format, format, kShortSize);
}

// Finds the unit at the end of the name first, then reads the flags from what stands before it.
// "fssec" ends in "sec", which leaves the prefix "fs" and gives 0x200 | 0x400 | 2 = 0x602.
zuBool zuConvertTimeFormatString(const char *format, zuTimeFormat *time_format) {
    if (format == nullptr || time_format == nullptr || format[0] == '\0') return ZU_FALSE;
    const size_t len = std::strlen(format);
    zuDebug(50, "zuConvertTimeFormatString", "format = %s, len = %d\n", format, static_cast<int>(len));
    unsigned unit = 0;
    size_t prefix = 0;
    // "msec" also ends in "sec", so it has to be tried first or milliseconds would be taken as
    // seconds.
    if (len >= 4 && endsWith(format, len, "msec")) {
        unit = 1;
        prefix = len - 4;
    } else if (len >= 3 && endsWith(format, len, "sec")) {
        unit = 2;
        prefix = len - 3;
    } else if (endsWith(format, len, "m")) {
        // The one-letter units come last, as short forms: "fm" means the same as "fmsec".
        unit = 1;
        prefix = len - 1;
    } else if (endsWith(format, len, "s")) {
        unit = 2;
        prefix = len - 1;
    }
    // "point" ends in none of the unit names, so it arrives here; it takes no flags and must match
    // exactly.
    if (unit == 0) {
        if (std::strcmp(format, "point") != 0) return ZU_FALSE;
        *time_format = ZU_TIME_FORMAT_POINT;
        return ZU_TRUE;
    }
    unsigned bits = 0;
    // Looks at no more than two characters and stops before the unit, so the "s" of "sec" is not
    // taken for the separated flag. The flags may come in either order, and other letters are
    // skipped.
    for (size_t i = 0; i < prefix && i < 2; ++i) {
        if (format[i] == 'f') bits |= kFloored;
        if (format[i] == 's') bits |= kSeparated;
    }
    *time_format = static_cast<zuTimeFormat>(unit | bits);
    return ZU_TRUE;
}

}  // extern "C"
