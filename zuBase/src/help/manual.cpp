// The manual page of an option set in troff markup, one print per piece to standard output under
// the console rule, and the end of the program through zuExit(0). Reads the set; changes nothing.
#include <cstdio>
#include <cstring>

#include "zuBase.h"
#include "zuInternal.h"
#include "zuOption.h"
#include "help_internal.h"
#include "option/option_internal.h"

namespace {

using zu_detail::consolePrintf;
using zu_detail::consolePuts;
using zu_detail::help::formatCut;
using zu_detail::help::isEmpty;
using zu_detail::help::kLineSize;
using zu_detail::help::kTextSize;

// Writes a manual page section by section: title, NAME, SYNOPSIS, then DESCRIPTION, OPTIONS and
// AUTHOR where there is something to put in them. zuPrintMan drives the order and calls
// printOptionEntry for each option with a flag and a description; escapeMinus and middleOf prepare
// the text between the font changes. Output lines are put together from several prints, so the
// order of the calls and the place of each newline shape the page. The NAME line takes its text
// from zu_help_message, which has to be set beforehand to appear.
bool isOpenBracket(char c) { return c == '<' || c == '{' || c == '['; }

// text with a backslash before every '-', at most kTextSize-1 characters.
void escapeMinus(char out[kTextSize], const char *text) {
    // n counts the characters written, and a '-' needs room for two: "-in" becomes "\-in". Testing
    // for both at once means a cut text never ends in a lone backslash, which troff would join to
    // whatever follows.
    int n = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '-') {
            if (n + 2 > kTextSize - 1) break;
            out[n++] = '\\';
        } else if (n + 1 > kTextSize - 1) {
            break;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
}

// text without its first and last characters (empty for one character).
void middleOf(char out[kTextSize], const char *text) {
    const size_t len = std::strlen(text);
    zuStrCopy(out, kTextSize, len > 2 ? text + 1 : "");
    if (len > 2) out[len - 2 < static_cast<size_t>(kTextSize - 1) ? len - 2 : kTextSize - 1] = '\0';
}

void printOptionEntry(const zuOption *option) {
    char name[kTextSize];
    // The filler carries its own brackets, so for an option without value or default it takes the
    // bracket branch below and prints like a bracketed key.
    if (!zu_detail::optionKey(option, name)) formatCut(name, static_cast<int>(sizeof name), "<%s>", "???");

    char flag[kTextSize];
    consolePuts(stdout, "\\fB");
    escapeMinus(flag, option->flag);
    consolePrintf(stdout, "%s\\fR", flag);
    if (!isEmpty(option->subflag)) {
        consolePuts(stdout, ", \\fB");
        escapeMinus(flag, option->subflag);
        consolePrintf(stdout, "%s\\fR", flag);
    }

    // Tested on the label itself, not on the result of optionKey: a boolean without a label shows
    // its flags alone.
    const bool labelled = !isEmpty(option->label);
    if (zu_detail::baseType(option->type) == ZU_TYPE_BOOLEAN) {
        if (labelled) {
            if (option->value == nullptr)
                consolePrintf(stdout, " (\\fI%s\\fR)", name);
            else
                consolePrintf(stdout, " (\\fI%s\\fR[%s])", name,
                              *static_cast<const zuBool *>(option->value) != 0 ? "True" : "False");
        }
    } else if (option->value != nullptr && option->def_value != nullptr) {
        char current[kLineSize] = "";
        if (zuGetOptionValueString(const_cast<zuOption *>(option), current, sizeof current) && current[0] != '\0')
            consolePrintf(stdout, " \\fI%s\\fR[%s]", name, current);
        else
            consolePrintf(stdout, " \\fI%s\\fR", name);
    } else if (isOpenBracket(name[0])) {
        char middle[kTextSize];
        middleOf(middle, name);
        consolePrintf(stdout, " %c\\fI", name[0]);
        consolePrintf(stdout, "%s\\fR%c", middle, name[std::strlen(name) - 1]);
    } else {
        consolePrintf(stdout, " \\fI%s\\fR", name);
    }
    // The first newline ends the tag line that .TP expects; the description then forms the
    // indented body. A newline in an earlier piece would split the tag.
    consolePrintf(stdout, "\n%s\n", option->desc);
}

}  // namespace

