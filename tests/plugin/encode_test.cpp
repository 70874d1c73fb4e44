// Files written through the record and judged by decoders and tag readers we did not write:
// round trips over formats, levels, channel counts and write sizes, the chunked paths, the
// position counter, open/free while encoding, UTF-8 names and the tag items.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstring>
#include <string>

#include "plugin_harness.h"
#include "zu_test_support.h"

namespace {

using zuplug::Pcm;

// stat succeeds for a directory as well as for a file, so the same check can show that a failed
// open created no missing directory. Any stat error counts as absent.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Picks the decoder by sample format: 16 and 24 bits go to ffmpeg, 32-bit integers and floats (33)
// to the codec's decoder. decodeWithFfmpeg only asks for integer formats, so a float file would
// come back as s32le and could not match decodedBytes.
std::string decodeAll(const std::string &path, const Pcm &pcm) {
    if (pcm.bits == 16 || pcm.bits == 24) return zuplug::decodeWithFfmpeg(path, pcm.bits);
    return zuplug::decodeWithCodec(path);
}

// A bits value of 33 stands for floating point: samples go in as doubles and the file holds 32-bit
// floats. frames counts one sample per channel, whereas write_size counts single samples over all
// channels, so 3000 stereo frames make 6000 samples to write.
struct RoundTrip {
    int bits, channels, level;
    long frames, write_size;
};

std::string describe(const RoundTrip &c) {
    return std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " ch, level " +
           std::to_string(c.level) + ", " + std::to_string(c.frames) + " frames, writes of " +
           std::to_string(c.write_size) + " (seed = frames)";
}

class PluginRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Checks what the record reported, then the header fields, then the decoded audio. The ASSERT
// lines end the case where later checks would have no file or header to read.
TEST_P(PluginRoundTrip, DecodersReturnTheInputBitExact) {
    const RoundTrip c = GetParam();
    SCOPED_TRACE(describe(c));
    zutest::TempDir dir;
    const std::string path = dir.file("out.ape");
    // The frame count doubles as the seed, so the text from describe is enough to rebuild a
    // failing signal.
    const Pcm pcm = zuplug::makeSignal(c.bits, c.channels, c.frames, static_cast<uint32_t>(c.frames), 48000);
    const zuplug::EncodeResult r = zuplug::encodeThroughPlugin(path, pcm, c.level, c.write_size);
    ASSERT_EQ(r.open_result, 1);
    EXPECT_TRUE(r.writes_ok);
    // The position counts samples over all channels, not frames or bytes: 3000 stereo frames end
    // at 6000.
    EXPECT_EQ(r.pos_after_writes, static_cast<long>(pcm.samples()));
    EXPECT_EQ(r.close_result, ZU_TRUE);

    zuplug::ApeHeader h;
    ASSERT_TRUE(zuplug::readApeHeader(path, &h));
    EXPECT_EQ(h.id, c.bits == 33 ? "MACF" : "MAC ");
    // The header stores the level in thousands, so level 3 reads back as 3000.
    EXPECT_EQ(h.compression_level, c.level * 1000);
    // 33 is only the value passed to set_sample_bit. The file states the real width of a float,
    // 32, and flag 0x1000 below is what tells it from 32-bit integers.
    EXPECT_EQ(h.bits, c.bits == 33 ? 32 : c.bits);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.rate, 48000);
    // Integer audio stores no header data (the decoder makes the WAV header); floating point
    // stores its own, which decoders would otherwise make up as integer PCM.
    EXPECT_EQ(h.format_flags & 0x20, c.bits == 33 ? 0 : 0x20);
    EXPECT_EQ((h.format_flags & 0x1000) != 0, c.bits == 33);

    const std::string want = zuplug::decodedBytes(pcm);
    const std::string back = decodeAll(path, pcm);
    ASSERT_EQ(back.size(), want.size());
    EXPECT_EQ(zuplug::firstDifference(back, want), -1);
    // For 32 bits and floats decodeAll has already used the codec's decoder; the formats that went
    // to ffmpeg get their second judge here.
    if (c.bits == 16 || c.bits == 24) {
        const std::string ours = zuplug::decodeWithCodec(path);
        EXPECT_EQ(zuplug::firstDifference(ours, want), -1) << "the codec's own decoder";
    }
}

