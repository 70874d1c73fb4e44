// Conversion between UTF-8 and 16-bit Unicode strings, measuring or into a caller's buffer.
// Tolerant: bad input is repaired, never refused, and the output is always terminated in bounds.
#include "zuBase.h"
#include "zuString.h"

namespace {

const char kUtf8ToUnicode16[] = "zuUTF8ToUnicode16";

bool isHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

// One character of 16-bit input: its UTF-8 bytes (1 to 4) and the units it takes (1 or 2).
struct Char16 {
    unsigned char bytes[4];
    int nbytes;
    int nunits;
};

Char16 encodeAt(const unsigned short *p) {
    Char16 out{};
    const unsigned u = p[0];
    out.nunits = 1;
    if (u < 0x80) {
        out.bytes[0] = static_cast<unsigned char>(u);
        out.nbytes = 1;
    } else if (u < 0x800) {
        out.bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out.bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        out.nbytes = 2;
    } else if (isHighSurrogate(u) && isLowSurrogate(p[1])) {
        const unsigned cp = 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00u);
        out.bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out.bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out.bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out.bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        out.nbytes = 4;
        out.nunits = 2;
    } else {
        out.bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
        out.bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        out.bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        out.nbytes = 3;
    }
    return out;
}

// One lead position of UTF-8 input: the units it stands for (0 to 2) and the bytes it spans.
// Never looks past the terminating zero byte.
struct Char8 {
    unsigned short units[2];
    int nunits;
    int advance;
};

Char8 decodeAt(const unsigned char *p) {
    Char8 out{};
    const unsigned c = p[0];
    int follow;
    if (c < 0x80) {
        out.units[0] = static_cast<unsigned short>(c);
        out.nunits = 1;
        out.advance = 1;
        return out;
    }
    if (c < 0xC0) {
        zuDebug(80, kUtf8ToUnicode16, "!!!!!! c = %x\n", c);
        out.advance = 1;
        return out;
    }
    follow = (c < 0xE0) ? 1 : (c < 0xF0) ? 2 : (c < 0xF8) ? 3 : (c < 0xFC) ? 4 : 5;
    for (int i = 1; i <= follow; ++i) {
        if (p[i] == 0) {  // cut short by the end of the text: the character is dropped
            out.advance = i;
            return out;
        }
    }
    out.advance = 1 + follow;
    out.nunits = 1;
    // The bytes after a lead give their low six bits; their top bits are not examined, except to
    // decide whether a 4-byte form is a sound character beyond U+FFFF.
    if (follow == 1) {
        out.units[0] = static_cast<unsigned short>(((c & 0x3F) << 6) | (p[1] & 0x3F));
    } else if (follow == 2) {
        out.units[0] = static_cast<unsigned short>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    } else if (follow == 3 && isContinuation(p[1]) && isContinuation(p[2]) && isContinuation(p[3])) {
        const unsigned cp = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            out.units[0] = static_cast<unsigned short>(0xD800 + ((cp - 0x10000) >> 10));
            out.units[1] = static_cast<unsigned short>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            out.nunits = 2;
        } else {
            out.units[0] = 0x20;
        }
    } else {
        out.units[0] = 0x20;  // a blank stands for a character that has no 16-bit form
    }
    return out;
}

}  // namespace

extern "C" {

int zuUnicode16ToUTF8(const unsigned short *unicode, unsigned char *buf, int buf_size) {
    if (unicode == nullptr) return -1;
    if (buf == nullptr || buf_size < 1) {
        int need = 1;
        for (const unsigned short *p = unicode; *p != 0;) {
            const Char16 ch = encodeAt(p);
            need += ch.nbytes;
            p += ch.nunits;
        }
        return need;
    }
    int j = 0;
    for (const unsigned short *p = unicode; *p != 0;) {
        const Char16 ch = encodeAt(p);
        if (j + ch.nbytes + 1 > buf_size) break;  // only whole characters, and the terminator
        for (int i = 0; i < ch.nbytes; ++i) buf[j++] = ch.bytes[i];
        p += ch.nunits;
    }
    buf[j] = 0;
    return j + 1;
}

int zuUTF8ToUnicode16(const unsigned char *utf8, unsigned short *buf, int buf_size) {
    if (utf8 == nullptr) return -1;
    if (buf == nullptr || buf_size < 1) {
        int count = 0;
        for (const unsigned char *p = utf8; *p != 0;) {
            const Char8 ch = decodeAt(p);
            count += ch.nunits;
            p += ch.advance;
        }
        zuDebug(80, kUtf8ToUnicode16, "buf_index = %d\n", count + 1);
        return (count + 1) * 2;
    }
    const int capacity = buf_size / 2;
    if (capacity < 1) {  // not even the zero unit fits
        zuDebug(80, kUtf8ToUnicode16, "buf_index = %d\n", 0);
        return 0;
    }
    int j = 0;
    for (const unsigned char *p = utf8; *p != 0;) {
        const Char8 ch = decodeAt(p);
        if (j + ch.nunits > capacity - 1) break;  // the last unit belongs to the terminator
        for (int i = 0; i < ch.nunits; ++i) buf[j++] = ch.units[i];
        p += ch.advance;
    }
    buf[j] = 0;
    zuDebug(80, kUtf8ToUnicode16, "buf_index = %d\n", j + 1);
    return (j + 1) * 2;
}

}  // extern "C"
