// The plug-in as a host first meets it: entry points, the record's fields and empty slots, the
// record-level operations, the instance's parameters and its option. No file is encoded here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "plugin_harness.h"
#include "zuOption.h"

namespace {

using zuplug::module;

// Checks what the loaded module announces about itself and how its instance-level calls answer
// while no output is open. The tests share the single record that module() returns, and each stops
// at once if the pointer it depends on is null, because the following lines dereference it. Tests
// that change settings create their own instance and free it at the end, so no parameter leaks
// from one test into another. Option checks go through the record to obtain the list and then
// through the zuOption functions to read it.
TEST(PluginEntry, VersionsAndTheOneRecord) {
    const zuplug::Module &m = module();
    ASSERT_NE(m.system_version, nullptr);
    ASSERT_NE(m.supported_version, nullptr);
    EXPECT_EQ(m.system_version(), 1007);
    EXPECT_EQ(m.supported_version(), 1003);
    ASSERT_NE(m.get_rec, nullptr);
    EXPECT_EQ(m.get_rec(), m.get_rec());
    EXPECT_EQ(m.get_rec(), zuGetPluginRec());  // the linked and the loaded module are one
}

TEST(PluginRecord, FieldsHoldThePluginsValues) {
    const zuOutputPluginRec *rec = module().rec;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->host_data, nullptr);
    EXPECT_EQ(rec->user_data, nullptr);
    EXPECT_STREQ(rec->type, "output 1.3");
    EXPECT_STREQ(rec->plugin_id, "MONKEY");
    EXPECT_EQ(rec->version_id, 4);
    EXPECT_EQ(rec->priority, 1);
    EXPECT_EQ(rec->caps, 2u);
    EXPECT_STREQ(rec->description, "Monkey's Audio Output Plugin");
    // Three newlines with none at the end mean exactly four lines of text. rfind with position 0
    // can match only at the start, so it serves as a prefix test.
    const std::string info = rec->information;
    EXPECT_EQ(info.rfind("Monkey's Audio Output Plugin Version 0.4\n", 0), 0u) << info;
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 3) << info;
    EXPECT_NE(info.back(), '\n');
    EXPECT_EQ(rec->device_type, ZU_PLUGIN_DEVICE_FILE);
    // The three lists run in parallel, index 0 describing the one file type, and each ends with a
    // null entry that stops a host walking it.
    ASSERT_NE(rec->file_type_list, nullptr);
    EXPECT_STREQ(rec->file_type_list[0], "MONKEY");
    EXPECT_EQ(rec->file_type_list[1], nullptr);
    EXPECT_STREQ(rec->file_desc_list[0], "Monkey's Audio");
    EXPECT_EQ(rec->file_desc_list[1], nullptr);
    EXPECT_STREQ(rec->file_filter_list[0], "*.ape");
    EXPECT_EQ(rec->file_filter_list[1], nullptr);
    EXPECT_EQ(rec->song_info_mask, 0x97Fu);
}

TEST(PluginRecord, EmptySlotsAreNullAndTheOthersAreSet) {
    const zuOutputPluginRec *rec = module().rec;
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->get_num_device, nullptr);
    EXPECT_EQ(rec->get_device_name, nullptr);
    EXPECT_EQ(rec->select_device, nullptr);
    EXPECT_EQ(rec->set_buffer_size, nullptr);
    EXPECT_EQ(rec->get_buffer_size, nullptr);
    EXPECT_EQ(rec->set_volume, nullptr);
    EXPECT_EQ(rec->get_volume, nullptr);
    EXPECT_EQ(rec->set_total_length, nullptr);
    // Casting each entry to a plain pointer lets functions of different types share one loop. The
    // list is kept by hand, so a slot added to the record is checked only once it is entered here
    // or among the null checks above.
    const void *set[] = {
        reinterpret_cast<const void *>(rec->init),           reinterpret_cast<const void *>(rec->free),
        reinterpret_cast<const void *>(rec->init_instance),  reinterpret_cast<const void *>(rec->free_instance),
        reinterpret_cast<const void *>(rec->init_options),   reinterpret_cast<const void *>(rec->free_options),
        reinterpret_cast<const void *>(rec->is_supported),   reinterpret_cast<const void *>(rec->set_file_type),
        reinterpret_cast<const void *>(rec->get_file_type),  reinterpret_cast<const void *>(rec->set_song_info),
        reinterpret_cast<const void *>(rec->get_song_info),  reinterpret_cast<const void *>(rec->get_best_suffix),
        reinterpret_cast<const void *>(rec->set_sample_bit), reinterpret_cast<const void *>(rec->get_sample_bit),
        reinterpret_cast<const void *>(rec->set_channel),    reinterpret_cast<const void *>(rec->get_channel),
        reinterpret_cast<const void *>(rec->set_sample_rate), reinterpret_cast<const void *>(rec->get_sample_rate),
        reinterpret_cast<const void *>(rec->set_other_info), reinterpret_cast<const void *>(rec->get_other_info),
        reinterpret_cast<const void *>(rec->open),           reinterpret_cast<const void *>(rec->close),
        reinterpret_cast<const void *>(rec->get_state),      reinterpret_cast<const void *>(rec->get_current_pos),
        reinterpret_cast<const void *>(rec->stop),           reinterpret_cast<const void *>(rec->pause),
        reinterpret_cast<const void *>(rec->restart),        reinterpret_cast<const void *>(rec->write),
        reinterpret_cast<const void *>(rec->flush)};
    // The number printed is the position in the array read left to right from 0; slot 4, for
    // example, is init_options.
    for (size_t i = 0; i < sizeof set / sizeof set[0]; ++i) EXPECT_NE(set[i], nullptr) << "slot " << i;
}