// Write sizes around the staging buffer: 682 samples of 24 bits, 512 floats.
INSTANTIATE_TEST_SUITE_P(
    Formats, PluginRoundTrip,
    ::testing::Values(RoundTrip{16, 2, 1, 3000, 1}, RoundTrip{16, 1, 2, 4000, 2048}, RoundTrip{16, 2, 3, 5000, 4097},
                      RoundTrip{16, 1, 4, 2500, 1000000}, RoundTrip{24, 2, 1, 2000, 1}, RoundTrip{24, 1, 2, 3000, 681},
                      RoundTrip{24, 2, 3, 3000, 682}, RoundTrip{24, 2, 4, 3000, 683}, RoundTrip{24, 1, 3, 2000, 1000},
                      RoundTrip{24, 2, 2, 4000, 1365}, RoundTrip{32, 2, 1, 2000, 7}, RoundTrip{32, 1, 2, 3000, 4096},
                      RoundTrip{32, 2, 3, 2500, 1000000}, RoundTrip{32, 1, 4, 2000, 333}, RoundTrip{33, 2, 1, 2000, 1},
                      RoundTrip{33, 1, 2, 3000, 511}, RoundTrip{33, 2, 3, 3000, 512}, RoundTrip{33, 2, 4, 3000, 513},
                      RoundTrip{33, 1, 1, 2000, 1000}),
    [](const ::testing::TestParamInfo<RoundTrip> &param_info) {
        // gtest wants unique names made of letters, digits and underscores, for example
        // int24_ch2_level3_writes682. The frame count is not part of the name, so two cases that
        // differ only in frames would clash.
        const RoundTrip &c = param_info.param;
        return (c.bits == 33 ? std::string("float") : "int" + std::to_string(c.bits)) + "_ch" +
               std::to_string(c.channels) + "_level" + std::to_string(c.level) + "_writes" +
               std::to_string(c.write_size);
    });

