/*
 * Converts text between UTF-8 and UTF-16 and checks that malformed input is refused as a whole.
 * Valid samples sit at the edges of the encoding lengths and of the surrogate range and must
 * survive both directions. Malformed ones must give an empty string, which is also the result for
 * empty input, so the result alone does not tell the two apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "halde/HdTextConversion.h"

namespace halde {
namespace {

// The strings carry their own length, so a sample may contain a NUL; name only labels failures.
struct RoundTrip {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(HdTextConversionTest, ValidTextRoundTrips)
{
    // The four-byte sample is U+1F3AE: less 0x10000 that leaves 0xF3AE, whose upper ten bits 0x3C
    // give 0xD83C and lower ten bits 0x3AE give 0xDFAE.
    const RoundTrip cases[] = {
        {"empty", "", u""},
        {"ascii", "> Window: title", u"> Window: title"},
        {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two-byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"three-byte", "\xE6\xBC\xA2\xE5\xAD\x97", u"\u6F22\u5B57"},
        {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
        {"four-byte", "\xF0\x9F\x8E\xAE", u"\xD83C\xDFAE"},
        {"highest scalar", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"lowest of each length", std::string("\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"),
         u"\u007F\u0080\u0800\xD800\xDC00"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToWide(c.utf8), c.utf16);
        EXPECT_EQ(ToNarrow(c.utf16), c.utf8);
    }
}

TEST(HdTextConversionTest, InvalidUtf8GivesEmptyText)
{
    // Some samples have well-formed bits but a forbidden value: C0 AF decodes to 0x2F, which fits
    // in one byte, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000. Where "ab" comes
    // first, the valid start must not be returned either.
    const std::pair<const char*, std::string> cases[] = {
        {"continuation byte as lead", "ab\x80"},
        {"byte 0xFF", "\xFF"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"truncated two-byte", "ab\xC3"},
        {"truncated four-byte", "\xF0\x9F\x8E"},
        {"lead without continuation", "\xE6\x41\x41"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "\xED\xBF\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead 0xF5", "\xF5\x80\x80\x80"},
    };
    for (const auto& [name, utf8] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ToWide(utf8), u"");
    }
}

TEST(HdTextConversionTest, UnpairedSurrogatesGiveEmptyText)
{
    // The literal before the letter is split in two because a hex escape would otherwise take the
    // "a" as another digit.
    const std::pair<const char*, std::u16string> cases[] = {
        {"lone high at end", u"ab\xD83C"},
        {"high before a letter", u"\xD83C" u"a"},
        {"two highs", u"\xD83C\xD83C"},
        {"lone low", u"\xDFAE"},
        {"low before high", u"\xDFAE\xD83C"},
    };
    for (const auto& [name, utf16] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ToNarrow(utf16), "");
    }
}

} // namespace
} // namespace halde
