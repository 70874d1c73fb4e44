// Rounding, parts, remainder, factorial, next power of two and the compact text of a double.
// No state and no allocation; the text form never writes past the caller's buffer size.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zuBaseNumber.h"

namespace {

constexpr int kWorkSize = 192;

// Drops trailing '0's from the "%f" text; a '.' reached is dropped too, a sign reached is kept
// together with the character after it, anything else stays as the last character.
void trimFixed(char *text) {
    int i = static_cast<int>(std::strlen(text)) - 1;
    while (i >= 0 && text[i] == '0') --i;
    if (i < 0) {
        text[1] = '\0';  // nothing but zeros: keep one
        return;
    }
    if (text[i] == '.')
        text[i] = '\0';
    else if ((text[i] == '+' || text[i] == '-') && text[i + 1] != '\0')
        text[i + 2] = '\0';
    else
        text[i + 1] = '\0';
}

}  // namespace

extern "C" {

double zuRound(double x) { return std::floor(x + 0.5); }

double zuFix(double x) {
    double whole;
    std::modf(x, &whole);
    return whole;
}

double zuFrac(double x) {
    double whole;
    return std::modf(x, &whole);
}

double zuRem(double x, double y) { return x - zuFix(x / y) * y; }

long zuFactorial(int n) {
    // Unsigned arithmetic wraps where signed overflow would be undefined; the bits are the same.
    unsigned long product = 1;
    for (int i = n; i >= 2; --i) product *= static_cast<unsigned long>(i);
    return static_cast<long>(product);
}

long zuNextPow2(long n) {
    // Powers are formed in 64 bits, so that inputs above 2^30 (and above 2^62 where long has 64
    // bits) still get the smallest sufficient exponent instead of an overflowing search.
    long k = 1;
    while (k < 63 && (1ULL << k) < static_cast<unsigned long long>(n < 0 ? 0 : n)) ++k;
    return k;
}

void zuNFtos(char *buf, int bufsize, double x) {
    if (buf == nullptr || bufsize < 1) return;
    if (x == 0.0) {
        std::snprintf(buf, static_cast<size_t>(bufsize), "%s", "0");
        return;
    }
    double p = 0.0;
    bool scaled = false;
    if (std::isfinite(x)) {
        p = std::floor(std::log10(std::fabs(x)));
        if (std::fabs(p) >= 4) {
            // Below about 1e-300 the power loses precision or underflows to 0; scale in two
            // steps there so that the mantissa stays right.
            x = p < -300 ? (x * 1e30) / std::pow(10.0, p + 30) : x / std::pow(10.0, p);
            scaled = true;
        }
    }
    char work[kWorkSize];
    std::snprintf(work, sizeof work, "%f", x);
    trimFixed(work);
    if (scaled)
        std::snprintf(buf, static_cast<size_t>(bufsize), "%se%.0f", work, p);
    else
        std::snprintf(buf, static_cast<size_t>(bufsize), "%s", work);
}

void zuFtos(char *buf, double x) { zuNFtos(buf, kWorkSize, x); }

}  // extern "C"
