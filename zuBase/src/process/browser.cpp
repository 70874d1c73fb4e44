// Launching a web browser on a URL or a local file: first the command line the user names in
// ZU_BROWSER, then a short built-in list of browsers looked for in fixed directories. The URL is
// always one single-quoted shell word; a URL or command line that does not fit its buffer is
// refused, never cut.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/shell_command.h"
#include "zuBase.h"
#include "zuMemory.h"

namespace {

constexpr size_t kUrlSize = 2083;
constexpr size_t kCommandSize = 2303;
constexpr size_t kRemoteCommandSize = 2559;
constexpr size_t kExeSize = 256;
constexpr const char *kSearchPath = "/bin:/usr/bin:/usr/X11R6/bin:/usr/local/bin:~/bin";

// How a browser is asked to open the URL in a running instance (run in the foreground).
enum class Remote { kOpenUrlOption, kOpenUrlWord };

struct Browser {
    const char *exe;
    Remote remote;
    bool plain_open_url;     // the plain form passes openURL before the URL
    const char *local_prefix;
};

const Browser kBrowsers[] = {
    {"firefox", Remote::kOpenUrlOption, false, "file://"},
    {"mozilla", Remote::kOpenUrlOption, false, "file://"},
    {"kfmclient", Remote::kOpenUrlWord, true, "file:"},
};

// prefix + target, one trailing '/' dropped and "/" + sub_url appended when sub_url is given.
bool buildUrl(char *url, const char *prefix, const char *target, const char *sub_url) {
    zu_detail::CommandLine line(url, kUrlSize);
    line.append(prefix);
    line.append(target);
    if (!line.ok()) return false;
    if (sub_url != nullptr && sub_url[0] != '\0') {
        const size_t n = std::strlen(url);
        if (n > 0 && url[n - 1] == '/') url[n - 1] = '\0';
        zu_detail::CommandLine rest(url + std::strlen(url), kUrlSize - std::strlen(url));
        rest.appendChar('/');
        rest.append(sub_url);
        if (!rest.ok()) return false;
    }
    return true;
}

bool runsOk(const char *command) { return std::system(command) == 0; }

bool tryUserBrowser(const char *value, const char *target, const char *sub_url) {
    char url[kUrlSize];
    if (!buildUrl(url, "", target, sub_url)) return false;
    char command[kCommandSize];
    zu_detail::CommandLine line(command, sizeof command);
    const char *mark = std::strstr(value, "%s");
    if (mark != nullptr) {
        line.append(value, static_cast<size_t>(mark - value));
        line.appendShellWord(url);
        line.append(mark + 2);
    } else {
        line.append(value);
    }
    line.append(" &");
    if (!line.ok()) {
        zuDebug(1, "zuExecBrowser", "ZU_BROWSER command too long: not run\n");
        return false;
    }
    zuDebug(50, "zuExecBrowser", "ZU_BROWSER command: %s\n", command);
    return runsOk(command);
}

bool tryBrowser(const Browser &b, const char *exe, const char *target, const char *sub_url, bool local) {
    char url[kUrlSize];
    if (!buildUrl(url, local ? b.local_prefix : "", target, sub_url)) {
        zuDebug(1, "zuExecBrowser", "URL too long for %s: not run\n", exe);
        return false;
    }
    {
        char command[kRemoteCommandSize];
        zu_detail::CommandLine line(command, sizeof command);
        line.appendShellWord(exe);
        if (b.remote == Remote::kOpenUrlOption) {
            line.append(" -remote ");
            line.appendShellWord("openURL(", url, ")");
        } else {
            line.append(" openURL ");
            line.appendShellWord(url);
        }
        if (line.ok()) {
            zuDebug(50, "zuExecBrowser", "buf2 = %s\n", command);
            if (runsOk(command)) return true;
        } else {
            zuDebug(1, "zuExecBrowser", "remote command for %s too long: not run\n", exe);
        }
    }
    char command[kCommandSize];
    zu_detail::CommandLine line(command, sizeof command);
    line.appendShellWord(exe);
    line.append(b.plain_open_url ? " openURL " : " ");
    line.appendShellWord(url);
    line.append(" &");
    if (!line.ok()) {
        zuDebug(1, "zuExecBrowser", "command for %s too long: not run\n", exe);
        return false;
    }
    zuDebug(50, "zuExecBrowser", "non-remote command: buf2 = %s\n", command);
    return runsOk(command);
}

}  // namespace

extern "C" {

zuBool zuExecBrowser(const char *base_url, const char *sub_url, zuBool local_path) {
    if (base_url == nullptr || base_url[0] == '\0') return ZU_FALSE;
    const bool local = local_path == ZU_TRUE;
    char *target = local ? xzuGetExactName(base_url) : xzuStrClone(base_url);
    if (target == nullptr) return ZU_FALSE;
    bool done = false;
    const char *user = std::getenv("ZU_BROWSER");
    if (user != nullptr) done = tryUserBrowser(user, target, sub_url);
    for (const Browser &b : kBrowsers) {
        for (int col = 0; !done; ++col) {
            char *dir = xzuCutPathList(kSearchPath, col);
            if (dir == nullptr) break;
            char exe[kExeSize];
            const int n = std::snprintf(exe, sizeof exe, "%s%c%s", dir, '/', b.exe);
            _xzuFree(dir);
            if (n < 0 || static_cast<size_t>(n) >= sizeof exe) continue;  // a cut name is another file
            zuDebug(50, "zuExecBrowser", "exefile = %s\n", exe);
            if (!zuIsFile(exe)) continue;
            done = tryBrowser(b, exe, target, sub_url, local);
        }
        if (done) break;
    }
    _xzuFree(target);
    return done ? ZU_TRUE : ZU_FALSE;
}

}  // extern "C"