extern "C" {

void zuPrintMan(zuOptions options, const char *description, const char *author) {
    if (options == nullptr) {
        zuExit(0);
        // Keeps the code below from reading a NULL set should zuExit come back.
        return;
    }
    char name[kTextSize];
    zuStrCopy(name, static_cast<int>(sizeof name), options->progname != nullptr ? options->progname : "a.out");
    if (zuEqSuffix(name, ".exe")) {
        const size_t len = std::strlen(name);
        // Drops the last four characters: "tool.exe" has length 8, so the end mark goes to index 4
        // and leaves "tool".
        name[len >= 4 ? len - 4 : 0] = '\0';
    }
    char upper[kTextSize];
    zuStrCopy(upper, sizeof upper, name);
    // Only a to z are changed, by arithmetic on the bytes, so the result does not depend on the
    // locale; other bytes stay as they are.
    for (char *p = upper; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');

    consolePrintf(stdout, ".TH %s %d\n", upper, options->section);
    consolePuts(stdout, ".SH NAME\n");
    consolePrintf(stdout, "%s \\- ", name);
    if (zu_help_message[0] != '\0')
        consolePrintf(stdout, "%s\n", zu_help_message);
    else
        consolePrintf(stdout, "execute %s\n", upper);

    char files[kLineSize] = "";
    for (int i = 0; options->labels != nullptr && i < options->num_file; ++i) {
        if (options->labels[i] == nullptr) continue;
        char label[kTextSize];
        zuStrCopy(label, sizeof label, options->labels[i]);
        char piece[kLineSize];
        // A label that brings its own brackets keeps them, others get angle brackets: "[in]" gives
        // " [\fIin\fR]" and "in" gives " <\fIin\fR>". A label has at most 191 characters and the
        // markup adds 9, so a piece of 200 fits into 256.
        if (isOpenBracket(label[0])) {
            char middle[kTextSize];
            middleOf(middle, label);
            formatCut(piece, static_cast<int>(sizeof piece), " %c\\fI%s\\fR%c", label[0], middle, label[std::strlen(label) - 1]);
        } else {
            formatCut(piece, static_cast<int>(sizeof piece), " <\\fI%s\\fR>", label);
        }
        zuStrCat(files, sizeof files, piece);
    }
    consolePuts(stdout, ".SH SYNOPSIS\n");
    consolePrintf(stdout, ".B %s\n", name);
    // No newline here: the file labels printed next complete the same line.
    if (options->num_option >= 1) consolePuts(stdout, "[\\fIoptions\\fR...]");
    consolePrintf(stdout, "%s\n", files);

    if (!isEmpty(description)) {
        consolePuts(stdout, ".SH DESCRIPTION\n");
        consolePrintf(stdout, "%s\n", description);
    }
    if (options->num_option >= 1) {
        consolePuts(stdout, ".SH OPTIONS\n");
        for (int i = 0; i < options->num_option; ++i) {
            consolePuts(stdout, ".TP\n");
            if (options->options == nullptr) continue;
            const zuOption *option = &options->options[i];
            // printOptionEntry walks the flag and prints the description without testing them, so
            // both have to be checked first.
            if (isEmpty(option->flag) || isEmpty(option->desc)) continue;
            printOptionEntry(option);
        }
    }
    if (!isEmpty(author)) {
        consolePuts(stdout, ".SH AUTHOR\n");
        consolePrintf(stdout, "%s\n", author);
    }
    zuExit(0);
}

}  // extern "C"
