// A stand-in output plug-in for the host's tests: it takes whatever it is given, writes the
// samples as they come to the file it is told to open, and reports every setting and the name it
// was asked to open, one line each, to the file $ZU_SPY_REPORT. With ZU_SPY_REFUSE_PROC set it
// refuses a descriptor's name under /proc, as a plug-in that stages its own file in the target's
// folder must (with errno set, or none with ZU_SPY_REFUSE_PROC=silently).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zuOutputPlugin.h"

namespace {

struct Spy {
    FILE *out = nullptr;
    int bits = 16;
    int channels = 2;
};

void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...) {
    const char *path = std::getenv("ZU_SPY_REPORT");
    if (path == nullptr) return;
    FILE *f = std::fopen(path, "a");
    if (f == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fclose(f);
}

void *initInstance(const char *) { return new Spy(); }
zuBool freeInstance(void *instance) {
    Spy *spy = static_cast<Spy *>(instance);
    if (spy->out != nullptr) std::fclose(spy->out);
    delete spy;
    return ZU_TRUE;
}
zuBool setSampleBit(void *instance, int bits) {
    static_cast<Spy *>(instance)->bits = bits;
    return ZU_TRUE;
}
zuBool setChannel(void *instance, int channels) {
    static_cast<Spy *>(instance)->channels = channels;
    return ZU_TRUE;
}
zuBool setSampleRate(void *, double) { return ZU_TRUE; }
zuBool setSongInfo(void *, zuSongInfo *song) {
    zuSongInfoV2 ext;
    std::memcpy(&ext, song, sizeof ext);  // the two records share their first fields' offsets
    report("song mask=0x%x track=%d", static_cast<unsigned>(song->info_mask), static_cast<int>(song->track));
    if ((song->info_mask & ZU_SONG_TRACK_TOTAL_MASK) != 0) report(" total=%d", static_cast<int>(ext.track_total));
    report(" year=%s genre=%s\n", song->release, song->genre);
    return ZU_TRUE;
}
zuPluginError openFile(void *instance, const char *name, const char *) {
    Spy *spy = static_cast<Spy *>(instance);
    // A descriptor's own name ("/proc/self/fd/7"), whose folder is no folder to write in.
    const char *fd_prefix = "/proc/self/fd/";
    const bool descriptor =
        std::strncmp(name, fd_prefix, std::strlen(fd_prefix)) == 0 && std::strchr(name + std::strlen(fd_prefix), '/') == nullptr;
    report("open %s\n", descriptor ? "descriptor" : "named");
    const char *refuse = std::getenv("ZU_SPY_REFUSE_PROC");
    if (descriptor && refuse != nullptr) {
        errno = std::strcmp(refuse, "silently") == 0 ? 0 : EOPNOTSUPP;
        return 0;
    }
    spy->out = std::fopen(name, "wb");
    return spy->out != nullptr ? 1 : 0;
}
long writeSamples(void *instance, char *data, long length) {
    Spy *spy = static_cast<Spy *>(instance);
    const size_t width = spy->bits == 16 ? 2 : spy->bits == 33 ? 8 : 4;
    if (spy->out == nullptr || std::fwrite(data, width, static_cast<size_t>(length), spy->out) != static_cast<size_t>(length))
        return -1;
    return length;
}
zuBool closeFile(void *instance) {
    Spy *spy = static_cast<Spy *>(instance);
    const bool ok = spy->out != nullptr && std::fclose(spy->out) == 0;
    spy->out = nullptr;
    report("close\n");
    return ok ? ZU_TRUE : ZU_FALSE;
}

zuOutputPluginRec g_rec = [] {
    zuOutputPluginRec r;
    std::memset(&r, 0, sizeof r);
    r.type = "output";
    r.plugin_id = "spy";
    r.init_instance = initInstance;
    r.free_instance = freeInstance;
    r.song_info_mask = 0xFFF;
    r.set_song_info = setSongInfo;
    r.set_sample_bit = setSampleBit;
    r.set_channel = setChannel;
    r.set_sample_rate = setSampleRate;
    r.open = openFile;
    r.close = closeFile;
    r.write = writeSamples;
    return r;
}();

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int zuPluginSystemVersion(void) { return 1007; }
__attribute__((visibility("default"))) int zuPluginSupportedVersion(void) { return 1003; }
__attribute__((visibility("default"))) zuOutputPluginRec *zuGetPluginRec(void) { return &g_rec; }
}
