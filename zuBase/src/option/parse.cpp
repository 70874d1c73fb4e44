// Command-line parsing: the program's option set with defaults and the global setup file, one
// argument at a time, file arguments and usage errors. Help and usage text are printed elsewhere.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "option_internal.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"

namespace {

using zu_detail::orNull;

constexpr int kPathSize = 256;

// A flag or subflag the command line can name: option records without one have no command-line
// form, so an empty argument never reaches them.
bool namesFlag(const char *flag, const char *arg) {
    return flag != nullptr && flag[0] != '\0' && std::strcmp(flag, arg) == 0;
}

bool namesPlusForm(const char *flag, const char *arg) {
    return flag != nullptr && flag[0] != '\0' && std::strcmp(flag + 1, arg + 1) == 0;
}

// The index of the first option, in table order, that arg names; -1 when none does.
int flagEq(zuOptions options, const char *arg) {
    if (arg == nullptr || options->options == nullptr) return -1;
    for (int j = 0; j < options->num_option; ++j) {
        const zuOption &o = options->options[j];
        if (namesFlag(o.flag, arg) || namesFlag(o.subflag, arg)) return j;
        if (o.type == ZU_TYPE_BOOLEAN && arg[0] == '+' && (namesPlusForm(o.flag, arg) || namesPlusForm(o.subflag, arg)))
            return j;
    }
    return -1;
}

// Applies argument i, which names option j; returns the arguments taken beyond the flag, or -1
// when the value is missing or empty or the type unknown.
int setOptionValue(zuOptions options, int j, int argc, char **argv, int i) {
    zuOption *option = &options->options[j];
    int count = 0;
    if (zu_detail::baseType(option->type) == ZU_TYPE_BOOLEAN) {
        if (option->value != nullptr) {
            zuBool *var = static_cast<zuBool *>(option->value);
            const bool wasTrue = *var == ZU_TRUE;
            if (argv[i][0] == '+') *var = wasTrue ? ZU_TRUE : ZU_FALSE;
            else *var = wasTrue ? ZU_FALSE : ZU_TRUE;
        }
    } else {
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        count = zu_detail::convertOptionValue(option, value, ZU_FALSE);
    }
    zuDebug(40, "setOptionValue", "done\n");
    return count;
}

// Argument arg names no option: a file, or an unknown option. Returns the arguments taken (0).
int getArgFile(zuOptions options, const char *arg) {
    zuDebug(40, "getArgFile", "in\n");
    char *file = nullptr;
    if (std::strcmp(arg, "-") == 0) {
        file = xzuStrClone(arg);  // the standard stream
    } else if (arg[0] == '-') {
        if (options->ignore_unknown != ZU_TRUE) zuPrintError("Unknown option %s", arg);
        return 0;
    } else {
        file = xzuGetExactName(arg);
    }
    // One entry always stays NULL after the last file; argc larger than at creation cannot
    // overrun the array.
    if (options->files == nullptr || options->filec < 0 || options->filec + 1 >= options->file_capacity) {
        zuDebug(1, "getArgFile", "no room for file argument %s\n", arg);
        _xzuFree(file);
        return 0;
    }
    _xzuFree(options->files[options->filec]);
    options->files[options->filec] = file;
    zuDebug(20, "getArgFile", "options->files[%d] = %s\n", options->filec, orNull(file));
    options->filec++;
    return 0;
}

void setChanges(zuOptions options, int argc, char **argv) {
    const int n = options->num_option > 0 ? options->num_option : 1;
    options->changes = reinterpret_cast<zuBool *>(xzuMalloc(n * static_cast<int>(sizeof(zuBool))));
    if (options->changes == nullptr) return;
    for (int j = 0; j < n; ++j) options->changes[j] = ZU_FALSE;
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        const int j = flagEq(options, argv[i]);
        if (j >= 0) options->changes[j] = ZU_TRUE;
    }
}

void readGlobalSetup(zuOptions options) {
    zuDebug(50, "_zuGetOptions", "zu_setup_file = %s\n", orNull(zu_setup_file));
    if (zu_setup_file == nullptr || zu_setup_file[0] == '\0') return;
    if (zuReadSetup(zu_setup_file, options)) {
        zuDebug(50, "_zuGetOptions", "zuReadSetup OK: %s\n", zu_setup_file);
        return;
    }
    const char *basename = zuGetBaseName(zu_setup_file);
    if (basename == nullptr) return;
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s%c%s", zuGetDefaultDir(), '/', basename);
    // Read by this very path: zuReadSetup would take the global file for a file of its base name.
    if (zuExists(path)) zu_detail::readSetupFile(path, options);
}

}  // namespace