TEST(PluginRecord, RecordLevelOperations) {
    const zuOutputPluginRec *rec = module().rec;
    ASSERT_NE(rec, nullptr);
    // init has to accept a locale name as well as null, and also being called twice in a row.
    EXPECT_EQ(rec->init("ja_JP.utf8"), ZU_TRUE);
    EXPECT_EQ(rec->init(nullptr), ZU_TRUE);
    // Only the last suffix counts and its case does not: "song.Ape" passes, while "a.ape.wav" and
    // "a.apex" fail. A bare ".ape" is accepted, and null is answered with ZU_FALSE.
    const struct {
        const char *name;
        zuBool supported;
    } names[] = {{nullptr, ZU_FALSE},      {"noext", ZU_FALSE},   {"a.ape.wav", ZU_FALSE},
                 {"a.ape.bak", ZU_FALSE},  {"a.apex", ZU_FALSE},  {"song.ape", ZU_TRUE},
                 {"song.Ape", ZU_TRUE},    {"SONG.APE", ZU_TRUE}, {".ape", ZU_TRUE},
                 {"dir.x/曲 1.ape", ZU_TRUE}};
    for (const auto &row : names) {
        SCOPED_TRACE(row.name != nullptr ? row.name : "(null)");
        EXPECT_EQ(rec->is_supported(row.name), row.supported);
    }
    void *inst = rec->init_instance(nullptr);
    ASSERT_NE(inst, nullptr);
    // An index beyond the only type still reports success, yet the type read back stays 0.
    EXPECT_EQ(rec->set_file_type(inst, 5), ZU_TRUE);
    EXPECT_EQ(rec->get_file_type(inst), 0);
    EXPECT_STREQ(rec->get_best_suffix(inst), ".ape");
    // The buffer is filled beforehand so that a refused get_other_info that wrote to it would be
    // noticed.
    char data[16] = "untouched";
    EXPECT_EQ(rec->set_other_info(inst, "id", data), ZU_FALSE);
    EXPECT_EQ(rec->get_other_info(inst, "id", data), ZU_FALSE);
    EXPECT_STREQ(data, "untouched");
    // The four operations have the same signature and can share a list. Without an open file each
    // one succeeds and leaves the state at STOP and the position at 0.
    for (auto op : {rec->stop, rec->pause, rec->restart, rec->flush}) EXPECT_EQ(op(inst), ZU_TRUE);
    EXPECT_EQ(rec->get_state(inst), ZU_PLUGIN_STATE_STOP);
    EXPECT_EQ(rec->get_current_pos(inst), 0);
    EXPECT_EQ(rec->free_instance(inst), ZU_TRUE);
    // The record is one per process, and tests after this one create instances without calling
    // init again, so free must leave it usable.
    EXPECT_EQ(rec->free(), ZU_TRUE);
}

