// Allocation, matrices and string clone through the module, failures included. A failure is made
// certain by a ceiling on the address space (64-bit builds), by ASan's allocation limit
// (sanitizer builds) or by filling the 32-bit address space, so no test depends on the machine.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <type_traits>
#include <vector>

#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"
#include "zu_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZU_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZU_TEST_ASAN 1
#endif
#endif

#ifdef ZU_TEST_ASAN
// Under ASan a request above 1 GiB fails with NULL instead of aborting the test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }
#endif

namespace {

// While alive, no single block of 1 GiB or more can be had (every request in this file that
// must fail asks for at least that), while small allocations keep working.
class AllocationCeiling {
public:
    AllocationCeiling() {
#ifndef ZU_TEST_ASAN
        if (sizeof(void *) == 8) {
            getrlimit(RLIMIT_AS, &saved_);
            struct rlimit lowered = saved_;
            lowered.rlim_cur = currentAddressSpace() + (256u << 20);
            if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < lowered.rlim_cur) lowered.rlim_cur = saved_.rlim_cur;
            limited_ = setrlimit(RLIMIT_AS, &lowered) == 0;
            // A user-mode emulator (qemu-user) accepts the call but keeps no such limit for the
            // guest; a block the limit forbids shows whether it holds.
            if (limited_) {
                void *p = std::malloc(512u << 20);
                inForce_ = p == nullptr;
                std::free(p);
            } else {
                inForce_ = false;
            }
        } else {
            // 32 bits: take the address space in 512 MiB pieces until none is left.
            for (int i = 0; i < 16; ++i) {
                void *p = std::malloc(512u << 20);
                if (p == nullptr) break;
                held_.push_back(p);
            }
        }
#endif
    }
    ~AllocationCeiling() {
        if (limited_) setrlimit(RLIMIT_AS, &saved_);
        for (void *p : held_) std::free(p);
    }
    // Whether requests of 1 GiB and more really fail while the ceiling lives.
    bool inForce() const { return inForce_; }
    AllocationCeiling(const AllocationCeiling &) = delete;
    AllocationCeiling &operator=(const AllocationCeiling &) = delete;

private:
    static rlim_t currentAddressSpace() {
        unsigned long pages = 0;
        FILE *f = std::fopen("/proc/self/statm", "r");
        if (f != nullptr) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        return static_cast<rlim_t>(pages) * 4096u;
    }
    struct rlimit saved_ {};
    bool limited_ = false;
    bool inForce_ = true;
    std::vector<void *> held_;
};

const char *const kNoCeiling =
    "no address-space ceiling can be set here (the limit is accepted but not kept, as under qemu-user)";

std::vector<int> g_exits;
void recordExit(int status) { g_exits.push_back(status); }

class Memory : public ::testing::Test {
protected:
    void SetUp() override {
        g_exits.clear();
        zuSetMemoryErrorExit(1);
    }
    void TearDown() override {
        zuSetMemoryErrorExit(1);
        zuSetExitFunc(nullptr);
        zusetstdio(nullptr, nullptr, nullptr);
    }
};

// The zuPrint records of a capture (ASan may add lines of its own to standard error).
std::vector<std::string> printed(const zutest::LogCapture &cap) {
    std::vector<std::string> out;
    for (const auto &r : cap.records())
        if (r.tag == "zuPrint") out.push_back(r.text);
    return out;
}

std::string bytesMessage(size_t n) { return "Can't malloc " + std::to_string(n) + " bytes"; }

}  // namespace

TEST_F(Memory, SmallAndOddSizesGiveAUsableBlock) {
    EXPECT_EQ(zu_memory_error_exit, 1);
    for (int n : {-5, -1, 0, 1, 2, 100}) {
        SCOPED_TRACE(n);
        char *p = xzuMalloc(n);
        ASSERT_NE(p, nullptr);
        const int usable = n < 1 ? 1 : n;
        std::memset(p, 'z', static_cast<size_t>(usable));  // ASan: the whole size is there
        _xzuFree(p);
    }
    _xzuFree(nullptr);
}

TEST_F(Memory, RemallocKeepsTheContents) {
    char *p = xzuRemalloc(nullptr, 10);  // as xzuMalloc(10)
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefghij", 10);
    p = xzuRemalloc(p, 100000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 10), "abcdefghij");
    p[99999] = 'e';
    p = xzuRemalloc(p, 0);  // shrinks to one byte, never zero
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'a');
    _xzuFree(p);
    char *q = xzuRemalloc(nullptr, -3);
    ASSERT_NE(q, nullptr);
    q[0] = 1;
    _xzuFree(q);
}

