// The encoder's calling contract: any split of AddData gives the same file, frames are written
// as they complete, refused formats create no file, and every failure has its own code; and the
// file I/O's move of bytes back inside a file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "APEIO.h"
#include "ape_test_util.h"
#include "test_signal.h"
#include "zu_test_support.h"

using apetest::Bytes;

namespace {

bool exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

struct Encoder {
    std::unique_ptr<APE::IAPECompress> e{APE::CreateIAPECompress(nullptr)};
    int start(const std::string &path, int channels, int bits, int rate, int level, bool isFloat = false,
              int64_t maxBytes = -1, int tag = 1) {
        APE::WAVEFORMATEX w;
        APE::FillWaveFormatEx(&w, tag, rate, bits, channels);
        return e->Start(apetest::widen(path).c_str(), &w, isFloat, maxBytes, level, nullptr, -1, 0);
    }
};

}  // namespace

TEST(ApeEncoder, AnyAddDataSplitGivesTheSameFile) {
    struct Row {
        const char *name;
        int channels, bits;
        size_t chunk;
    } rows[] = {{"1 byte, stereo 16", 2, 16, 1}, {"3 bytes (splits samples), stereo 16", 2, 16, 3},
                {"7 bytes, mono 24", 1, 24, 7},  {"5 bytes, stereo 32", 2, 32, 5},
                {"frame + 1 block", 2, 16, 73728 * 4 + 4}, {"odd large, stereo 8", 2, 8, 100003},
                {"5 bytes, 6 channels 32", 6, 32, 5},     {"127 bytes, 32 channels 32", 32, 32, 127}};
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes pcm = zutest::makeSignal(zutest::Signal::mix, r.channels, r.bits, 73728 + 3001, 11);
        apetest::EncodeOptions o;
        o.channels = r.channels;
        o.bits = r.bits;
        o.level = 1000;
        ASSERT_EQ(apetest::encodeFile(dir.file("whole.ape"), pcm, o), 0);
        o.chunk = r.chunk;
        ASSERT_EQ(apetest::encodeFile(dir.file("split.ape"), pcm, o), 0);
        EXPECT_EQ(zutest::firstDifference(apetest::readBytes(dir.file("split.ape")),
                                          apetest::readBytes(dir.file("whole.ape"))),
                  -1);
    }
}

TEST(ApeEncoder, TrailingPartialBlockIsDropped) {
    zutest::TempDir dir;
    Bytes pcm = zutest::makeSignal(zutest::Signal::noise, 2, 16, 1000, 2);
    apetest::EncodeOptions o;
    ASSERT_EQ(apetest::encodeFile(dir.file("a.ape"), pcm, o), 0);
    pcm.push_back(0x12);
    pcm.push_back(0x34);
    pcm.push_back(0x56);
    ASSERT_EQ(apetest::encodeFile(dir.file("b.ape"), pcm, o), 0);
    EXPECT_EQ(apetest::readBytes(dir.file("a.ape")), apetest::readBytes(dir.file("b.ape")));
}

// Frames reach the file while encoding: memory holds at most about one frame of input.
TEST(ApeEncoder, WritesFramesAsTheyComplete) {
    zutest::TempDir dir;
    const std::string path = dir.file("s.ape");
    Encoder enc;
    ASSERT_EQ(enc.start(path, 2, 16, 44100, 1000), 0);
    const Bytes pcm = zutest::makeSignal(zutest::Signal::noise, 2, 16, 73728, 4);
    struct stat st;
    off_t last = 0;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_EQ(enc.e->AddData(pcm.data(), int64_t(pcm.size())), 0);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // noise compresses little: each frame adds well over 200 KB (stdio may hold 8 KB back)
        EXPECT_GT(st.st_size, last + 200000) << "after frame " << frame;
        last = st.st_size;
    }
    ASSERT_EQ(enc.e->Finish(nullptr, 0, 0), 0);
}

