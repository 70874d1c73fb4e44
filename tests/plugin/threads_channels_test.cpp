// Through the record: the file does not depend on the encoder's thread count (ZU_MONKEY_THREADS
// or the default); 3 to 32 channels are encoded and read back by our decoder (ffmpeg reads
// only mono and stereo), 7 channels at 16 and 24 bits are refused at open with the reason;
// a trailing partial block is reported at close; an absurd length is refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "plugin_harness.h"
#include "zu_test_support.h"

using zuplug::Pcm;
using zuplug::ScopedDebugLevel;
using zutest::ScopedEnv;

TEST(PluginThreads, FileIsTheSameAtEveryThreadCount) {
    // A row of 33 bits is accepted alongside 16 and 24; write_size differs per row so that 4096,
    // 1001 and 777 give three ways of cutting the signal into writes.
    struct Row {
        int bits, channels, level;
        long write_size;
    } rows[] = {{16, 2, 2, 4096}, {24, 2, 1, 1001}, {33, 6, 3, 777}};
    zutest::TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.bits) + " bits, " + std::to_string(row.channels) + " channels");
        // The length is 222183, which is 999 more than a whole multiple of 73728, so the signal
        // does not end on that boundary.
        const Pcm pcm = zuplug::makeSignal(row.bits, row.channels, 3 * 73728 + 999, 9, 48000);
        std::string first;
        // The null pointer is cast because the braced list needs one element type; a bare nullptr
        // beside string literals would not deduce to const char *.
        for (const char *threads : {"1", "2", "8", static_cast<const char *>(nullptr), "none"}) {
            SCOPED_TRACE(std::string("ZU_MONKEY_THREADS=") + (threads ? threads : "(unset)"));
            // The setting must be in place before the encode below, and it lasts for one pass of
            // the loop.
            ScopedEnv env("ZU_MONKEY_THREADS", threads);
            // Each pass reuses the same path, so the result is read into memory before the next
            // encode replaces it.
            const std::string path = dir.file("t.ape");
            const zuplug::EncodeResult r = zuplug::encodeThroughPlugin(path, pcm, row.level, row.write_size);
            ASSERT_EQ(r.open_result, 1);
            EXPECT_TRUE(r.writes_ok);
            EXPECT_EQ(r.close_result, ZU_TRUE);
            const std::string file = zutest::readFile(path);
            // The run at "1" becomes the reference and is checked by decoding. Later runs only
            // have to match it byte for byte, so one decode vouches for them too; -1 means no
            // difference was found.
            if (first.empty()) {
                first = file;
                EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(path), zuplug::decodedBytes(pcm)), -1);
            } else {
                EXPECT_EQ(zuplug::firstDifference(file, first), -1);
            }
        }
    }
}

TEST(PluginMultichannel, ChannelCountsThroughTheRecord) {
    struct Row {
        int bits, channels, level;
    } rows[] = {{16, 3, 2}, {16, 6, 2}, {24, 6, 1}, {16, 8, 3}, {24, 4, 2}, {32, 5, 2},
                {33, 8, 2}, {32, 7, 1}, {33, 7, 2}, {16, 32, 4}};
    zutest::TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.bits) + " bits, " + std::to_string(row.channels) + " channels");
        const Pcm pcm = zuplug::makeSignal(row.bits, row.channels, 80000, 3, 48000);
        const std::string path = dir.file("m.ape");
        const zuplug::EncodeResult r = zuplug::encodeThroughPlugin(path, pcm, row.level, 4096);
        ASSERT_EQ(r.open_result, 1);
        EXPECT_TRUE(r.writes_ok);
        EXPECT_EQ(r.close_result, ZU_TRUE);
        zuplug::ApeHeader h;
        ASSERT_TRUE(zuplug::readApeHeader(path, &h));
        EXPECT_EQ(h.channels, row.channels);
        // A signal of 33 bits is recorded as 32 in the header, so this field alone cannot tell the
        // two apart; the decoded bytes below are compared as well.
        EXPECT_EQ(h.bits, row.bits == 33 ? 32 : row.bits);
        EXPECT_EQ(h.rate, 48000);
        EXPECT_EQ(zuplug::firstDifference(zuplug::decodeWithCodec(path), zuplug::decodedBytes(pcm)), -1);
    }
}