extern "C" {

zuOptions _zuGetOptions(int argc, char **argv, int num_option, zuOption *option_list, int num_file,
                        const char **labels) {
    zuOptions options = zuAllocOptions(num_option, option_list);
    if (options == nullptr) return nullptr;
    if (argc >= 1 && argv != nullptr && argv[0] != nullptr) options->progname = xzuGetBaseName(argv[0]);
    if (num_file == 1 && labels != nullptr && (labels[0] == nullptr || labels[0][0] == '\0')) num_file = 0;
    options->num_file = num_file;
    options->labels = labels;
    if (argc >= 1) {
        options->files = reinterpret_cast<char **>(xzuMalloc(argc * static_cast<int>(sizeof(char *))));
        if (options->files != nullptr) {
            for (int i = 0; i < argc; ++i) options->files[i] = nullptr;
            options->file_capacity = argc;
        }
    }
    zu_detail::applyDefaults(options->num_option, options->options);
    setChanges(options, argc, argv);
    if (zu_options == nullptr) {
        zu_options = options;
        zuAddExitCallback(reinterpret_cast<zuExitCallbackFunc>(_zuFreeOptionsOnExit), options);
    }
    readGlobalSetup(options);
    return options;
}

char *zuGetOptionValue(int argc, char **argv, zuOptions options) {
    if (argc <= 0 || argv == nullptr || options == nullptr) return nullptr;
    const int i = options->argc;
    zuDebug(40, "zuGetOptionValue", "in: argc = %d, i = %d\n", argc, i);
    if (i >= argc || i < 0 || argv[i] == nullptr) return nullptr;
    char *arg = argv[i];
    // A usage error ends the program through zuExit. When an installed exit function returns
    // instead, the exit steps have freed the current set: then nothing of it may be touched, and
    // NULL ends the caller's loop. A set that is not the current one lives on, and parsing goes
    // on past the argument that was reported.
    const bool current = options == zu_options;
    auto freedByExit = [&]() { return current && zu_options != options; };
    int count = 0;
    const int j = flagEq(options, arg);
    if (j >= 0) {
        count = setOptionValue(options, j, argc, argv, i);
        if (count < 0) {
            zuPrintUsageHeader();
            zuPrintUsage();
            if (freedByExit()) return nullptr;
            count = i + 1 < argc ? 1 : 0;  // step over the rejected value as well
        }
    } else {
        count = getArgFile(options, arg);
        if (freedByExit()) return nullptr;
    }
    options->argc += 1 + count;
    if (zu_help_message[0] != '\0' && zu_help_flag != nullptr && *zu_help_flag == ZU_TRUE) {
        zuPrintHelp("%s", zu_help_message);
        if (freedByExit()) return nullptr;
    }
    return arg;
}

void zuGetOptionsValue(int argc, char **argv, zuOptions options) {
    if (options == nullptr) return;
    while (zuGetOptionValue(argc, argv, options) != nullptr) {
    }
    zuDebug(40, "zuGetOptionsValue", "zuGetOptionValue done\n");
}

void zuUpdateOptionsValue(int argc, char **argv, zuOptions options) {
    if (argv == nullptr || options == nullptr) return;
    for (int i = 0; i < argc;) {
        const int j = argv[i] != nullptr ? flagEq(options, argv[i]) : -1;
        if (j < 0) {
            ++i;
            continue;
        }
        const int count = setOptionValue(options, j, argc, argv, i);
        i += 1 + (count < 0 ? 0 : count);
    }
}

const char *zuGetFile(zuOptions options) {
    if (options == nullptr || options->files == nullptr) return nullptr;
    zuDebug(20, "zuGetFile", "options->file_index = %d, options->num_file = %d\n", options->file_index,
            options->num_file);
    const int k = options->file_index;
    if (k < 0 || k >= options->file_capacity || options->files[k] == nullptr) return nullptr;
    options->file_index++;
    return options->files[k];
}

void zuCheckNumFile(zuOptions options) {
    if (options == nullptr) return;
    if (options->filec < options->num_file) zuPrintError("Not enough files.");
    else if (options->filec > options->num_file) zuPrintError("Too many files.");
}

void zuPrintError(const char *format, ...) {
    char message[zu_detail::kOptionTextSize] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        zuvsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    if (zu_options != nullptr) {
        if (zu_options->progname != nullptr) zuMessage("%s: %s\n", zu_options->progname, message);
        zuPrintUsageHeader();
        zuPrintUsage();
    } else {
        zuMessage("%s\n", message);
        zuExit(1);
    }
}

}  // extern "C"
