#include "platform/String.h"

#include <gtest/gtest.h>

namespace {

TEST(String, MakeLowerFoldsInTheLocaleCharacterSet) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"ID", "id"},       {"Name", "name"},
        {"nAmE2", "name2"}, {"\xC4\x8C\xC3\x8DSLO", "\xC4\x8D\xC3\xADslo"}, // ČÍSLO
        {"A_B-9", "a_b-9"}, {"X\xFFY", "x\xFFy"}, // a byte that is no UTF-8 character stays
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        MakeLower(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(String, LocaleTextToUtf16) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC5\xA0roub", u"\u0160roub"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // outside the basic plane: a surrogate pair
        {"a\xFF"
         "b",
         u"a\uFFFD"
         "b"},                       // not UTF-8
        {"\xC3", u"\uFFFD"},         // cut short
        {"\xE0\x80\x80", u"\uFFFD"}, // overlong
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    ASSERT_TRUE(LocaleIsUtf8()) << "the tests run under a UTF-8 locale";
    for (const auto &c : cases) {
        std::u16string out;
        AppendLocaleToUtf16(c.in.data(), c.in.size(), out);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
    }
}

TEST(String, FormatHasNoLengthLimit) {
    const std::string big(100000, 'x');
    EXPECT_EQ(Format("[%s]", big.c_str()), "[" + big + "]");
    EXPECT_EQ(Format("%s\nChyba : [%s]", "a", ""), "a\nChyba : []");
}

} // namespace
