// Playing a file through an external command: a template with placeholders, or the fixed
// data-link command line. The file name always reaches the shell as one single-quoted word; a
// template or command that does not fit its 1024-byte buffer is refused, never cut (a cut
// command can open another file, and a cut inside the quoting is another shell command).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/shell_command.h"
#include "zuBase.h"
#include "zuThread.h"
#include "zuWave.h"

namespace {
// Builds a shell command line around a file name and runs it, waiting or on a command thread.
// zuPlayFile and zuPlayFileAsync both go through play(), which calls the function in zu_play_func;
// that player fills a stack buffer and hands it to zuPlayFile_Exec. zuSetPlayCommand stores the
// template and installs its player, so it has to come before playing. The three globals are shared
// by all callers without a lock.
constexpr size_t kCommandSize = 1024;
}

extern "C" {

// Read only while zu_play_func is null, so it selects the data-link player but does not displace
// one already installed.
zuBool zu_play_use_dat_link = ZU_FALSE;
// Empty means no template is set, and zuPlayFile_Option then returns ZU_FALSE.
char zu_play_command[1024] = "";
zuPlayFunc zu_play_func = nullptr;

void zuPlayFileUseDatLink(zuBool flag) { zu_play_use_dat_link = flag; }

// The flag is dropped: play() decides from zu_play_func and zu_play_use_dat_link alone.
void zuPlayFileUseWav(zuBool flag) { (void)flag; }

zuBool zuSetPlayCommand(const char *format) {
    if (format == nullptr || format[0] == '\0') return ZU_FALSE;
    // The NUL needs a byte too, so 1023 characters fit and 1024 are refused. The test comes before
    // the copy, which leaves the earlier template and player in place on refusal.
    if (std::strlen(format) >= sizeof zu_play_command) {
        zuDebug(1, "zuSetPlayCommand", "template of %lu bytes does not fit: refused\n",
                static_cast<unsigned long>(std::strlen(format)));
        return ZU_FALSE;
    }
    std::strcpy(zu_play_command, format);
    zu_play_func = zuPlayFile_Option;
    // The template is passed as an argument, not as the format, because its own '%' marks would be
    // read as conversions.
    zuDebug(10, "zuSetPlayCommand", "%s\n", zu_play_command);
    return ZU_TRUE;
}

zuBool zuPlayFile_Exec(const char *command, zuBool async) {
    if (command == nullptr || command[0] == '\0') return ZU_FALSE;
    zuDebug(10, nullptr, "%s\n", command);
    // Any value other than ZU_TRUE, even a nonzero one, takes the waiting path below.
    if (async == ZU_TRUE) return zuCreateCommandThread(command, nullptr, nullptr);
    // A failed start gives -1 and a failing command a nonzero status; both become ZU_FALSE.
    return std::system(command) == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool zuPlayFile_Option(const char *filename, int num_channel, double samp_rate, zuBool async) {
    if (filename == nullptr || filename[0] == '\0' || zu_play_command[0] == '\0') return ZU_FALSE;
    char command[kCommandSize];
    zu_detail::CommandLine line(command, sizeof command);
    // Large enough for any finite double in "%.0f", which can need over 300 digits.
    char number[512];
    bool has_channel = false;
    // The character last consumed. It makes the second '%' of a pair literal: "%%F" drops the
    // first, appends the second, then appends F, giving "%F" and no file name.
    char prev = '\0';
    const char *t = zu_play_command;
    for (size_t i = 0;;) {
        const char c = t[i];
        if (c == '\\') {
            // A lone backslash at the end has nothing to skip; stepping by two would jump over the
            // NUL and read past the template.
            if (t[i + 1] == '\0') break;
            // The dropped character still counts as the previous one, so "\%%F" yields "%F" as
            // plain text.
            prev = t[i + 1];
            i += 2;
            continue;
        }
        if (c == '\0') break;
        if (c == '%' && prev != '%') {
            const char next = t[i + 1];
            switch (next) {
            case 'F':
            case 'W':
            case 's':
                line.appendShellWord(filename);
                break;
            case 'C':
                std::snprintf(number, sizeof number, "%d", num_channel);
                line.append(number);
                has_channel = true;
                break;
            case 'H':
                std::snprintf(number, sizeof number, "%.0f", samp_rate);
                line.append(number);
                break;
            case 'K':
                // Hz to kHz with two decimals: 44100.0 gives "44.10", while %H gives "44100".
                std::snprintf(number, sizeof number, "%.2f", samp_rate / 1000.0);
                line.append(number);
                break;
            default:
                // The '%' is left out and the walk goes on with the character after it.
                prev = '%';
                ++i;
                continue;
            }
            prev = next;
            i += 2;
            continue;
        }
        line.appendChar(c);
        prev = c;
        ++i;
    }
    // Without %C the command cannot tell the player about the channels, so two or more are
    // refused; mono needs no placeholder.
    if (num_channel >= 2 && !has_channel) {
        zuDebug(1, nullptr, "Multi channel data can't be played.\n");
        return ZU_FALSE;
    }
    // The appends above are not checked one by one; this single test before running covers them
    // all.
    if (!line.ok()) {
        zuDebug(1, "zuPlayFile_Option", "command does not fit %lu bytes: not run\n",
                static_cast<unsigned long>(kCommandSize));
        return ZU_FALSE;
    }
    return zuPlayFile_Exec(command, async);
}

zuBool zuPlayRawFile_DatLink(const char *filename, int num_channel, double samp_rate, zuBool async) {
    if (filename == nullptr || filename[0] == '\0') return ZU_FALSE;
    if (num_channel >= 3) {
        zuDebug(1, nullptr, "Multi channel data can't be played.\n");
        return ZU_FALSE;
    }
    char command[kCommandSize];
    zu_detail::CommandLine line(command, sizeof command);
    char rate[512];
    std::snprintf(rate, sizeof rate, "%.0f", samp_rate);
    line.append("naplay -f native -o ");
    // Counts of 3 and more have returned already, so all but 2 become "mono", zero and negative
    // counts included.
    line.append(num_channel == 2 ? "stereo" : "mono");
    line.append(" -s ");
    line.append(rate);
    line.appendChar(' ');
    line.appendShellWord(filename);
    if (!line.ok()) {
        zuDebug(1, "zuPlayRawFile_DatLink", "command does not fit %lu bytes: not run\n",
                static_cast<unsigned long>(kCommandSize));
        return ZU_FALSE;
    }
    return zuPlayFile_Exec(command, async);
}

namespace {

zuBool play(const char *filename, int num_channel, double samp_rate, zuBool async) {
    if (zu_play_func == nullptr) {
        if (zu_play_use_dat_link != ZU_TRUE) return ZU_FALSE;
        // The choice sticks: clearing the flag later does not remove this player, but
        // zuSetPlayCommand replaces it.
        zu_play_func = zuPlayRawFile_DatLink;
    }
    return zu_play_func(filename, num_channel, samp_rate, async);
}

}  // namespace

zuBool zuPlayFile(const char *filename, int num_channel, double samp_rate) {
    return play(filename, num_channel, samp_rate, ZU_FALSE);
}

zuBool zuPlayFileAsync(const char *filename, int num_channel, double samp_rate) {
    return play(filename, num_channel, samp_rate, ZU_TRUE);
}

}  // extern "C"
