// Option values: text into the program's variable and back, choice lists, label fields and the
// type comparison. Works on single records; option sets live in option_set.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "option_internal.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"

namespace {

using zu_detail::kOptionTextSize;

// The alternative a value text stands for: the text after the first '@' that begins an
// alternative (at the start or right after a '|'), else the whole text.
const char *chosenAlternative(const char *value) {
    // Only an '@' that opens an alternative is a mark: "10|@20|30" yields "20|30", while "a@b" has
    // none and comes back whole. The result points into value and may still hold later
    // alternatives, so the caller cuts it at the bar.
    for (const char *p = value; *p != '\0'; ++p) {
        if (*p == '@' && (p == value || p[-1] == '|')) return p + 1;
    }
    return value;
}

// Copies text into buf (kOptionTextSize bytes, at most 191 characters) cut at its first '|'.
void copyCutAtBar(char buf[kOptionTextSize], const char *text) {
    zuStrCopy(buf, kOptionTextSize, text);
    char *bar = std::strchr(buf, '|');
    if (bar != nullptr) *bar = '\0';
}

// The match is case-sensitive: a text beginning with a capital T is true, as are exactly "1", "ON"
// and "On". Everything else, the empty text included, is false.
zuBool booleanFromText(const char *text) {
    if (text[0] == 'T') return ZU_TRUE;
    if (std::strcmp(text, "1") == 0 || std::strcmp(text, "ON") == 0 || std::strcmp(text, "On") == 0) return ZU_TRUE;
    return ZU_FALSE;
}

// "%f" less its trailing zeros, keeping one digit after the decimal point.
void formatReal(char buf[kOptionTextSize], double x) {
    std::snprintf(buf, kOptionTextSize, "%f", x);
    char *dot = std::strchr(buf, '.');
    if (dot == nullptr) return;  // inf, nan, or a number cut before its decimals
    // Trimming stops at dot + 2, just past the first decimal: 2.5 goes from "2.500000" to "2.5",
    // and 3 from "3.000000" to "3.0".
    char *end = buf + std::strlen(buf);
    while (end > dot + 2 && end[-1] == '0') --end;
    *end = '\0';
}

}  // namespace

namespace zu_detail {

// The result doubles as the number of arguments the command-line parser steps over beyond the
// flag: 0 for a boolean, 1 for other types, -1 for a missing value or an unknown type. A true
// init_flag says the string variable holds no allocated text yet, so its old pointer is
// overwritten without being freed.
int convertOptionValue(zuOption *option, const char *value, zuBool init_flag) {
    if (option == nullptr) return -1;
    zuDebug(40, "convertOptionValue", "in\n");
    const int base = baseType(option->type);
    // A missing value empties string variables but leaves numbers, characters and booleans as they
    // were.
    if (value == nullptr || value[0] == '\0') {
        zuDebug(40, "convertOptionValue", "value is NULL\n");
        if (option->value != nullptr) {
            if (base == ZU_TYPE_STRING_A) {
                static_cast<char *>(option->value)[0] = '\0';
            } else if (base == ZU_TYPE_STRING) {
                char **var = static_cast<char **>(option->value);
                if (!init_flag && *var != nullptr) _xzuFree(*var);
                *var = nullptr;
            }
        }
        return -1;
    }
    zuDebug(40, "convertOptionValue", "value = %s\n", value);
    char text[kOptionTextSize];
    // The cut can leave an empty text, as "|x" does; that is still converted, giving 0 for numbers
    // and "" for strings, and doesn't count as a missing value.
    copyCutAtBar(text, chosenAlternative(value));
    zuDebug(60, "convertOptionValue", "string = %s\n", text);

    int result = base == ZU_TYPE_BOOLEAN ? 0 : 1;
    // An option without a variable stores nothing but still returns its count, so the parser skips
    // its value all the same.
    if (option->value != nullptr) {
        void *var = option->value;
        switch (base) {
        case ZU_TYPE_BOOLEAN: *static_cast<zuBool *>(var) = booleanFromText(text); break;
        case ZU_TYPE_STRING: {
            char **s = static_cast<char **>(var);
            // The old string can go before the new one is made because text is a separate copy,
            // even if value pointed into that string.
            if (!init_flag && *s != nullptr) _xzuFree(*s);
            *s = xzuStrClone(text);
            zuDebug(40, "convertOptionValue", "ZU_TYPE_STRING: init_flag = %d, value = %s\n", init_flag, orNull(*s));
            break;
        }
        case ZU_TYPE_INT: *static_cast<int *>(var) = std::atoi(text); break;
        case ZU_TYPE_SHORT: *static_cast<short *>(var) = static_cast<short>(std::atoi(text)); break;
        case ZU_TYPE_LONG:
        case ZU_TYPE_LONG_ALIAS:
            *static_cast<long *>(var) = std::atol(text);
            zuDebug(40, "convertOptionValue", "ZU_TYPE_LONG: string = %s, value = %ld\n", text,
                    *static_cast<long *>(var));
            break;
        case ZU_TYPE_FLOAT: *static_cast<float *>(var) = static_cast<float>(std::atof(text)); break;
        case ZU_TYPE_DOUBLE: *static_cast<double *>(var) = std::atof(text); break;
        case ZU_TYPE_CHAR: *static_cast<char *>(var) = text[0]; break;
        // Here the variable is the character array itself, not a pointer to a string, so the text
        // is copied in with its terminator and nothing is allocated or freed.
        case ZU_TYPE_STRING_A: std::memcpy(var, text, std::strlen(text) + 1); break;
        default:
            zuWarning("Unknown option data type.\n");
            result = -1;
            break;
        }
    }
    zuDebug(40, "convertOptionValue", "done\n");
    return result;
}

// The setup file's reader and writer both take the key from here, so an entry written for
// "size|Page size" under "size" is found again. The key is a valid empty string when false is
// returned.
bool optionKey(const zuOption *option, char key[kOptionTextSize]) {
    key[0] = '\0';
    if (option == nullptr || option->label == nullptr || option->label[0] == '\0') return false;
    copyCutAtBar(key, option->label);
    zuDebug(50, "xzuGetOptionLabel", "label = %s\n", key);
    return true;
}

}  // namespace zu_detail

