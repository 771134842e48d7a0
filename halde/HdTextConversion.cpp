/*
 * Converts between UTF-8 and UTF-16, either the whole text or nothing. Each direction goes through
 * one Unicode scalar value at a time, with surrogate pairs standing for values above U+FFFF. The
 * first bad sequence makes the result empty, so an empty result for non-empty input means the
 * input was malformed.
 */
#include "halde/HdTextConversion.h"

#include <cstdint>
#include <optional>

namespace halde {

namespace {

// Decodes one scalar value at text[pos], advancing pos; nothing for a bad
// sequence (truncated, overlong, surrogate or beyond U+10FFFF).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes; anything below it is overlong. C0 80 decodes
    // to 0, which is under 0x80, and is refused.
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
        return std::nullopt;
    }
    // The sequence takes extra + 1 bytes. With E2 82 at the end of the text, 2 bytes are left and
    // extra is 2, so it is refused before the loop reads past the end.
    if (text.size() - pos <= static_cast<std::size_t>(extra)) return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // E2 82 AC starts with 2, becomes 0x82 and then 0x20AC, the euro sign.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += extra + 1;
    return value;
}

// Does not test the value; the caller must pass a scalar value, not half of a surrogate pair.
void EncodeUtf8(char32_t value, std::string& out)
{
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

} // namespace

std::u16string ToWide(std::string_view utf8)
{
    std::u16string out;
    // Enough for the result: one to three bytes become one unit, and four bytes become two.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> value = DecodeUtf8(utf8, pos);
        if (!value) return {};
        if (*value < 0x10000) {
            out.push_back(static_cast<char16_t>(*value));
        } else {
            // U+1F600 leaves 0xF600 here; its upper ten bits give D83D and its lower ten DE00.
            const char32_t v = *value - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::string ToNarrow(std::u16string_view utf16)
{
    std::string out;
    // Only a starting size, as one unit can take three bytes.
    out.reserve(utf16.size());
    for (std::size_t pos = 0; pos < utf16.size(); ++pos) {
        const char32_t unit = utf16[pos];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (pos + 1 >= utf16.size()) return {};
            const char32_t low = utf16[pos + 1];
            if (low < 0xDC00 || low > 0xDFFF) return {};
            EncodeUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
            // The low half is used up too, so the loop must not meet it as a lone surrogate.
            ++pos;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return {};
        } else {
            EncodeUtf8(unit, out);
        }
    }
    return out;
}

} // namespace halde
