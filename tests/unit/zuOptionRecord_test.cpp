// Option records through the module's exports: conversion of every type, choice lists, label
// fields, the type comparison, value texts and the creation and freeing of option sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zu_debug_level.h"
#include "zu_test_support.h"
#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"

namespace {

// Copies the text before giving the block back to the module's allocator, so callers can compare
// and forget. A null pointer becomes "<null>", which keeps it apart from an empty string.
std::string take(char *s) {
    if (s == nullptr) return "<null>";
    std::string out(s);
    _xzuFree(s);
    return out;
}

// The record refers to the caller's variable through value, and conversions write there, so that
// variable must outlive the record's use. The def text matters to the calls that apply defaults;
// zuConvertOptionValue gets its text as an argument.
zuOption makeOption(zuOptionType type, void *value, const char *def = nullptr, const char *label = nullptr) {
    return zuOption{"-x", nullptr, "an option", label, type, value, def};
}

// Messages and warnings go to the system log while the error-stream slot is set.
class OptionRecord : public ::testing::Test {
protected:
    // Runs before each test. NullVariableAndUnknownTypes counts logged warnings and therefore
    // depends on the warning flag being set here.
    void SetUp() override {
        zusetstdio(stdin, stdout, stderr);
        zuSetWarningFlag(1);
    }
};

TEST_F(OptionRecord, BooleanTextsFollowTheFirstLetterRule) {
    // True are texts that begin with a capital T, the exact text "1", and "ON" or "On". The test
    // is case-sensitive, so "true" and "oN" are false, and "11" is false because "1" must stand
    // alone. The choice is made before the rule applies: "F|@T" is judged as "T", and "T|F" by its
    // first alternative.
    struct Row { const char *text; zuBool want; } rows[] = {
        {"True", ZU_TRUE}, {"T", ZU_TRUE}, {"Tx", ZU_TRUE}, {"1", ZU_TRUE}, {"ON", ZU_TRUE}, {"On", ZU_TRUE},
        {"true", ZU_FALSE}, {"on", ZU_FALSE}, {"yes", ZU_FALSE}, {"0", ZU_FALSE}, {"False", ZU_FALSE},
        {"oN", ZU_FALSE}, {"11", ZU_FALSE}, {"@T", ZU_TRUE}, {"F|@T", ZU_TRUE}, {"T|F", ZU_TRUE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        // Starting from 7 makes the rows that want ZU_FALSE fail if the conversion leaves the
        // variable alone.
        zuBool var = 7;
        zuOption opt = makeOption(ZU_TYPE_BOOLEAN, &var);
        // A converted boolean returns 0, where the other known types return 1; -1 means that no
        // value was converted.
        EXPECT_EQ(zuConvertOptionValue(&opt, r.text), 0);
        EXPECT_EQ(var, r.want);
    }
}

TEST_F(OptionRecord, NumericAndCharTypesConvertTheChosenAlternative) {
    int i = -1;
    short sh = -1;
    long l = -1;
    float f = -1;
    double d = -1;
    char c = '?';
    // The low byte of 0x1403 is 3, which selects the int conversion; the bits above it are flags
    // that do not change how the text is read.
    zuOption oi = makeOption(ZU_TYPE_INT, &i), osh = makeOption(ZU_TYPE_SHORT, &sh), ol = makeOption(ZU_TYPE_LONG, &l),
             ola = makeOption(ZU_TYPE_LONG_ALIAS, &l), of = makeOption(ZU_TYPE_FLOAT, &f),
             od = makeOption(ZU_TYPE_DOUBLE, &d), oc = makeOption(ZU_TYPE_CHAR, &c), oflags = makeOption(0x1403, &i);
    // The '@' marks the chosen alternative and is stripped before conversion, so "@3" is read as
    // "3".
    EXPECT_EQ(zuConvertOptionValue(&oi, "1|2|@3|4"), 1);
    EXPECT_EQ(i, 3);
    // With no mark in the list, the first alternative is taken.
    EXPECT_EQ(zuConvertOptionValue(&oi, "5|6"), 1);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(zuConvertOptionValue(&oi, "@"), 1);  // the empty alternative: atoi("")
    EXPECT_EQ(i, 0);
    // Reading stops at the first character that is not part of the number, and the rest is ignored
    // without an error.
    EXPECT_EQ(zuConvertOptionValue(&oi, "12abc"), 1);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(zuConvertOptionValue(&oi, "a@9|@8"), 1);  // '@' inside an alternative marks nothing
    EXPECT_EQ(i, 8);
    EXPECT_EQ(zuConvertOptionValue(&oflags, "42"), 1);
    EXPECT_EQ(i, 42);
    // The value is narrowed without a range check: with a 16-bit short, 70000 becomes 70000 -
    // 65536 = 4464. The cast in the next expectation follows the platform's own narrowing.
    EXPECT_EQ(zuConvertOptionValue(&osh, "70000"), 1);
    EXPECT_EQ(sh, static_cast<short>(70000));
    EXPECT_EQ(zuConvertOptionValue(&ol, "-123456"), 1);
    EXPECT_EQ(l, -123456L);
    EXPECT_EQ(zuConvertOptionValue(&ola, "77"), 1);
    EXPECT_EQ(l, 77L);
    EXPECT_EQ(zuConvertOptionValue(&of, "0.5"), 1);
    // 0.5 is exact in binary, so plain equality is enough here, as it is for 22.5 below.
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(zuConvertOptionValue(&od, "2.25e1"), 1);
    EXPECT_EQ(d, 22.5);
    // The first alternative is "xyz", and a char option keeps its first byte.
    EXPECT_EQ(zuConvertOptionValue(&oc, "xyz|a"), 1);
    EXPECT_EQ(c, 'x');
}

TEST_F(OptionRecord, InitOptionsAppliesDefaultsInTableOrder) {
    int a = 0, b = 0, z = 9;
    char *s = reinterpret_cast<char *>(0x1);  // garbage: defaults overwrite without freeing
    zuOption table[] = {
        makeOption(ZU_TYPE_INT, &a, "1|2|@3|4"), makeOption(ZU_TYPE_INT, &b, "5|6"),
        makeOption(ZU_TYPE_INT, &z, "@"), makeOption(ZU_TYPE_STRING, &s, "out.txt"),
    };
    zutest::LogCapture log;
    zuOptions set = nullptr;
    {
        // The debug object lives for the init call alone, while the capture declared before the
        // block stays alive so that its records can be read afterwards.
        const zutest::DebugLevel debug(40);
        set = zuInitOptions(4, table);
    }
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    // The default "@" is an empty alternative and not a missing default, so it converts to 0 and
    // replaces the 9.
    EXPECT_EQ(z, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "out.txt");
    EXPECT_EQ(set->option_allocated, ZU_TRUE);
    // The set works on its own copy of the records, in contrast to zuAllocOptions, which points at
    // the caller's table.
    EXPECT_NE(set->options, table);
    bool done = false;
    // Searches for the closing line by tag and text, so other lines logged at this level do not
    // matter.
    for (const auto &r : log.records()) done = done || (r.tag == "initOptions" && r.text == "done");
    EXPECT_TRUE(done);
    // Frees the string value along with the set and nulls the variable through the record's
    // pointer, so s must still exist at this point.
    _zuFreeOptionsOnExit(set);
    EXPECT_EQ(s, nullptr);
}

TEST_F(OptionRecord, ConversionDebugLines) {
    long l = 0;
    zuOption opt = makeOption(ZU_TYPE_LONG, &l, nullptr, "big|Big");
    zutest::LogCapture log;
    char *label = nullptr;
    {
        const zutest::DebugLevel debug(60);
        zuConvertOptionValue(&opt, "1|@22");
        // An empty value takes the early exit: it logs "value is NULL" and neither a "string ="
        // line nor "done", as the expected list shows.
        zuConvertOptionValue(&opt, "");
        label = xzuGetOptionLabel(&opt, 1);
    }
    _xzuFree(label);
    std::vector<std::string> lines;
    for (const auto &r : log.records()) lines.push_back(r.tag + ": " + r.text);
    const std::vector<std::string> want = {
        "convertOptionValue: in", "convertOptionValue: value = 1|@22", "convertOptionValue: string = 22",
        "convertOptionValue: ZU_TYPE_LONG: string = 22, value = 22", "convertOptionValue: done",
        "convertOptionValue: in", "convertOptionValue: value is NULL", "xzuGetOptionLabel: label = Big",
    };
    // Comparing whole vectors checks the order and also fails on an extra or missing line.
    EXPECT_EQ(lines, want);
}

TEST_F(OptionRecord, StringTypesCutAt191AndClearOnEmpty) {
    const std::string longText(300, 'q');
    // 191 characters plus the terminator fill this array. The 'z' fill means that the terminator
    // must come from the conversion and not from memory that happened to be zero.
    char arr[192];
    std::memset(arr, 'z', sizeof arr);
    zuOption oa = makeOption(ZU_TYPE_STRING_A, arr);
    EXPECT_EQ(zuConvertOptionValue(&oa, longText.c_str()), 1);
    EXPECT_EQ(std::string(arr), std::string(191, 'q'));
    // An empty value reports -1 and still clears a string variable. The int at the end of this
    // test keeps its 5 in the same situation.
    EXPECT_EQ(zuConvertOptionValue(&oa, ""), -1);
    EXPECT_STREQ(arr, "");

    // The old value is freed by the conversion, so it has to come from the module's allocator; a
    // literal here would be an invalid free.
    char *s = xzuStrClone("old");
    zuOption os = makeOption(ZU_TYPE_STRING, &s);
    EXPECT_EQ(zuConvertOptionValue(&os, "new|other"), 1);  // the old string is freed (ASan watches)
    EXPECT_STREQ(s, "new");
    EXPECT_EQ(zuConvertOptionValue(&os, ""), -1);
    EXPECT_EQ(s, nullptr);
    // A null value acts like an empty one, and the variable that is already null stays null.
    EXPECT_EQ(zuConvertOptionValue(&os, nullptr), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(zuConvertOptionValue(nullptr, "1"), -1);

    int untouched = 5;
    zuOption oi = makeOption(ZU_TYPE_INT, &untouched);
    EXPECT_EQ(zuConvertOptionValue(&oi, ""), -1);
    EXPECT_EQ(untouched, 5);
}

TEST_F(OptionRecord, NullVariableAndUnknownTypes) {
    for (int type : {1, 2, 3, 8, 9, 10, 0, 11, 255, 0x1400}) {
        SCOPED_TRACE(type);
        zuOption opt = makeOption(static_cast<zuOptionType>(type), nullptr);
        // Without a variable the unknown types return 1 as well, though they return -1 in the next
        // loop. The missing variable is thus handled before the type is judged.
        EXPECT_EQ(zuConvertOptionValue(&opt, "anything"), type == 1 ? 0 : 1);
    }
    int var = 4;
    // The capture starts after the first loop, so the warnings counted below come from the second
    // loop alone.
    zutest::LogCapture log;
    for (int type : {0, 11, 255, 0x1400}) {
        SCOPED_TRACE(type);
        zuOption opt = makeOption(static_cast<zuOptionType>(type), &var);
        EXPECT_EQ(zuConvertOptionValue(&opt, "7"), -1);
        EXPECT_EQ(var, 4);
        char buf[16] = "keep";
        EXPECT_EQ(zuGetOptionValueString(&opt, buf, sizeof buf), ZU_FALSE);
    }
    int warnings = 0;
    for (const auto &r : log.records()) warnings += r.tag == "zuPrint" && r.text == "Unknown option data type.";
    // Four unknown types, each passed to one conversion and one request for a value text, make 8
    // warnings.
    EXPECT_EQ(warnings, 8);
}

TEST_F(OptionRecord, CutOptionValuePicksAlternatives) {
    // An index from 0 up picks that alternative; a negative one picks the marked alternative or,
    // with no mark, the first. A leading '@' is stripped in both cases, but the one inside "x@y"
    // stays. An empty alternative gives "", while an index past the end or an empty list gives
    // null.
    struct Row { const char *value; int index; const char *want; } rows[] = {
        {"1|2|@3|4", 0, "1"}, {"1|2|@3|4", 2, "3"}, {"1|2|@3|4", 3, "4"}, {"1|2|@3|4", 4, "<null>"},
        {"1|2|@3|4", -1, "3"}, {"a|b", -1, "a"}, {"@a|@b", -1, "a"}, {"x@y|z", -1, "x@y"},
        {"a||c", 1, ""}, {"solo", 0, "solo"}, {"solo", 1, "<null>"}, {"", 0, "<null>"}, {"", -1, "<null>"},
        {"a|", 1, ""}, {"@", 0, ""}, {"@", -5, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.value) + " #" + std::to_string(r.index));
        EXPECT_EQ(take(xzuCutOptionValue(r.value, r.index)), r.want);
    }
    EXPECT_EQ(take(xzuCutOptionValue(nullptr, 0)), "<null>");
    const std::string longText = std::string(250, 'a') + "|b";
    // The copy is bounded to 191 characters, the same limit as for string options.
    EXPECT_EQ(take(xzuCutOptionValue(longText.c_str(), 0)), std::string(191, 'a'));
}

TEST_F(OptionRecord, LabelFields) {
    // Fields are separated by '|' and counted from 0.
    zuOption plug = makeOption(0x1403, nullptr, nullptr, "comp_level|Compression Level|150");
    zuOption quality = makeOption(ZU_TYPE_INT, nullptr, nullptr, "Quality");
    zuOption empty = makeOption(ZU_TYPE_INT, nullptr, nullptr, "");
    zuOption none = makeOption(ZU_TYPE_INT, nullptr, nullptr, nullptr);
    // Two bars make three fields. The outer two are present but empty, so they give "" and not
    // null.
    zuOption bars = makeOption(ZU_TYPE_INT, nullptr, nullptr, "|second|");
    EXPECT_EQ(take(xzuGetOptionLabel(&plug, 0)), "comp_level");
    EXPECT_EQ(take(xzuGetOptionLabel(&plug, 1)), "Compression Level");
    EXPECT_EQ(take(xzuGetOptionLabel(&plug, 2)), "150");
    EXPECT_EQ(take(xzuGetOptionLabel(&plug, 3)), "<null>");
    EXPECT_EQ(take(xzuGetOptionLabel(&plug, -1)), "<null>");
    EXPECT_EQ(take(xzuGetOptionLabel(&quality, 0)), "Quality");
    // A label with a single field serves as both field 0 and field 1, but this does not extend to
    // field 2.
    EXPECT_EQ(take(xzuGetOptionLabel(&quality, 1)), "Quality");
    EXPECT_EQ(take(xzuGetOptionLabel(&quality, 2)), "<null>");
    EXPECT_EQ(take(xzuGetOptionLabel(&bars, 0)), "");
    EXPECT_EQ(take(xzuGetOptionLabel(&bars, 1)), "second");
    EXPECT_EQ(take(xzuGetOptionLabel(&bars, 2)), "");
    EXPECT_EQ(take(xzuGetOptionLabel(&bars, 3)), "<null>");
    // An empty label counts as no label at all, unlike an empty field between bars.
    EXPECT_EQ(take(xzuGetOptionLabel(&empty, 0)), "<null>");
    EXPECT_EQ(take(xzuGetOptionLabel(&none, 1)), "<null>");
    EXPECT_EQ(take(xzuGetOptionLabel(nullptr, 0)), "<null>");
}

TEST_F(OptionRecord, EqTypeMasksAndTheLongAlias) {
    // Two types match when their nonzero low bytes are equal or when they share a flag bit above
    // the low byte. In the first argument 10 is read as 5, so (10, 5) matches while (5, 10) and
    // (10, 10) do not: the order of arguments matters. 0x1403 and 0x0400 share the bit 0x0400,
    // whereas 0x1403 and 0x0200 share none.
    struct Row { int a, b; zuBool want; } rows[] = {
        {0x1403, 3, ZU_TRUE}, {0x1403, 0x0400, ZU_TRUE}, {10, 5, ZU_TRUE}, {0x1403, 0x0200, ZU_FALSE},
        {5, 10, ZU_FALSE}, {10, 10, ZU_FALSE}, {3, 3, ZU_TRUE}, {3, 4, ZU_FALSE}, {0x0203, 0x0103, ZU_TRUE},
        {0, 0, ZU_FALSE}, {0x1000, 0x1000, ZU_TRUE}, {0x020a, 0x0105, ZU_TRUE}, {0x020a, 0x000a, ZU_FALSE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.a) + " vs " + std::to_string(r.b));
        EXPECT_EQ(zuEqType(static_cast<zuOptionType>(r.a), static_cast<zuOptionType>(r.b)), r.want);
    }
}

TEST_F(OptionRecord, ValueStringsOfEveryType) {
    // Neither 0 nor 1, to show that a nonzero value prints as "True".
    zuBool b = 2;
    int i = -42;
    short sh = -7;
    long l = 1234567L;
    float f = 0.0f;
    double d = 2.5;
    char c = 'k';
    char *s = nullptr;
    char arr[192] = "array text";
    zuOption ob = makeOption(ZU_TYPE_BOOLEAN, &b), oi = makeOption(0x1403, &i), osh = makeOption(ZU_TYPE_SHORT, &sh),
             ol = makeOption(ZU_TYPE_LONG_ALIAS, &l), of = makeOption(ZU_TYPE_FLOAT, &f),
             od = makeOption(ZU_TYPE_DOUBLE, &d), oc = makeOption(ZU_TYPE_CHAR, &c),
             os = makeOption(ZU_TYPE_STRING, &s), oa = makeOption(ZU_TYPE_STRING_A, arr),
             onull = makeOption(ZU_TYPE_INT, nullptr);
    char buf[192];
    // Gives failure its own text, because an empty string is a valid result, as for the null
    // string variable below. Each call overwrites the shared buf.
    auto text = [&](zuOption *o) { return zuGetOptionValueString(o, buf, sizeof buf) ? std::string(buf) : "<false>"; };
    EXPECT_EQ(text(&ob), "True");
    b = 0;
    EXPECT_EQ(text(&ob), "False");
    EXPECT_EQ(text(&oi), "-42");
    EXPECT_EQ(text(&osh), "-7");
    EXPECT_EQ(text(&ol), "1234567");
    EXPECT_EQ(text(&of), "0.0");
    EXPECT_EQ(text(&od), "2.5");
    // The text is that of "%f" with trailing zeros removed, but one decimal is kept: 2.000000
    // becomes "2.0". With six decimals 0.1234567 rounds to 0.123457 and 1e-9 vanishes to "0.0". No
    // exponent form is used, so 1e20 is written out in full.
    struct Real { double v; const char *want; } reals[] = {
        {2.0, "2.0"}, {3.14, "3.14"}, {100.5, "100.5"}, {-0.25, "-0.25"}, {0.1234567, "0.123457"}, {1e-9, "0.0"},
        {1e20, "100000000000000000000.0"},
    };
    for (const Real &r : reals) {
        SCOPED_TRACE(r.want);
        // The record points at d, so assigning d is enough to change what the next call prints.
        d = r.v;
        EXPECT_EQ(text(&od), r.want);
    }
    d = 1e300;  // "%f" of this is longer than the 192-byte buffer: cut, not overflowed
    EXPECT_EQ(text(&od).size(), 191u);
    EXPECT_EQ(text(&oc), "k");
    EXPECT_EQ(text(&os), "");
    s = xzuStrClone("str");
    EXPECT_EQ(text(&os), "str");
    // s dangles from here on, so os must not be read again.
    _xzuFree(s);
    EXPECT_EQ(text(&oa), "array text");
    EXPECT_EQ(text(&onull), "<false>");

    // Room for three characters and the terminator. A cut text still counts as success; a size of
    // 0 or a null buffer does not.
    char small[4];
    EXPECT_EQ(zuGetOptionValueString(&ol, small, sizeof small), ZU_TRUE);
    EXPECT_STREQ(small, "123");
    EXPECT_EQ(zuGetOptionValueString(&ol, small, 0), ZU_FALSE);
    EXPECT_EQ(zuGetOptionValueString(&ol, nullptr, 8), ZU_FALSE);
    EXPECT_EQ(zuGetOptionValueString(nullptr, small, sizeof small), ZU_FALSE);
}

TEST_F(OptionRecord, SetsOwnOrShareTheirTable) {
    int level = 0;
    char *name = nullptr;
    {
        zuOption stackTable[] = {zuOption{"-level", nullptr, "level", "comp_level|Compression Level|150", 0x1403,
                                          &level, "1|2|@3|4"}};
        zuOptions shared = zuAllocOptions(1, stackTable);
        ASSERT_NE(shared, nullptr);
        // The set points straight at the caller's table, so the table must outlive it. The
        // ZU_FALSE in option_allocated records that the table is not the set's to free, which
        // matters here because it lies on the stack.
        EXPECT_EQ(shared->options, stackTable);
        EXPECT_EQ(shared->option_allocated, ZU_FALSE);
        EXPECT_EQ(level, 0);  // no defaults
        EXPECT_EQ(shared->section, 1);
        EXPECT_EQ(shared->argc, 1);
        EXPECT_EQ(shared->progname, nullptr);
        EXPECT_EQ(shared->files, nullptr);
        EXPECT_EQ(shared->changes, nullptr);
        _zuFreeOptions(shared);

        zuOptions copy = zuCopyOptions(1, stackTable);
        ASSERT_NE(copy, nullptr);
        std::memset(stackTable, 0, sizeof stackTable);  // the copy no longer needs the table
        EXPECT_EQ(zuGetNumOption(copy), 1);
        ASSERT_NE(zuGetOptionList(copy), nullptr);
        // The strings are literals that survive the memset, so this proves that the records were
        // copied and says nothing about the texts they point to.
        EXPECT_STREQ(zuGetOptionList(copy)[0].flag, "-level");
        // The copied record still carries the address of level, so converting through the copy
        // changes the caller's variable.
        EXPECT_EQ(zuConvertOptionValue(&zuGetOptionList(copy)[0], "9"), 1);
        EXPECT_EQ(level, 9);
        zuSetSection(copy, 3);
        EXPECT_EQ(copy->section, 3);
        zuIgnoreUnknownOption(copy, ZU_TRUE);
        EXPECT_EQ(copy->ignore_unknown, ZU_TRUE);
        _zuFreeOptions(copy);
    }
    EXPECT_EQ(level, 9);

    zuOption strTable[] = {zuOption{"-o", nullptr, "output", "out", ZU_TYPE_STRING, &name, "out.txt"}};
    zuOptions kept = zuInitOptions(1, strTable);
    _zuFreeOptions(kept);  // the value stays with the program
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "out.txt");
    _xzuFree(name);
    // Clearing the pointer lets the check after the next init prove that the default was applied
    // again. It also drops the address of the block just freed.
    name = nullptr;
    zuOptions freed = zuInitOptions(1, strTable);
    ASSERT_NE(name, nullptr);
    // Unlike _zuFreeOptions above, this also releases the string value and nulls the variable.
    _zuFreeOptionsOnExit(freed);
    EXPECT_EQ(name, nullptr);

    // -1 tells a missing set from an empty one, which reports 0 further down.
    EXPECT_EQ(zuGetNumOption(nullptr), -1);
    EXPECT_EQ(zuGetOptionList(nullptr), nullptr);
    // These four calls pass by returning; a null set is accepted by both setters and both freeing
    // functions.
    zuSetSection(nullptr, 2);
    zuIgnoreUnknownOption(nullptr, ZU_TRUE);
    _zuFreeOptions(nullptr);
    _zuFreeOptionsOnExit(nullptr);

    // A null table is valid when the count is 0 and still yields a real set that has to be freed.
    zuOptions empty = zuInitOptions(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(zuGetNumOption(empty), 0);
    _zuFreeOptionsOnExit(empty);
    EXPECT_EQ(zu_options, nullptr);  // creators never make the current set
}

}  // namespace