TEST(PluginInstance, DefaultsAndSetters) {
    const zuOutputPluginRec *rec = module().rec;
    ASSERT_NE(rec, nullptr);
    void *inst = rec->init_instance("C");
    // Zero is not a default of any of the three, so a getter that wrote nothing would fail the
    // comparisons below.
    int bits = 0, channels = 0;
    double rate = 0;
    EXPECT_TRUE(rec->get_sample_bit(inst, &bits));
    EXPECT_TRUE(rec->get_channel(inst, &channels));
    EXPECT_TRUE(rec->get_sample_rate(inst, &rate));
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100.0);

    // A refused depth must leave the stored one alone, which is why 16 is read back after every
    // attempt.
    for (int bad : {8, 17, 20, 34, 64, 0, -16}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rec->set_sample_bit(inst, bad), ZU_FALSE);
        rec->get_sample_bit(inst, &bits);
        EXPECT_EQ(bits, 16);
    }
    // Each value differs from the one before it, starting from the 16 already set, so a setter
    // that did nothing would be caught at every step.
    for (int good : {24, 32, 33, 16}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(rec->set_sample_bit(inst, good), ZU_TRUE);
        rec->get_sample_bit(inst, &bits);
        EXPECT_EQ(bits, good);
    }
    // Rates are rounded to the nearest whole number, with a half going up: 48000.5 becomes 48001
    // and 22050.4 becomes 22050. Whole numbers are exact in a double, so the comparison needs no
    // tolerance.
    const struct {
        double in, out;
    } rates[] = {{44099.6, 44100}, {22050.4, 22050}, {48000.5, 48001}, {8000, 8000}};
    for (const auto &row : rates) {
        SCOPED_TRACE(row.in);
        EXPECT_TRUE(rec->set_sample_rate(inst, row.in));
        rec->get_sample_rate(inst, &rate);
        EXPECT_EQ(rate, row.out);
    }
    EXPECT_TRUE(rec->set_channel(inst, 0));  // stored unchecked; raised at open
    rec->get_channel(inst, &channels);
    EXPECT_EQ(channels, 0);

    zuSongInfo song, back;
    std::memset(&song, 0x5A, sizeof song);  // every byte set, strings unterminated: a raw copy
    song.info_mask = 0x97F;
    // Starting from zeros makes any part that get_song_info leaves out differ from the 0x5A
    // pattern.
    std::memset(&back, 0, sizeof back);
    EXPECT_TRUE(rec->set_song_info(inst, &song));
    // Null is accepted with success and must keep the song set just before, as the comparison
    // below confirms.
    EXPECT_TRUE(rec->set_song_info(inst, nullptr));  // nothing copied
    EXPECT_TRUE(rec->get_song_info(inst, &back));
    // memcmp also covers padding bytes, so copying field by field would not be enough to pass
    // reliably.
    EXPECT_EQ(std::memcmp(&song, &back, sizeof song), 0);
    rec->free_instance(inst);
}

TEST(PluginOptions, CompressionLevelInEnglishAndJapanese) {
    const zuOutputPluginRec *rec = module().rec;
    ASSERT_NE(rec, nullptr);
    // Null and "C" select English just as "en_US" does, and Japanese must be recognised with
    // either spelling of the codeset.
    const struct {
        const char *lang;
        bool japanese;
    } langs[] = {{nullptr, false}, {"C", false},          {"en_US", false},
                 {"ja_JP.utf8", true}, {"ja_JP.UTF-8", true}};
    for (const auto &row : langs) {
        SCOPED_TRACE(row.lang != nullptr ? row.lang : "(null)");
        void *inst = rec->init_instance(row.lang);
        // The row's language goes to the instance and to the option list alike, so the two are not
        // tested with differing languages.
        zuOptions options = rec->init_options(inst, row.lang);
        ASSERT_NE(options, nullptr);
        ASSERT_EQ(zuGetNumOption(options), 1);
        zuOption *o = &zuGetOptionList(options)[0];
        EXPECT_STREQ(o->flag, "-level");
        EXPECT_EQ(o->subflag, nullptr);
        EXPECT_EQ(o->type, 0x1403);
        // The @ stands before 3, the same level that the option's value holds below; both have to
        // change together.
        EXPECT_STREQ(o->def_value, "1|2|@3|4");
        if (row.japanese) {
            EXPECT_STREQ(o->desc, "圧縮レベル (1: 速度重視 4: 高圧縮率)");
            // Only the middle part of the label is translated; comp_level and 150 are the same in
            // both languages.
            EXPECT_STREQ(o->label, "comp_level|圧縮率|150");
        } else {
            EXPECT_STREQ(o->desc, "compression level (1: fast, 4: extra high)");
            EXPECT_STREQ(o->label, "comp_level|Compression Level|150");
        }
        ASSERT_NE(o->value, nullptr);
        EXPECT_EQ(*static_cast<int *>(o->value), 3);  // the instance's default, not re-applied
        char text[16];
        // This reads the level back as text, the opposite direction to the zuConvertOptionValue
        // call with which the harness sets it.
        EXPECT_TRUE(zuGetOptionValueString(o, text, sizeof text));
        EXPECT_STREQ(text, "3");
        // The options go first because free_options takes the instance as an argument and so needs
        // it alive.
        EXPECT_EQ(rec->free_options(inst, options), ZU_TRUE);
        rec->free_instance(inst);
    }
}

}  // namespace
