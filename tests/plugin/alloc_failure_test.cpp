// Allocation failure at every point of an encode through the plug-in record. This program
// replaces malloc, realloc and the C++ allocation functions for the whole process (module
// included) so that, once armed, the Nth allocation fails; the encode is run for N = 1, 2, ...
// until one completes without reaching N. With the memory-error exit turned off, as a host that
// handles failures would, every run must end cleanly: no crash or escaped exception, no leak
// (checked after each run under LeakSanitizer), and the file either absent or decodable, and a
// run reported as a success must have written exactly the input and its tag.
#include <dlfcn.h>
#include <gtest/gtest.h>
#if defined(__GNUC__) && !defined(__clang__)
// operator delete below frees what operator new took from malloc: matched by construction.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <sys/stat.h>

#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "APEDecompress.h"
#include "APEIO.h"
#include "APETag.h"
#include "plugin_harness.h"
#include "zuMemory.h"
#include "zu_test_support.h"

// ---- The failing allocator --------------------------------------------------------------------

// These run before the sanitizer runtime is ready (the dynamic loader allocates while it sets up
// its interceptors), so they are not instrumented and use atomic builtins, not std::atomic.
#define ZU_ALLOCATOR_CODE __attribute__((no_sanitize_address, noinline))

// Under a sanitizer the real functions are its interceptors, bound by the loader.
extern "C" void *__interceptor_malloc(size_t) __attribute__((weak));
extern "C" void *__interceptor_realloc(void *, size_t) __attribute__((weak));
extern "C" void __interceptor_free(void *) __attribute__((weak));

