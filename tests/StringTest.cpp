#include "platform/String.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <map>
#include <optional>

namespace {

// Sets environment variables (nullopt unsets one) until this object ends.
class CEnvironment {
public:
    explicit CEnvironment(const std::map<std::string, std::optional<std::string>> &values) {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(name, value);
        }
    }
    ~CEnvironment() {
        for (const auto &[name, value] : m_saved)
            Set(name, value);
    }

private:
    static void Set(const std::string &name, const std::optional<std::string> &value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(String, MakeLowerFoldsEveryAlphabetInAnyLocale) {
    const struct {
        std::string m_in, m_out;
    } cases[] = {
        {"ID", "id"},
        {"Name", "name"},
        {"nAmE2", "name2"},
        {"\xC4\x8C\xC3\x8DSLO", "\xC4\x8D\xC3\xADslo"},     // ČÍSLO
        {"\xC5\xA0ROUB_\xC5\x98", "\xC5\xA1roub_\xC5\x99"}, // ŠROUB_Ř
        {"\xCE\xA9\xD0\x96", "\xCF\x89\xD0\xB6"},           // ΩЖ
        {"\xE2\x84\xAA", "k"},                              // the Kelvin sign folds shorter
        {"\xF0\x9F\x98\x80"
         "A",
         "\xF0\x9F\x98\x80"
         "a"}, // no case outside the letters
        {"A_B-9", "a_b-9"},
        {"X\xFFY\xC3", "x\xFFy\xC3"}, // bytes that are no UTF-8 character stay
        {"", ""},
    };
    // The C locale knows no case outside ASCII: the folding must not depend on it.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char *locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const auto &c : cases) {
            std::string text = c.m_in;
            MakeLower(text);
            EXPECT_EQ(text, c.m_out) << testing::PrintToString(c.m_in) << " in " << locale;
        }
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(String, Utf8ToUtf16) {
    const struct {
        std::string m_in;
        std::u16string m_out;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC5\xA0roub", u"\u0160roub"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // outside the basic plane: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xEF\xBF\xBF", u"\uFFFF"}, // a character, though XML has none for it
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        // Long enough for the eight-byte steps, with a character between them.
        {"0123456789\xC4\x8D"
         "0123456789",
         u"0123456789\u010D0123456789"},
    };
    for (const auto &c : cases) {
        std::u16string out = u"x";
        EXPECT_TRUE(AppendUtf8ToUtf16(c.m_in.data(), c.m_in.size(), out))
            << testing::PrintToString(c.m_in);
        EXPECT_EQ(out, u"x" + c.m_out) << testing::PrintToString(c.m_in);
    }
}

TEST(String, Utf8ToUtf16RefusesWhatIsNotUtf8) {
    const std::string cases[] = {
        "a\xFF"
        "b",                // a byte that never occurs in UTF-8
        "\xC3",             // cut short at the end
        "\xC3(",            // cut short before another character
        "\x80",             // a continuation byte alone
        "\xC0\xAF",         // overlong
        "\xE0\x80\x80",     // overlong
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "01234567\xE9t\xE9", // Latin-1 after an ASCII run
    };
    for (const std::string &in : cases) {
        std::u16string out = u"kept";
        EXPECT_FALSE(AppendUtf8ToUtf16(in.data(), in.size(), out)) << testing::PrintToString(in);
        EXPECT_EQ(out, u"kept") << testing::PrintToString(in);
    }
}

TEST(String, SetUpLocaleTakesAsciiLocalesAsUtf8) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const struct {
        const char *m_name;
        std::map<std::string, std::optional<std::string>> m_env;
        const char *m_numeric;
    } cases[] = {
        {"nothing set",
         {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}},
         "C"},
        {"LC_ALL=C", {{"LC_ALL", "C"}}, "C"},
        {"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}}, "C"},
        {"LANG=C", {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C"}}, "C"},
        {"a locale that is not installed", {{"LC_ALL", "xx_XX.ISO-8859-2"}}, "C"},
        {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, "C.UTF-8"},
    };
    for (const auto &c : cases) {
        CEnvironment env(c.m_env);
        std::setlocale(LC_ALL, "C");
        SetUpLocale();
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << c.m_name;
        // Only the character set changes: messages, numbers and sorting stay the locale's.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), c.m_numeric) << c.m_name;
        EXPECT_STREQ(std::getenv("PGCLIENTENCODING"), "UTF8") << c.m_name;
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(String, FormatHasNoLengthLimit) {
    const std::string big(100000, 'x');
    EXPECT_EQ(Format("[%s]", big.c_str()), "[" + big + "]");
    EXPECT_EQ(Format("%s\nChyba : [%s]", "a", ""), "a\nChyba : []");
}

} // namespace