TEST(ApeEncoder, RefusedFormatsGiveDistinctCodesAndNoFile) {
    struct Row {
        const char *name;
        int channels, bits, rate, level;
        bool isFloat;
        int64_t maxBytes;
        int tag, expect;
    } rows[] = {
        {"33 channels", 33, 16, 44100, 2000, false, -1, 1, APE::ERROR_UNSUPPORTED_CHANNELS},
        {"0 channels", 0, 16, 44100, 2000, false, -1, 1, APE::ERROR_UNSUPPORTED_CHANNELS},
        {"7 channels, 16 bits", 7, 16, 44100, 2000, false, -1, 1, APE::ERROR_UNSUPPORTED_CHANNELS},
        {"7 channels, 24 bits", 7, 24, 44100, 2000, false, -1, 1, APE::ERROR_UNSUPPORTED_CHANNELS},
        {"12 bits", 2, 12, 44100, 2000, false, -1, 1, APE::ERROR_UNSUPPORTED_FORMAT},
        {"float 16 bits", 2, 16, 44100, 2000, true, -1, 3, APE::ERROR_UNSUPPORTED_FORMAT},
        {"level 1500", 2, 16, 44100, 1500, false, -1, 1, APE::ERROR_UNSUPPORTED_FORMAT},
        {"level 6000", 2, 16, 44100, 6000, false, -1, 1, APE::ERROR_UNSUPPORTED_FORMAT},
        {"rate 0", 2, 16, 0, 2000, false, -1, 1, APE::ERROR_UNSUPPORTED_FORMAT},
        {"format tag 2", 2, 16, 44100, 2000, false, -1, 2, APE::ERROR_UNSUPPORTED_FORMAT},
        {"known length 0", 2, 16, 44100, 2000, false, 0, 1, APE::ERROR_INVALID_PARAMETER},
    };
    zutest::TempDir dir;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Encoder enc;
        EXPECT_EQ(enc.start(dir.file("x.ape"), r.channels, r.bits, r.rate, r.level, r.isFloat, r.maxBytes, r.tag),
                  r.expect);
        EXPECT_FALSE(exists(dir.file("x.ape")));
        const uint8_t b[4] = {};
        EXPECT_EQ(enc.e->AddData(b, 4), APE::ERROR_NOT_STARTED);
    }
}

TEST(ApeEncoder, CallOrderAndOutputErrors) {
    zutest::TempDir dir;
    {
        Encoder enc;
        const uint8_t b[4] = {};
        EXPECT_EQ(enc.e->AddData(b, 4), APE::ERROR_NOT_STARTED);
        EXPECT_EQ(enc.e->Finish(nullptr, 0, 0), APE::ERROR_NOT_STARTED);
        EXPECT_EQ(enc.start(dir.file("missing/dir/x.ape"), 2, 16, 44100, 2000), APE::ERROR_INVALID_OUTPUT_FILE);
        EXPECT_EQ(enc.e->AddData(b, 4), APE::ERROR_NOT_STARTED);
    }
    {
        Encoder enc;
        ASSERT_EQ(enc.start(dir.file("k.ape"), 2, 16, 44100, 2000, false, 400), 0);
        const Bytes pcm(404, 1);
        EXPECT_EQ(enc.e->AddData(pcm.data(), 404), APE::ERROR_TOO_MUCH_DATA);
        EXPECT_EQ(enc.e->AddData(pcm.data(), 400), 0);
        EXPECT_EQ(enc.e->AddData(nullptr, 4), APE::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(enc.e->Finish(nullptr, 0, 0), 0);
        EXPECT_EQ(enc.e->Finish(nullptr, 0, 0), APE::ERROR_ALREADY_FINISHED);
        EXPECT_EQ(enc.e->AddData(pcm.data(), 4), APE::ERROR_ALREADY_FINISHED);
    }
}

// A disk that is full from the start: Start writes header and seek table through to the file,
// so it reports the failure itself, and leaves an existing file where it was.
TEST(ApeEncoder, FullDiskIsReportedByStart) {
    if (!exists("/dev/full")) FAIL() << "/dev/full is needed to simulate a full disk";
    Encoder enc;
    EXPECT_EQ(enc.start("/dev/full", 2, 16, 44100, 1000), APE::ERROR_IO_WRITE);
    const uint8_t b[4] = {};
    EXPECT_EQ(enc.e->AddData(b, 4), APE::ERROR_NOT_STARTED);
    EXPECT_TRUE(exists("/dev/full"));
}

// No audio at all: no frame and the padding word; an unknown length's seek table is compacted to
// one zero entry (the layout of a known length of one frame that got no audio), the full table
// kept when asked for.
TEST(ApeEncoder, EmptyInputGivesTheDocumentedFile) {
    zutest::TempDir dir;
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full seek table kept" : "compacted");
        apetest::EncodeOptions o;
        o.level = 3000;
        o.flags = full ? APE::APE_OPTION_KEEP_FULL_SEEK_TABLE : 0;
        ASSERT_EQ(apetest::encodeFile(dir.file("e.ape"), Bytes(), o), 0);
        const Bytes f = apetest::readBytes(dir.file("e.ape"));
        const uint32_t table = full ? 233020u : 4u;
        ASSERT_EQ(f.size(), 76u + table + 4u);
        EXPECT_EQ(apetest::le32(f, 16), table);    // seek table bytes
        EXPECT_EQ(apetest::le32(f, 24), 4u);       // frame data: the padding word
        EXPECT_EQ(apetest::le32(f, 60), 73728u);   // final-frame blocks = blocks per frame
        EXPECT_EQ(apetest::le32(f, 64), 0u);       // no frames
        for (size_t i = 76; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;
    }
}

TEST(ApeEncoder, WaveFormatAndErrorTexts) {
    APE::WAVEFORMATEX w;
    EXPECT_EQ(APE::FillWaveFormatEx(&w, 3, 48000, 32, 2), 0);
    EXPECT_EQ(w.wFormatTag, 3);
    EXPECT_EQ(w.nBlockAlign, 8);
    EXPECT_EQ(w.nAvgBytesPerSec, 384000u);
    EXPECT_EQ(APE::FillWaveFormatEx(nullptr, 1, 44100, 16, 2), APE::ERROR_INVALID_PARAMETER);
    const int codes[] = {APE::ERROR_INVALID_OUTPUT_FILE, APE::ERROR_UNSUPPORTED_FORMAT, APE::ERROR_IO_WRITE,
                         APE::ERROR_NOT_STARTED,         APE::ERROR_FRAME_LIMIT,       APE::ERROR_UNSUPPORTED_CHANNELS};
    for (int c : codes) EXPECT_STRNE(APE::GetErrorText(c), APE::GetErrorText(12345)) << c;
}

// Moving bytes back inside a file (the seek table's compaction): distances short (through the
// buffer, in rounds far smaller than the bytes moved) and long (in the kernel where it can), the
// ranges overlapping; the bytes before the target stay, the rest of the file is untouched.
TEST(ApeFileIO, MoveBackCopiesOverlappingRangesInPlace) {
    zutest::TempDir dir;
    const std::string path = dir.file("m.bin");
    Bytes data(3 * 1024 * 1024 + 777);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 2654435761u) >> 13);
    const struct {
        size_t to, from, end;
    } rows[] = {{76, 84, 2000000}, {100, 100 + 4097, data.size()}, {76, 76 + 233020, data.size()},
                {0, 65536, 65536 + 1}};
    uint8_t buffer[1000];
    for (const auto &row : rows) {
        SCOPED_TRACE("from " + std::to_string(row.from) + " to " + std::to_string(row.to) + ", up to " +
                     std::to_string(row.end));
        apetest::writeBytes(path, data);
        APE::CStdLibFileIO io;
        ASSERT_EQ(io.Open(apetest::widen(path).c_str(), false), APE::kIOSuccess);
        ASSERT_EQ(io.MoveBack(int64_t(row.from), int64_t(row.end), int64_t(row.to), buffer, sizeof buffer),
                  APE::kIOSuccess);
        ASSERT_EQ(io.Close(), APE::kIOSuccess);
        Bytes want = data;
        std::copy(data.begin() + long(row.from), data.begin() + long(row.end), want.begin() + long(row.to));
        EXPECT_EQ(zutest::firstDifference(apetest::readBytes(path), want), -1);
    }
    // A range past the end of the file is a failed read, by either way.
    apetest::writeBytes(path, data);
    APE::CStdLibFileIO io;
    ASSERT_EQ(io.Open(apetest::widen(path).c_str(), false), APE::kIOSuccess);
    EXPECT_EQ(io.MoveBack(8, int64_t(data.size()) + 10, 0, buffer, sizeof buffer), APE::kIOReadFailed);
    EXPECT_EQ(io.MoveBack(200000, int64_t(data.size()) + 10, 0, buffer, sizeof buffer), APE::kIOReadFailed);
    APE::CStdLibFileIO readOnly;
    ASSERT_EQ(readOnly.Open(apetest::widen(path).c_str(), true), APE::kIOSuccess);
    EXPECT_EQ(readOnly.MoveBack(8, 100, 0, buffer, sizeof buffer), APE::kIONotOpen);
}