extern "C" {

// A string variable must hold NULL or memory that _xzuFree accepts, because its old text is freed.
int zuConvertOptionValue(zuOption *option, const char *value) {
    return zu_detail::convertOptionValue(option, value, ZU_FALSE);
}

// An index from 0 up picks that alternative; a negative one picks the marked alternative, or the
// first if none is marked. With "a|@b|c", 0 gives "a", 1 and -1 give "b", and 3 gives NULL. The
// caller owns the returned copy.
char *xzuCutOptionValue(const char *value, int index) {
    if (value == nullptr || value[0] == '\0') return nullptr;
    const char *found = nullptr;
    if (index >= 0) {
        const char *p = value;
        for (int n = 0; n < index; ++n) {
            p = std::strchr(p, '|');
            if (p == nullptr) return nullptr;
            ++p;
        }
        found = *p == '@' ? p + 1 : p;
    } else {
        found = value;
        // After the start, p lands on a bar each round and steps over it before testing for '@',
        // so the search moves on even through empty alternatives such as "||@x".
        for (const char *p = value; p != nullptr; p = std::strchr(p, '|')) {
            if (*p == '|') ++p;
            if (*p == '@') {
                found = p + 1;
                break;
            }
        }
    }
    char buf[kOptionTextSize];
    copyCutAtBar(buf, found);
    return xzuStrClone(buf);
}

char *xzuGetOptionLabel(zuOption *option, int index) {
    if (option == nullptr || index < 0 || option->label == nullptr || option->label[0] == '\0') return nullptr;
    const char *label = option->label;
    const char *p = label;
    // With "size|Page size", index 0 gives "size", 1 gives "Page size" and 2 gives NULL.
    for (int n = 0; n < index; ++n) {
        p = std::strchr(p, '|');
        if (p == nullptr) {
            // A one-field label serves as its own display name.
            if (index == 1 && std::strchr(label, '|') == nullptr) {
                p = label;
                break;
            }
            return nullptr;
        }
        ++p;
    }
    char buf[kOptionTextSize];
    copyCutAtBar(buf, p);
    zuDebug(50, "xzuGetOptionLabel", "label = %s\n", buf);
    return xzuStrClone(buf);
}

zuBool zuEqType(zuOptionType type1, zuOptionType type2) {
    // The order of the arguments matters: a type2 without a base type matches any type1 that
    // shares one of its bits under 0xff00.
    if (zu_detail::baseType(type2) == 0) return (type1 & type2 & 0xff00) != 0 ? ZU_TRUE : ZU_FALSE;
    if (zu_detail::baseType(type1) == ZU_TYPE_LONG_ALIAS) {
        return zu_detail::baseType(type2) == ZU_TYPE_LONG ? ZU_TRUE : ZU_FALSE;
    }
    return zu_detail::baseType(type1) == zu_detail::baseType(type2) ? ZU_TRUE : ZU_FALSE;
}

// On ZU_FALSE buf is left untouched, as its only write comes after the type has been recognised.
zuBool zuGetOptionValueString(zuOption *option, char *buf, int buf_size) {
    if (option == nullptr || buf == nullptr || buf_size < 1 || option->value == nullptr) return ZU_FALSE;
    const void *var = option->value;
    char text[kOptionTextSize];
    const char *out = text;
    switch (zu_detail::baseType(option->type)) {
    // Any nonzero value prints as "True", which booleanFromText reads back as true.
    case ZU_TYPE_BOOLEAN: out = *static_cast<const zuBool *>(var) != 0 ? "True" : "False"; break;
    case ZU_TYPE_INT: std::snprintf(text, sizeof text, "%d", *static_cast<const int *>(var)); break;
    case ZU_TYPE_SHORT: std::snprintf(text, sizeof text, "%d", *static_cast<const short *>(var)); break;
    case ZU_TYPE_LONG:
    case ZU_TYPE_LONG_ALIAS: std::snprintf(text, sizeof text, "%ld", *static_cast<const long *>(var)); break;
    case ZU_TYPE_CHAR: std::snprintf(text, sizeof text, "%c", *static_cast<const char *>(var)); break;
    // The variable's own text is used directly, so its length is bound by buf_size and not by the
    // local buffer. A NULL string counts as empty and still succeeds.
    case ZU_TYPE_STRING: {
        const char *s = *static_cast<char *const *>(var);
        out = s != nullptr ? s : "";
        break;
    }
    case ZU_TYPE_STRING_A: out = static_cast<const char *>(var); break;
    case ZU_TYPE_FLOAT: formatReal(text, static_cast<double>(*static_cast<const float *>(var))); break;
    case ZU_TYPE_DOUBLE: formatReal(text, *static_cast<const double *>(var)); break;
    default:
        zuWarning("Unknown option data type.\n");
        return ZU_FALSE;
    }
    zuStrCopy(buf, buf_size, out);
    return ZU_TRUE;
}

}  // extern "C"
