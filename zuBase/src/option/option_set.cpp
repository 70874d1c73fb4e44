// Option sets: creating a set over a table (shared or copied), applying defaults, freeing with or
// without the string values, and the small accessors. Parsing the command line is elsewhere.
#include <cstring>

#include "option_internal.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"

extern "C" {
// Builds option sets and takes them apart again. One allocator serves the three ways of creating a
// set and records whether the set owns its table; freeing reads that flag to leave a shared table
// alone. The freeing variants meet in one function, which can also release the string values. This
// global is cleared there when the set it points to is freed, so that no dangling pointer remains.
zuOptions zu_options = nullptr;
}

namespace {

// The copy is shallow: its entries still point to the same variables as the original table, so
// sets made from one table share their values. A copy of a NULL table has no entries but keeps
// num_option as given, so check the options pointer before looping. NULL means that memory ran
// out.
zuOptions allocOptions(int num_option, zuOption *option_list, bool copy_flag) {
    zuOptions set = reinterpret_cast<zuOptions>(xzuMalloc(static_cast<int>(sizeof(zuOptionsRec))));
    if (set == nullptr) return nullptr;
    set->progname = nullptr;
    set->section = 1;
    set->num_option = num_option;
    set->options = option_list;
    set->option_allocated = ZU_FALSE;
    set->num_file = 0;
    set->labels = nullptr;
    set->files = nullptr;
    set->changes = nullptr;
    set->argc = 1;
    set->filec = 0;
    set->file_index = 0;
    set->ignore_unknown = ZU_FALSE;
    set->file_capacity = 0;
    if (copy_flag) {
        set->options = nullptr;
        if (option_list != nullptr && num_option > 0) {
            zuOption *copy = reinterpret_cast<zuOption *>(
                xzuMalloc(num_option * static_cast<int>(sizeof(zuOption))));
            // The half-built set is released here, so a failed call leaves nothing behind.
            if (copy == nullptr) {
                _xzuFree(reinterpret_cast<char *>(set));
                return nullptr;
            }
            for (int i = 0; i < num_option; ++i) copy[i] = option_list[i];
            set->options = copy;
            set->option_allocated = ZU_TRUE;
        }
    }
    return set;
}

}  // namespace

namespace zu_detail {

// Strings already held by the variables are overwritten without being freed. A second run over the
// same table would therefore lose the strings of the first.
void applyDefaults(int num_option, zuOption *option_list) {
    if (option_list != nullptr) {
        for (int i = 0; i < num_option; ++i) convertOptionValue(&option_list[i], option_list[i].def_value, ZU_TRUE);
    }
    zuDebug(40, "initOptions", "done\n");
}

}  // namespace zu_detail

extern "C" {

// The set uses the caller's table directly, so the table must outlive it. No defaults are applied.
zuOptions zuAllocOptions(int num_option, zuOption *option_list) {
    return allocOptions(num_option, option_list, false);
}

zuOptions zuCopyOptions(int num_option, zuOption *option_list) {
    return allocOptions(num_option, option_list, true);
}

// The table is copied, but the defaults reach the caller's own variables through the copied value
// pointers.
zuOptions zuInitOptions(int num_option, zuOption *option_list) {
    zuOptions set = allocOptions(num_option, option_list, true);
    if (set != nullptr) zu_detail::applyDefaults(set->num_option, set->options);
    return set;
}

// Values go first, because the table that leads to them may be released next. The set itself goes
// last, and the caller's pointer is invalid afterwards.
void _zuFreeOptionsAndValues(zuOptions options, zuBool free_values) {
    if (options == nullptr) return;
    if (options == zu_options) {
        // The exit steps must not free this set a second time.
        zu_options = nullptr;
        // Removal needs the same function and data pair as the registration. It only empties the
        // entry, so it can also run while the exit callbacks are being called.
        zuRemoveExitCallback(reinterpret_cast<zuExitCallbackFunc>(_zuFreeOptionsOnExit), options);
    }
    if (free_values && options->options != nullptr) {
        for (int i = 0; i < options->num_option; ++i) {
            zuOption *option = &options->options[i];
            if (zu_detail::baseType(option->type) != ZU_TYPE_STRING || option->value == nullptr) continue;
            char **var = static_cast<char **>(option->value);
            // The variable must hold a string that _xzuFree may release, not a literal. It is
            // reset to NULL so that a second option bound to the same variable does not free the
            // string again.
            if (*var != nullptr) {
                _xzuFree(*var);
                *var = nullptr;
            }
        }
    }
    if (options->option_allocated) _xzuFree(reinterpret_cast<char *>(options->options));
    _xzuFree(options->progname);
    if (options->files != nullptr) {
        // The loop runs to file_capacity, not num_file, so code that grows the array must give
        // unused slots a value that _xzuFree accepts.
        for (int i = 0; i < options->file_capacity; ++i) _xzuFree(options->files[i]);
        _xzuFree(reinterpret_cast<char *>(options->files));
    }
    _xzuFree(reinterpret_cast<char *>(options->changes));
    _xzuFree(reinterpret_cast<char *>(options));
}

void _zuFreeOptions(zuOptions options) { _zuFreeOptionsAndValues(options, ZU_FALSE); }

// Registered as an exit callback, this also frees the string values, so later callbacks find those
// variables NULL.
void _zuFreeOptionsOnExit(zuOptions options) { _zuFreeOptionsAndValues(options, ZU_TRUE); }

// A NULL set gives -1, which keeps it apart from a set with no options.
int zuGetNumOption(zuOptions options) { return options != nullptr ? options->num_option : -1; }

zuOption *zuGetOptionList(zuOptions options) { return options != nullptr ? options->options : nullptr; }

void zuIgnoreUnknownOption(zuOptions options, zuBool flag) {
    if (options != nullptr) options->ignore_unknown = flag;
}

void zuSetSection(zuOptions options, int section) {
    if (options != nullptr) options->section = section;
}

}  // extern "C"