// Room for the frames in flight: on a disk with room to spare nothing is allocated ahead; on a
// small one (a tmpfs of 8 MiB) the room is allocated, and a request past the free room fails.
TEST(ApeFileRoom, AllocatedAheadOnlyWhereTheDiskIsShortOfRoom) {
    zutest::TempDir dir;
    const auto blocks = [](const std::string &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : int64_t(-1);
    };
    struct statvfs fs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    if (uint64_t(fs.f_bavail) * fs.f_frsize > (uint64_t(3) << 30)) {
        APE::CStdLibFileIO io;
        ASSERT_EQ(io.Create(apetest::widen(dir.file("big.ape")).c_str()), APE::kIOSuccess);
        EXPECT_EQ(io.Reserve(0, 4 << 20), APE::kIOSuccess);
        EXPECT_LT(blocks(dir.file("big.ape")), int64_t(1) << 20);
    }
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << ")";
    {
        APE::CStdLibFileIO io;
        ASSERT_EQ(io.Create(apetest::widen(dir.file("small.ape")).c_str()), APE::kIOSuccess);
        EXPECT_EQ(io.Reserve(0, 4 << 20), APE::kIOSuccess);
        EXPECT_GE(blocks(dir.file("small.ape")), int64_t(4) << 20);
        EXPECT_EQ(io.Reserve(4 << 20, 16 << 20), APE::kIOWriteFailed);
        EXPECT_EQ(io.GetSize(), 0);
    }
    umount2(dir.path().c_str(), MNT_DETACH);
}