TEST_F(Memory, StrCloneCopiesWholeStrings) {
    EXPECT_EQ(xzuStrClone(nullptr), nullptr);
    const std::string long_text(5000, 'k');
    for (const std::string &s : {std::string(), std::string("x"), std::string("clone me"), long_text}) {
        SCOPED_TRACE(s.size());
        char *c = xzuStrClone(s.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, s.c_str());
        EXPECT_EQ(std::string(c), s);
        _xzuFree(c);
    }
}

template <typename T>
class Matrix : public ::testing::Test {};
struct MatrixKinds {
    // Plain char is unsigned on ARM: name the types by identity, not by signedness.
    template <typename T>
    static std::string GetName(int) {
        if (std::is_same<T, int>::value) return "int";
        if (std::is_same<T, short>::value) return "short";
        if (std::is_same<T, long>::value) return "long";
        if (std::is_same<T, float>::value) return "float";
        if (std::is_same<T, double>::value) return "double";
        if (std::is_same<T, char>::value) return "char";
        return "uchar";
    }
};

template <typename T> struct MatOps;
#define ZU_MAT_OPS(T, Alloc, Free)                                                   \
    template <> struct MatOps<T> {                                                   \
        static T **alloc(int r, int c) { return Alloc(r, c); }                       \
        static void release(T **m, int r) { Free(m, r); }                            \
    }
ZU_MAT_OPS(int, xzuIMatAlloc, xzuIMatFree);
ZU_MAT_OPS(short, xzuSMatAlloc, xzuSMatFree);
ZU_MAT_OPS(long, xzuLMatAlloc, xzuLMatFree);
ZU_MAT_OPS(float, xzuFMatAlloc, xzuFMatFree);
ZU_MAT_OPS(double, xzuDMatAlloc, xzuDMatFree);
ZU_MAT_OPS(char, xzuCMatAlloc, xzuCMatFree);
ZU_MAT_OPS(unsigned char, xzuUCMatAlloc, xzuUCMatFree);
#undef ZU_MAT_OPS

using MatrixTypes = ::testing::Types<int, short, long, float, double, char, unsigned char>;
TYPED_TEST_SUITE(Matrix, MatrixTypes, MatrixKinds);

TYPED_TEST(Matrix, RowsAreContiguousAndSmallSizesBecomeOne) {
    using T = TypeParam;
    struct Row { int row, col, rows, cols; };
    for (const Row s : {Row{3, 4, 3, 4}, Row{0, 0, 1, 1}, Row{-2, 5, 1, 5}, Row{4, -1, 4, 1}, Row{1, 1, 1, 1},
                        Row{2, 2, 2, 2}, Row{300, 7, 300, 7}}) {
        SCOPED_TRACE(std::to_string(s.row) + "x" + std::to_string(s.col));
        T **m = MatOps<T>::alloc(s.row, s.col);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < s.rows; ++i) {
            EXPECT_EQ(reinterpret_cast<const char *>(m[i]) - reinterpret_cast<const char *>(m[0]),
                      static_cast<std::ptrdiff_t>(i) * s.cols * static_cast<std::ptrdiff_t>(sizeof(T)));
        }
        // Every cell is there, and the data can be walked linearly from row 0.
        for (int i = 0; i < s.rows; ++i)
            for (int j = 0; j < s.cols; ++j) m[i][j] = static_cast<T>((i * s.cols + j) % 100);
        for (int k = 0; k < s.rows * s.cols; ++k) ASSERT_EQ(m[0][k], static_cast<T>(k % 100));
        MatOps<T>::release(m, s.row);
    }
    MatOps<T>::release(nullptr, 3);  // nothing to free
}

TEST(MatrixLayout, DoubleRowsOfFourAre32BytesApart) {
    double **m = xzuDMatAlloc(3, 4);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(m[1]) - reinterpret_cast<char *>(m[0]), 32);
    EXPECT_EQ(reinterpret_cast<char *>(m[2]) - reinterpret_cast<char *>(m[1]), 32);
    xzuDMatFree(m, 3);
    // The target's long is 4 bytes; this build's long is whatever the compiler makes it.
    long **l = xzuLMatAlloc(2, 3);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(l[1]) - reinterpret_cast<char *>(l[0]), static_cast<std::ptrdiff_t>(3 * sizeof(long)));
    xzuLMatFree(l, 2);
}