// A 24-bit write of 1000 samples passes as 682 + 318 staged samples; each word gives its low three
// bytes, least significant first, whatever its top byte holds.
TEST(PluginChunks, TwentyFourBitWordsKeepTheirLowThreeBytes) {
    zutest::TempDir dir;
    Pcm pcm;
    pcm.bits = 24;
    pcm.channels = 2;
    // These 1000 samples form 500 stereo frames and go down in a single write, which is what
    // forces the split in the staging buffer.
    for (int i = 0; i < 1000; ++i) {
        // Odd indexes add 0x800000, which flips the sign bit of the 24-bit value, and the mask
        // wraps the sum: index 1 gives 40503 + 0x800000 = 0x809E37.
        const uint32_t low = (i == 0) ? 0x123456u : (static_cast<uint32_t>(i) * 40503u + 0x800000u * (i & 1)) & 0xFFFFFFu;
        // Every third word carries a junk top byte, the others a proper sign extension. Index 1
        // becomes 0xFF809E37 and index 3 becomes 0xAB81DAA5; in both cases only the low three
        // bytes may reach the file.
        const uint32_t top = (i % 3 == 0) ? 0xAB000000u : ((low & 0x800000u) ? 0xFF000000u : 0u);
        pcm.ints.push_back(static_cast<int32_t>(top | low));
    }
    const std::string path = dir.file("chunks24.ape");
    ASSERT_EQ(zuplug::encodeThroughPlugin(path, pcm, 2, 1000).open_result, 1);
    const std::string back = zuplug::decodeWithFfmpeg(path, 24);
    ASSERT_EQ(back.size(), 3000u);
    // Word 0 is 0xAB123456 and must come out as 56 34 12. Spelling the bytes out keeps this check
    // independent of decodedBytes, which builds the expectation for the rest.
    EXPECT_EQ(static_cast<unsigned char>(back[0]), 0x56);
    EXPECT_EQ(static_cast<unsigned char>(back[1]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(back[2]), 0x12);
    EXPECT_EQ(zuplug::firstDifference(back, zuplug::decodedBytes(pcm)), -1);
}

// A float write of 1000 samples passes as 512 + 488 staged samples, each double narrowed to float.
TEST(PluginChunks, DoublesArriveAsFloats) {
    zutest::TempDir dir;
    Pcm pcm;
    pcm.bits = 33;
    pcm.channels = 2;
    // A ramp with alternating sign: index 1 is -0.000999999 and index 999 is just above -0.999.
    // Most of these doubles have no exact float, so the comparison covers the narrowing as well as
    // the order of the samples.
    for (int i = 0; i < 1000; ++i) pcm.reals.push_back((i % 2 ? -1.0 : 1.0) * (i / 1000.0) + 1e-9 * i);
    pcm.reals[0] = 0.1;  // not representable as float: the narrowing must round, not truncate bits
    const std::string path = dir.file("chunks_float.ape");
    ASSERT_EQ(zuplug::encodeThroughPlugin(path, pcm, 3, 1000).open_result, 1);
    const std::string back = zuplug::decodeWithCodec(path);
    ASSERT_EQ(back.size(), 4000u);
    float first;
    std::memcpy(&first, back.data(), 4);
    // The float nearest to 0.1 has the bits 0x3DCCCCCD; cutting off the double's extra bits would
    // give 0x3DCCCCCC and fail here.
    EXPECT_EQ(first, 0.1f);
    EXPECT_EQ(zuplug::firstDifference(back, zuplug::decodedBytes(pcm)), -1);
}

TEST(PluginEncode, PositionCountsSamplesWhileOpen) {
    const zuOutputPluginRec *rec = zuplug::module().rec;
    ASSERT_NE(rec, nullptr);
    zutest::TempDir dir;
    void *inst = rec->init_instance(nullptr);
    char data[8192] = {0};
    // With nothing open even an empty write is an error, while the same call on an open file
    // returns 0 further down.
    EXPECT_EQ(rec->write(inst, data, 10), -1);  // nothing open
    EXPECT_EQ(rec->write(inst, data, 0), -1);
    EXPECT_EQ(rec->open(inst, nullptr, "w"), -2);
    EXPECT_EQ(rec->open(inst, "", "w"), -2);
    // A missing parent directory fails like a null or empty name, and the next check makes sure
    // open did not create the first part of the path.
    EXPECT_EQ(rec->open(inst, dir.file("no/such/dir/x.ape").c_str(), "w"), -2);
    EXPECT_FALSE(exists(dir.file("no")));
    EXPECT_EQ(rec->write(inst, data, 10), -1);  // the failed open left it idle
    EXPECT_EQ(rec->close(inst), ZU_TRUE);

    const std::string path = dir.file("pos.ape");
    ASSERT_EQ(rec->open(inst, path.c_str(), "w"), 1);
    // Opening alone does not count as running: the state is still STOP here and reads START once
    // samples have been written.
    EXPECT_EQ(rec->get_state(inst), ZU_PLUGIN_STATE_STOP);
    EXPECT_EQ(rec->write(inst, data, 0), 0);
    // A negative count comes back unchanged and must not move the position, which the next line
    // checks.
    EXPECT_EQ(rec->write(inst, data, -5), -5);
    EXPECT_EQ(rec->get_current_pos(inst), 0);
    EXPECT_EQ(rec->write(inst, data, 2048), 2048);
    EXPECT_EQ(rec->write(inst, data, 2), 2);
    EXPECT_EQ(rec->get_current_pos(inst), 2050);
    EXPECT_EQ(rec->get_state(inst), ZU_PLUGIN_STATE_START);
    // A null buffer is refused without spoiling the file: close still returns ZU_TRUE and the
    // decoded size at the end has no trace of these 4 samples.
    EXPECT_EQ(rec->write(inst, nullptr, 4), -1);
    EXPECT_EQ(rec->close(inst), ZU_TRUE);
    // Closing resets the counter, so a caller that wants the final position has to read it before
    // close, as encodeThroughPlugin does.
    EXPECT_EQ(rec->get_current_pos(inst), 0);
    EXPECT_EQ(rec->get_state(inst), ZU_PLUGIN_STATE_STOP);
    EXPECT_EQ(rec->write(inst, data, 2), -1);  // closed again
    rec->free_instance(inst);
    // Only the writes of 2048 and 2 samples were accepted, so 2050 samples of two bytes each
    // remain, 4100 bytes in all.
    EXPECT_EQ(zuplug::decodeWithFfmpeg(path, 16).size(), 2050u * 2);
}

TEST(PluginEncode, CloseWithoutOpenWritesNoFile) {
    const zuOutputPluginRec *rec = zuplug::module().rec;
    ASSERT_NE(rec, nullptr);
    zutest::TempDir dir;
    void *inst = rec->init_instance(nullptr);
    EXPECT_EQ(rec->close(inst), ZU_TRUE);
    rec->free_instance(inst);
    DIR *d = opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    // readdir also returns the directory's own "." and ".." entries, which must not count as
    // files.
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
    closedir(d);
    EXPECT_EQ(entries, 0);
}

// One channel is a mono file (counts below one are refused at open: see safe_output_test).
TEST(PluginEncode, OneChannelIsAMonoFile) {
    const zuOutputPluginRec *rec = zuplug::module().rec;
    ASSERT_NE(rec, nullptr);
    zutest::TempDir dir;
    const std::string path = dir.file("mono.ape");
    void *inst = rec->init_instance(nullptr);
    rec->set_channel(inst, 1);
    ASSERT_EQ(rec->open(inst, path.c_str(), "w"), 1);
    // Starting from -1 makes a getter that stores nothing fail the check.
    int channels = -1;
    rec->get_channel(inst, &channels);
    EXPECT_EQ(channels, 1);
    int16_t s[100];
    for (int i = 0; i < 100; ++i) s[i] = static_cast<int16_t>(i * 300 - 15000);
    // The length is in samples, so 100 covers the whole 200-byte array.
    EXPECT_EQ(rec->write(inst, reinterpret_cast<char *>(s), 100), 100);
    rec->close(inst);
    rec->free_instance(inst);
    zuplug::ApeHeader h;
    ASSERT_TRUE(zuplug::readApeHeader(path, &h));
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(zuplug::decodeWithFfmpeg(path, 16), std::string(reinterpret_cast<char *>(s), sizeof s));
}

// A second open finishes the first file; freeing an instance finishes its file. Both files decode
// whole, and the first keeps its tag.
TEST(PluginEncode, OpenAndFreeWhileEncodingCompleteTheFile) {
    const zuOutputPluginRec *rec = zuplug::module().rec;
    ASSERT_NE(rec, nullptr);
    zutest::TempDir dir;
    // 6000 stereo frames are 12000 samples or 24000 bytes. Each file gets 6000 samples, so the
    // second half starts at byte 12000.
    const Pcm pcm = zuplug::makeSignal(16, 2, 6000, 7);
    std::string bytes = zuplug::hostBytes(pcm);
    const std::string a = dir.file("a.ape"), b = dir.file("b.ape");
    void *inst = rec->init_instance(nullptr);
    zuSongInfo song;
    std::memset(&song, 0, sizeof song);
    song.info_mask = 0x002;
    std::strcpy(song.title, "first");
    rec->set_song_info(inst, &song);
    ASSERT_EQ(rec->open(inst, a.c_str(), "w"), 1);
    EXPECT_EQ(rec->write(inst, &bytes[0], 6000), 6000);
    // No close comes before this open: it has to complete the first file by itself and start the
    // position again from 0.
    ASSERT_EQ(rec->open(inst, b.c_str(), "w"), 1);
    EXPECT_EQ(rec->get_current_pos(inst), 0);
    EXPECT_EQ(rec->write(inst, &bytes[12000], 6000), 6000);
    rec->free_instance(inst);  // b still open
    EXPECT_EQ(zuplug::decodeWithFfmpeg(a, 16), bytes.substr(0, 12000));
    EXPECT_EQ(zuplug::decodeWithFfmpeg(b, 16), bytes.substr(12000));
    EXPECT_EQ(zuplug::tagsFromMutagen(a)["Title"], "first");
    // The song was set once, before the first open, and must still apply to the second file. A
    // missing item would read as an empty string and fail.
    EXPECT_EQ(zuplug::tagsFromMutagen(b)["Title"], "first");
}

// Clearing the record first leaves every text terminated. source is filled so that the exact
// comparison with the expected items fails if its text ever lands in the tag.
zuSongInfo japaneseSong() {
    zuSongInfo song;
    std::memset(&song, 0, sizeof song);
    song.info_mask = 0x97F;
    song.track = 12;
    std::strcpy(song.title, "春の海");
    std::strcpy(song.artist, "宮城 道雄");
    std::strcpy(song.album, "箏曲集 Vol. 1");
    std::strcpy(song.genre, "邦楽");
    std::strcpy(song.release, "1929");
    std::strcpy(song.copyright, "© 2024 テスト");
    std::strcpy(song.comment, "naïve café – ü");
    std::strcpy(song.source, "not a tag item");
    return song;
}

// UTF-8 names and text whatever the locale: in a "C" locale the C library's multibyte functions
// would refuse them.
TEST(PluginTag, UTF8NameAndItemsUnderTheCLocale) {
    // The locale belongs to the whole process, so it also governs the plug-in module loaded into
    // it.
    std::setlocale(LC_ALL, "C");
    zutest::TempDir dir;
    const std::string path = dir.file("曲 1.ape");
    const Pcm pcm = zuplug::makeSignal(16, 2, 3000, 3);
    const zuSongInfo song = japaneseSong();
    const zuplug::EncodeResult r = zuplug::encodeThroughPlugin(path, pcm, 2, 4096, &song);
    ASSERT_EQ(r.open_result, 1);
    EXPECT_EQ(r.close_result, ZU_TRUE);
    ASSERT_TRUE(exists(path)) << "the file must carry exactly the UTF-8 name";

    const auto mutagen = zuplug::tagsFromMutagen(path);
    const std::map<std::string, std::string> want = {
        {"Artist", song.artist}, {"Album", song.album},         {"Title", song.title},
        {"Genre", song.genre},   {"Year", song.release},        {"Copyright", song.copyright},
        {"Comment", song.comment}, {"Track", "12"}};
    // Comparing whole maps catches extra items as well as missing or changed ones. The ffprobe
    // loop below only looks up the expected keys.
    EXPECT_EQ(mutagen, want);
    const auto probe = zuplug::tagsFromFfprobe(path);
    for (const auto &item : want) {
        std::string key = item.first;
        // tagsFromFfprobe returns its keys in lower case, so "Artist" has to be looked up as
        // "artist". The cast is needed because tolower is undefined for negative char values.
        for (char &ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto it = probe.find(key);
        ASSERT_NE(it, probe.end()) << key;
        EXPECT_EQ(it->second, item.second) << key;
    }
    EXPECT_EQ(zuplug::decodeWithFfmpeg(path, 16), zuplug::decodedBytes(pcm));
}

TEST(PluginTag, EmptyMaskWritesNoTagAndTrackZeroIsWritten) {
    zutest::TempDir dir;
    const Pcm pcm = zuplug::makeSignal(16, 1, 2000, 5);
    zuSongInfo song = japaneseSong();
    // The text fields stay filled, so this shows that the mask alone decides what is written.
    song.info_mask = 0;
    const std::string untagged = dir.file("untagged.ape");
    ASSERT_EQ(zuplug::encodeThroughPlugin(untagged, pcm, 1, 500, &song).open_result, 1);
    const std::string file = zutest::readFile(untagged);
    // An APEv2 header or footer starts with this marker, so its absence from the raw bytes backs
    // up mutagen's answer.
    EXPECT_EQ(file.find("APETAGEX"), std::string::npos);
    EXPECT_EQ(zuplug::tagsFromMutagen(untagged).count("NO_TAG"), 1u);

    zuSongInfo only_track;
    std::memset(&only_track, 0, sizeof only_track);
    // The mask bit, not the number, says that a track is present, hence track 0 must be written as
    // "0".
    only_track.info_mask = 0x001;
    const std::string tagged = dir.file("track0.ape");
    ASSERT_EQ(zuplug::encodeThroughPlugin(tagged, pcm, 1, 500, &only_track).open_result, 1);
    const auto items = zuplug::tagsFromMutagen(tagged);
    EXPECT_EQ(items, (std::map<std::string, std::string>{{"Track", "0"}}));  // empty fields set nothing
}

// Fields that fill their whole array without a terminator are read no further than the array.
TEST(PluginTag, UnterminatedFieldsStopAtTheirArrays) {
    zutest::TempDir dir;
    zuSongInfo song;
    std::memset(&song, 'x', sizeof song);
    // The memset has also overwritten the mask and the track number, so both must be set after it.
    song.info_mask = 0x97F;
    song.track = 3;
    std::memset(song.comment, 'c', sizeof song.comment);  // the record's last bytes
    const std::string path = dir.file("full.ape");
    ASSERT_EQ(zuplug::encodeThroughPlugin(path, zuplug::makeSignal(16, 2, 1000, 9), 2, 2000, &song).open_result, 1);
    const auto items = zuplug::tagsFromMutagen(path);
    // Exactly 128 characters: reading on from title would pick up bytes of other fields and make
    // the item longer, and reading on from comment would leave the record.
    EXPECT_EQ(items.at("Comment"), std::string(128, 'c'));
    EXPECT_EQ(items.at("Title"), std::string(128, 'x'));
    EXPECT_EQ(items.at("Track"), "3");
}

}  // namespace