namespace {

long g_countdown = 0;  // > 0: armed; the allocation that brings it to 0 fails
long g_allocations = 0;

ZU_ALLOCATOR_CODE bool failThisOne() {
    __atomic_fetch_add(&g_allocations, 1, __ATOMIC_RELAXED);
    long c = __atomic_load_n(&g_countdown, __ATOMIC_RELAXED);
    while (c > 0) {
        if (__atomic_compare_exchange_n(&g_countdown, &c, c - 1, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return c == 1;
    }
    return false;
}

void setCountdown(long n) { __atomic_store_n(&g_countdown, n, __ATOMIC_RELAXED); }
long takeCountdown() { return __atomic_exchange_n(&g_countdown, 0, __ATOMIC_RELAXED); }
void resetAllocations() { __atomic_store_n(&g_allocations, 0, __ATOMIC_RELAXED); }
long allocations() { return __atomic_load_n(&g_allocations, __ATOMIC_RELAXED); }

using MallocFn = void *(*)(size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);
MallocFn g_real_malloc = nullptr;
ReallocFn g_real_realloc = nullptr;
FreeFn g_real_free = nullptr;

// Without a sanitizer the C library's functions are looked up on first use. The look-up may
// allocate itself; those few blocks come from a static arena and are never freed.
alignas(16) unsigned char g_arena[16 * 1024];
size_t g_arena_used = 0;
bool g_resolving = false;

ZU_ALLOCATOR_CODE bool inArena(const void *p) {
    const auto a = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(g_arena);
    return a >= base && a < base + sizeof g_arena;
}

ZU_ALLOCATOR_CODE void *arenaAllocate(size_t n) {
    const size_t at = (g_arena_used + 15) & ~size_t(15);
    if (n > sizeof g_arena - at) return nullptr;
    g_arena_used = at + n;
    return g_arena + at;
}

ZU_ALLOCATOR_CODE bool resolve() {
    if (g_real_malloc != nullptr) return true;
    if (__interceptor_malloc != nullptr && __interceptor_realloc != nullptr && __interceptor_free != nullptr) {
        g_real_realloc = __interceptor_realloc;
        g_real_free = __interceptor_free;
        g_real_malloc = __interceptor_malloc;
        return true;
    }
    if (g_resolving) return false;
    g_resolving = true;
    g_real_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    g_real_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    g_real_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    g_resolving = false;
    return g_real_malloc != nullptr;
}

ZU_ALLOCATOR_CODE void *allocateAligned(size_t n, size_t align) {
    if (failThisOne()) return nullptr;
    void *p = nullptr;
    return posix_memalign(&p, align < sizeof(void *) ? sizeof(void *) : align, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

}  // namespace

extern "C" ZU_ALLOCATOR_CODE void *malloc(size_t n) {
    if (!resolve()) return arenaAllocate(n);
    if (failThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    return g_real_malloc(n);
}

extern "C" ZU_ALLOCATOR_CODE void *realloc(void *p, size_t n) {
    if (inArena(p)) {
        // An early block leaves the arena; its size is unknown, so copy what the arena holds.
        void *q = malloc(n);
        if (q != nullptr) {
            const size_t room = sizeof g_arena - static_cast<size_t>(static_cast<unsigned char *>(p) - g_arena);
            __builtin_memcpy(q, p, n < room ? n : room);
        }
        return q;
    }
    if (!resolve()) return p == nullptr ? arenaAllocate(n) : nullptr;
    if (n != 0 && failThisOne()) {
        errno = ENOMEM;
        return nullptr;
    }
    return g_real_realloc(p, n);
}

extern "C" ZU_ALLOCATOR_CODE void free(void *p) {
    if (p == nullptr || inArena(p)) return;
    if (resolve()) g_real_free(p);
}

// operator new and delete over malloc and free, so that every C++ allocation counts too (the
// sanitizer runtimes would otherwise allocate for new without going through malloc).
void *operator new(size_t n) {
    // The counted call is malloc's own.
    void *p = n == 0 ? malloc(1) : malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return n == 0 ? malloc(1) : malloc(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return n == 0 ? malloc(1) : malloc(n); }
void *operator new(size_t n, std::align_val_t a) {
    void *p = allocateAligned(n, static_cast<size_t>(a));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

// LeakSanitizer's check between runs, where it is linked in.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

// ---- The test ---------------------------------------------------------------------------------

namespace {

using zuplug::Pcm;

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::wstring widen(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct Outcome {
    bool instance = false;
    int open_result = 0;
    bool writes_ok = true;
    long pos = 0;
    zuBool close_result = ZU_FALSE;
};

// The host's whole sequence for one file. Everything it needs is prepared by the caller, so that
// the armed window holds the plug-in's allocations only.
Outcome encode(const zuOutputPluginRec *rec, const std::string &path, const Pcm &pcm, const std::string &bytes,
               zuSongInfo song, long write_size) {
    Outcome o;
    void *inst = rec->init_instance(nullptr);
    if (inst == nullptr) return o;
    o.instance = true;
    rec->set_sample_bit(inst, pcm.bits);
    rec->set_channel(inst, pcm.channels);
    rec->set_sample_rate(inst, pcm.rate);
    zuOptions options = rec->init_options(inst, nullptr);
    if (options != nullptr) {
        if (zuGetNumOption(options) == 1) zuConvertOptionValue(&zuGetOptionList(options)[0], "3");
        rec->free_options(inst, options);
    }
    rec->set_song_info(inst, &song);
    o.open_result = rec->open(inst, path.c_str(), "w");
    if (o.open_result == 1) {
        const size_t step = pcm.bits == 16 ? 2 : pcm.bits == 33 ? 8 : 4;
        const long total = static_cast<long>(pcm.samples());
        for (long done = 0; done < total && o.writes_ok;) {
            const long n = total - done < write_size ? total - done : write_size;
            if (rec->write(inst, const_cast<char *>(&bytes[static_cast<size_t>(done) * step]), n) != n)
                o.writes_ok = false;
            done += n;
        }
        o.pos = rec->get_current_pos(inst);
        o.close_result = rec->close(inst);
    }
    rec->free_instance(inst);
    return o;
}

// Decodes the file with the codec's decoder. The number of blocks when it opens, decodes with
// good CRCs and MD5 and gives the input's first blocks; else -1, with the reason in why.
long decodedPrefixBlocks(const std::string &path, const std::string &want, int block_align, std::string *why) {
    APE::CAPEDecompress dec;
    if (dec.Open(widen(path).c_str()) != 0) {
        *why = "cannot be opened: " + dec.GetErrorText();
        return -1;
    }
    std::vector<unsigned char> got;
    if (dec.DecodeAll(got) != 0) {
        *why = "cannot be decoded: " + dec.GetErrorText();
        return -1;
    }
    if (dec.VerifyMD5() != 0) {
        *why = "fails its MD5";
        return -1;
    }
    if (got.size() > want.size() || got.size() % static_cast<size_t>(block_align) != 0 ||
        std::memcmp(got.data(), want.data(), got.size()) != 0) {
        *why = "does not hold the input's first blocks";
        return -1;
    }
    return static_cast<long>(got.size() / static_cast<size_t>(block_align));
}

struct Case {
    int bits, channels;
    long frames, write_size;
};

// Runs the encode once without failures, then once for every N with the Nth allocation failing.
// Every run must end without a crash, an escaped exception or a leak, and a run reported as a
// success must have written the whole input and its tag. With check_files, the file a failed run
// leaves must be absent or decodable (a whole number of the input's first blocks).
void sweep(const Case &c, bool check_files) {
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer runtime cannot take a failed allocation inside a thread's start (it aborts), so
    // the encoder runs without worker threads there; the plain build covers the threads too.
    zutest::ScopedEnv one_thread("ZU_MONKEY_THREADS", "1");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    zutest::ScopedEnv one_thread("ZU_MONKEY_THREADS", "1");
#endif
#endif
    // The dynamic loader keeps what it allocates for the module where LeakSanitizer does not
    // look once malloc is this program's; those blocks are not the module's leaks.
    if (__lsan_disable != nullptr) __lsan_disable();
    const zuOutputPluginRec *rec = zuplug::module().rec;
    if (__lsan_enable != nullptr) __lsan_enable();
    ASSERT_NE(rec, nullptr);
    zuSetMemoryErrorExit(0);
    zutest::TempDir dir;
    const std::string path = dir.file("out.ape");
    const Pcm pcm = zuplug::makeSignal(c.bits, c.channels, c.frames, 7, 44100);
    const std::string bytes = zuplug::hostBytes(pcm), want = zuplug::decodedBytes(pcm);
    const int block_align = c.channels * (c.bits == 24 ? 3 : c.bits / 8);
    const long blocks = static_cast<long>(want.size()) / block_align;
    zuSongInfo song;
    std::memset(&song, 0, sizeof song);
    song.info_mask = ZU_SONG_TITLE_MASK | ZU_SONG_ARTIST_MASK | ZU_SONG_TRACK_MASK;
    std::strcpy(song.title, "Allocation");
    std::strcpy(song.artist, "Failure");
    song.track = 3;

    // The run without failures: a complete file, and the number of allocations it makes.
    resetAllocations();
    const Outcome clean = encode(rec, path, pcm, bytes, song, c.write_size);
    const long total = allocations();
    ASSERT_EQ(clean.close_result, ZU_TRUE);
    std::string why;
    ASSERT_EQ(decodedPrefixBlocks(path, want, block_align, &why), blocks) << why;
    ASSERT_GT(total, 10);

    int reported = 0, absorbed = 0, files_left = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
        std::remove(path.c_str());
        setCountdown(n);
        const Outcome o = encode(rec, path, pcm, bytes, song, c.write_size);
        const bool hit = takeCountdown() == 0;
        if (__lsan_do_recoverable_leak_check != nullptr) {
            ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leak after a failed allocation";
        }
        if (!hit) {
            EXPECT_GE(n, total / 2) << "far fewer allocations than the run without failures";
            break;
        }
        const bool success = o.instance && o.open_result == 1 && o.writes_ok && o.close_result == ZU_TRUE;
        if (success) {
            // A failure the plug-in absorbed: the file must be whole, tag included.
            ++absorbed;
            ASSERT_EQ(decodedPrefixBlocks(path, want, block_align, &why), blocks) << "reported complete, but " << why;
            EXPECT_EQ(o.pos, static_cast<long>(pcm.samples()));
            APE::CStdLibFileIO io;
            ASSERT_EQ(io.Open(widen(path).c_str(), true), 0);
            APE::CAPETag tag(&io, true, false);
            EXPECT_EQ(tag.GetFieldString(L"Title"), "Allocation") << "reported complete without its tag";
            continue;
        }
        ++reported;
        if (exists(path)) ++files_left;
        if (check_files && exists(path)) {
            EXPECT_GE(decodedPrefixBlocks(path, want, block_align, &why), 0) << "a failed encode left a file that " << why;
        }
    }
    std::printf("%ld allocations; %d failures reported (%d leaving a file), %d absorbed\n", total, reported,
                files_left, absorbed);
}

class AllocationFailure : public ::testing::TestWithParam<Case> {};

TEST_P(AllocationFailure, EveryFailedAllocationEndsCleanlyWithoutLeaks) { sweep(GetParam(), false); }

// A failed encode finishes its file with the frames already complete, or removes a file that
// holds none.
TEST_P(AllocationFailure, AFailedEncodeLeavesADecodableFileOrNone) { sweep(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Formats, AllocationFailure,
                         ::testing::Values(Case{16, 2, 80000, 20000},  // two frames at level 3
                                           Case{24, 1, 3000, 700},     // the staged 24-bit path
                                           Case{33, 2, 2000, 999}),    // doubles to float
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::to_string(i.param.bits) + "bit_" + std::to_string(i.param.channels) + "ch";
                         });

}  // namespace