TEST_F(Memory, WithTheFlagOffFailuresReturnNullAndPrintNothing) {
    if (!AllocationCeiling().inForce()) GTEST_SKIP() << kNoCeiling;
    zuSetMemoryErrorExit(0);
    EXPECT_EQ(zu_memory_error_exit, 0);
    zusetstdio(stdin, stdout, stderr);  // errors would be printed if any were raised
    zuSetExitFunc(recordExit);
    char *keep = xzuMalloc(6);
    ASSERT_NE(keep, nullptr);
    std::memcpy(keep, "intact", 6);
    zutest::LogCapture cap;
    {
        AllocationCeiling ceiling;
        EXPECT_EQ(xzuMalloc(INT_MAX), nullptr);
        EXPECT_EQ(xzuRemalloc(nullptr, INT_MAX), nullptr);
        EXPECT_EQ(xzuRemalloc(keep, INT_MAX), nullptr);
        // The matrix cases: the row pointers cannot be had (no row is written), or the data
        // block cannot (the row pointers are released again; ASan's leak check sees to it).
        EXPECT_EQ(xzuCMatAlloc(250000000, 1), nullptr);
        EXPECT_EQ(xzuDMatAlloc(1, 250000000), nullptr);
        EXPECT_EQ(xzuUCMatAlloc(2, 1500000000), nullptr);
        EXPECT_EQ(xzuIMatAlloc(INT_MAX, INT_MAX), nullptr);  // wraps size_t: refused outright
        EXPECT_EQ(xzuSMatAlloc(65536, 65536), nullptr);      // 8 GiB, or 0 in 32-bit arithmetic
    }
    EXPECT_TRUE(printed(cap).empty()) << cap.raw();
    EXPECT_TRUE(g_exits.empty());
    EXPECT_EQ(std::string(keep, 6), "intact");  // the old block survives a failed resize
    _xzuFree(keep);
}

TEST_F(Memory, WithTheFlagOnFailuresGoThroughZuErrorWithStatusMinusOne) {
    if (!AllocationCeiling().inForce()) GTEST_SKIP() << kNoCeiling;
    zusetstdio(stdin, stdout, stderr);
    zuSetExitFunc(recordExit);  // records the status and returns, so the calls come back
    char *keep = xzuMalloc(4);
    ASSERT_NE(keep, nullptr);
    const size_t ptr = sizeof(void *);
    struct Row { const char *name; bool (*fails)(char *); std::string message; };
    const Row rows[] = {
        {"malloc", [](char *) { return xzuMalloc(INT_MAX) == nullptr; }, bytesMessage(INT_MAX)},
        {"remalloc of NULL", [](char *) { return xzuRemalloc(nullptr, 2000000000) == nullptr; }, bytesMessage(2000000000)},
        {"remalloc", [](char *p) { return xzuRemalloc(p, 2000000001) == nullptr; },
         "Can't realloc 2000000001 bytes"},
        {"matrix row pointers", [](char *) { return xzuFMatAlloc(250000000, 3) == nullptr; }, bytesMessage(250000000 * ptr)},
        {"matrix data", [](char *) { return xzuCMatAlloc(2, 1000000000) == nullptr; }, bytesMessage(2000000000)},
        {"matrix data beyond int", [](char *) { return xzuDMatAlloc(1, INT_MAX) == nullptr; }, bytesMessage(INT_MAX)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        g_exits.clear();
        zutest::LogCapture cap;
        bool failed;
        {
            AllocationCeiling ceiling;
            failed = r.fails(keep);
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(printed(cap), std::vector<std::string>{r.message});
        EXPECT_EQ(g_exits, std::vector<int>{-1});
    }
    _xzuFree(keep);
}

TEST(MemoryDeathTest, FailedAllocationEndsTheProcessWithStatusMinusOne) {
    if (!AllocationCeiling().inForce()) GTEST_SKIP() << kNoCeiling;
    EXPECT_EXIT(
        {
            zusetstdio(stdin, stdout, stderr);
            AllocationCeiling ceiling;
            xzuMalloc(INT_MAX);
            std::fputs("returned\n", stderr);
        },
        ::testing::ExitedWithCode(255), "I/zuPrint: Can't malloc 2147483647 bytes\n");
}