TEST(PluginMultichannel, SevenChannelsAt16And24BitsAreRefusedAtOpen) {
    const zuOutputPluginRec *rec = zuplug::module().rec;
    zutest::TempDir dir;
    for (int bits : {16, 24}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        void *inst = rec->init_instance(nullptr);
        // Neither setter is expected to refuse the combination; the pair is judged in open, once
        // both values are known.
        rec->set_sample_bit(inst, bits);
        rec->set_channel(inst, 7);
        // The level is raised and the capture started before open, since the reason for the
        // refusal reaches the caller only through the log.
        ScopedDebugLevel debug(1);
        zutest::LogCapture log;
        // A refusal gives -2, where a successful open gives 1.
        EXPECT_EQ(rec->open(inst, dir.file("seven.ape").c_str(), "w"), -2);
        EXPECT_NE(log.raw().find("Error starting encoder."), std::string::npos) << log.raw();
        EXPECT_NE(log.raw().find("7 channels only at 8 or 32 bits"), std::string::npos) << log.raw();
        // Closing after a refused open still succeeds, and the instance remains to be freed by the
        // caller.
        EXPECT_EQ(rec->close(inst), ZU_TRUE);
        rec->free_instance(inst);
        EXPECT_TRUE(zutest::readFile(dir.file("seven.ape")).empty()) << "no file is left";
    }
}

// Three samples on a stereo instance: one block is kept, the last sample is named at close, and
// the position stays what was written.
TEST(PluginWrite, PartialBlockIsReportedAtClose) {
    const zuOutputPluginRec *rec = zuplug::module().rec;
    zutest::TempDir dir;
    // No format is set here, so the instance runs on its defaults, which the results below show to
    // be 16-bit stereo.
    void *inst = rec->init_instance(nullptr);
    ASSERT_EQ(rec->open(inst, dir.file("p.ape").c_str(), "w"), 1);
    int16_t samples[3] = {100, -100, 7};
    // The length counts single samples over both channels, not bytes or blocks: 3 here stands for
    // 6 bytes.
    EXPECT_EQ(rec->write(inst, reinterpret_cast<char *>(samples), 3), 3);
    EXPECT_EQ(rec->get_current_pos(inst), 3);
    {
        ScopedDebugLevel debug(10);
        zutest::LogCapture log;
        EXPECT_EQ(rec->close(inst), ZU_TRUE);
        EXPECT_NE(log.raw().find("the last 1 samples do not fill a block of 2 channels; dropped"), std::string::npos)
            << log.raw();
    }
    rec->free_instance(inst);
    // 100 is 64 00 and -100 is 9c ff in little-endian order, and the 7 is gone. The explicit
    // length of 4 is needed because the second byte is zero and would end a plain C string.
    EXPECT_EQ(zuplug::decodeWithCodec(dir.file("p.ape")), std::string("\x64\x00\x9c\xff", 4));
}

// A length whose byte count does not fit in 64 bits is refused, not wrapped.
TEST(PluginWrite, LengthBeyondAnyBufferIsRefused) {
    // At two bytes a sample, LONG_MAX samples need 2^64 - 2 bytes when long has 64 bits, but only
    // 2^32 - 2 when it has 32.
    if (sizeof(long) < 8) GTEST_SKIP() << "with a 32-bit long every length's byte count fits";
    const zuOutputPluginRec *rec = zuplug::module().rec;
    zutest::TempDir dir;
    void *inst = rec->init_instance(nullptr);
    ASSERT_EQ(rec->open(inst, dir.file("l.ape").c_str(), "w"), 1);
    // One byte is all the memory behind the pointer, so the refusal has to come before the data is
    // read.
    char byte = 0;
    EXPECT_EQ(rec->write(inst, &byte, LONG_MAX), -1);
    EXPECT_EQ(rec->get_current_pos(inst), 0);
    rec->close(inst);
    rec->free_instance(inst);
}
