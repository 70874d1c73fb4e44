// The help header, the usage line and the aligned option lines of the current option set, all
// printed to the help stream under the console rule. The manual page is in manual.cpp.
#include <cstdarg>
#include <cstdio>

#include "zuBase.h"
#include "zuInternal.h"
#include "zuOption.h"
#include "help_internal.h"
#include "option/option_internal.h"

extern "C" {
// Builds the console help from the option set in zu_options and prints it through consolePrintf to
// helpStream(). A header line comes first, then the usage line with the file labels, then one
// aligned line per usable option; printOption does that last step for a whole set and for a single
// option alike. zuSetHelpMessage keeps its text and flag pointer in globals, which the manual page
// code also reads for the text. zuPrintHelp and zuUsage both finish in zuPrintUsage, which calls
// zuExit(1), so whatever is to be shown has to be printed before it.
char zu_help_message[192] = "";
zuBool *zu_help_flag = nullptr;
// Width of the part before the colon. With 32 and the four leading blanks the colon follows 36
// characters; a longer left part is not cut but pushes the colon to the right.
int zu_option_desc_offset = 32;
}

namespace zu_detail {
namespace help {

// size has to be the positive size of buf: a negative one would become a huge size_t and lift the
// bound.
void formatCut(char *buf, int size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, static_cast<size_t>(size), format, args);
    va_end(args);
}

}  // namespace help
}  // namespace zu_detail

namespace {

using zu_detail::consolePrintf;
using zu_detail::help::helpStream;
using zu_detail::help::formatCut;
using zu_detail::help::isEmpty;
using zu_detail::help::kLineSize;
using zu_detail::help::kTextSize;

// Prints nothing and returns false for an entry without a flag or a description, so such entries
// in a set are passed over.
bool printOption(const zuOption *option, int width) {
    if (option == nullptr || isEmpty(option->flag) || isEmpty(option->desc)) return false;
    char name[kTextSize];
    const bool labelled = zu_detail::optionKey(option, name);
    if (!labelled) formatCut(name, static_cast<int>(sizeof name), "%s", "???");

    char flags[kTextSize];
    if (!isEmpty(option->subflag))
        formatCut(flags, static_cast<int>(sizeof flags), "%s %s", option->flag, option->subflag);
    else
        formatCut(flags, static_cast<int>(sizeof flags), "%s", option->flag);

    char left[kLineSize];
    if (zu_detail::baseType(option->type) == ZU_TYPE_BOOLEAN) {
        if (!labelled)
            formatCut(left, static_cast<int>(sizeof left), "%s", flags);
        else if (option->value == nullptr)
            formatCut(left, static_cast<int>(sizeof left), "%s  (%s)", flags, name);
        else
            formatCut(left, static_cast<int>(sizeof left), "%s  (%s[%s])", flags, name,
                          *static_cast<const zuBool *>(option->value) != 0 ? "True" : "False");
    } else {
        char current[kLineSize] = "";
        // The current value is shown only when value and def_value both exist and the conversion
        // yields some text; otherwise the line falls back to flags and key.
        if (option->value != nullptr && option->def_value != nullptr &&
            zuGetOptionValueString(const_cast<zuOption *>(option), current, sizeof current) && current[0] != '\0')
            formatCut(left, static_cast<int>(sizeof left), "%s %s[%s]", flags, name, current);
        else
            formatCut(left, static_cast<int>(sizeof left), "%s %s", flags, name);
    }
    consolePrintf(helpStream(), "    %-*s: %s\n", width, left, option->desc);
    return true;
}

void printHeader(const char *format, va_list args) {
    char message[kTextSize];
    std::vsnprintf(message, sizeof message, format != nullptr ? format : "", args);
    if (zu_options != nullptr) {
        // The name column is 24 wide: "tool" in section 1 gives "tool (1)", padded with blanks up
        // to the dash. It stays blank when the set has no progname.
        char name[kTextSize] = "";
        if (zu_options->progname != nullptr)
            formatCut(name, static_cast<int>(sizeof name), "%s (%d)", zu_options->progname, zu_options->section);
        consolePrintf(helpStream(), "%-24s- %s\n", name, message);
    } else {
        consolePrintf(helpStream(), "%s\n", message);
    }
}

}  // namespace

extern "C" {

void zuSetHelpMessage(zuBool *flag, const char *format, ...) {
    // The pointer itself is kept, even when a NULL format clears the message, so the flag variable
    // has to outlive its use.
    zu_help_flag = flag;
    if (format == nullptr) {
        zu_help_message[0] = '\0';
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(zu_help_message, sizeof zu_help_message, format, args);
    va_end(args);
}

const char *zuGetHelpMessage(void) { return zu_help_message; }

void zuSetOptionDescOffset(int offset) { zu_option_desc_offset = offset; }

void zuPrintHelpHeader(const char *format, ...) {
    va_list args;
    va_start(args, format);
    printHeader(format, args);
    va_end(args);
}

void zuPrintHelp(const char *format, ...) {
    va_list args;
    va_start(args, format);
    printHeader(format, args);
    va_end(args);
    zuPrintUsageHeader();
    zuPrintUsage();
}

void zuUsage(void) {
    zuPrintUsageHeader();
    zuPrintUsage();
}

void zuPrintUsageHeader(void) {
    const zuOptions set = zu_options;
    if (set == nullptr) return;
    zuDebug(40, "zuPrintUsageHeader", "num_file = %d, num_option = %d\n", set->num_file, set->num_option);
    char files[kLineSize] = "";
    // Labels are joined with a leading blank each, so "in" and "out" become " in out" and follow
    // the program name directly in the usage line.
    for (int i = 0; set->labels != nullptr && i < set->num_file; ++i) {
        if (set->labels[i] == nullptr) continue;
        char one[kTextSize];
        formatCut(one, static_cast<int>(sizeof one), " %s", set->labels[i]);
        zuStrCat(files, sizeof files, one);
    }
    if (set->progname == nullptr) return;
    if (set->num_option >= 1) {
        consolePrintf(helpStream(), "usage: %s [options...]%s\n", set->progname, files);
        consolePrintf(helpStream(), "options:\n");
    } else {
        consolePrintf(helpStream(), "usage: %s%s\n", set->progname, files);
    }
}

void zuPrintUsage(void) {
    if (zu_options != nullptr) {
        zuPrintOptions(zu_options);
        consolePrintf(helpStream(), "\n");
    }
    // Reached with or without an option set, so the call ends in zuExit(1) even if nothing was
    // printed.
    zuExit(1);
}

zuBool zuPrintOptions(zuOptions options) {
    if (options == nullptr) return ZU_FALSE;
    for (int i = 0; options->options != nullptr && i < options->num_option; ++i)
        printOption(&options->options[i], zu_option_desc_offset);
    // True says only that a set was given; skipped entries do not change it.
    return ZU_TRUE;
}

zuBool zuPrintOption(zuOption *option) { return printOption(option, zu_option_desc_offset) ? ZU_TRUE : ZU_FALSE; }

}  // extern "C"
