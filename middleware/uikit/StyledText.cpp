/*
 * Turns UTF-8 plain text or a small HTML subset into characters that each carry an index into a
 * list of formats. ParseHtmlText copies the text between tags and entities through AppendText,
 * which decodes it and unifies line breaks, while a stack of formats follows the nested font tags.
 * FormatIndex only ever appends to the list, so indices already given to characters stay right.
 * Malformed input does not stop the parsing: bad bytes, unknown entities and unclosed tags all end
 * up as characters.
 */
#include "middleware/uikit/StyledText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace middleware::uikit {

namespace text_detail {

// The lead byte gives the length and the top bits, and each following byte adds six more: E2 82 AC
// goes 0x2, 0x82, 0x20AC. The caller must make sure that pos is inside the text.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos)
{
    constexpr char32_t kReplacement = 0xFFFD;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    // Only the lead byte is consumed on an error, so the bytes after it are looked at again: E2
    // followed by 'A' gives U+FFFD and then 'A', without losing the letter.
    if (pos + static_cast<std::size_t>(length) > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // The smallest character that needs each length, indexed by length. It turns down overlong
    // forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values past U+10FFFF are
    // refused as well.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += static_cast<std::size_t>(length);
    return c;
}

// Does not check its input, so c must be a valid character, as those from DecodeUtf8 are. U+00E9
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace text_detail

namespace {

// Appends text in the format, turning "\r\n" and "\r" into '\n'.
void AppendText(StyledText& out, std::string_view text, std::uint32_t format)
{
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = text_detail::DecodeUtf8(text, pos);
        if (c == U'\r') {
            // Swallows the '\n' of a pair, so that "\r\n" makes one break and not two.
            // ParseHtmlText cuts its text only at '<' and '&', so a pair is never split between
            // two calls.
            if (pos < text.size() && text[pos] == '\n') ++pos;
            c = U'\n';
        }
        out.m_Chars.push_back({c, format});
    }
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // tolower is undefined for negative values, so the bytes go in as unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A tag's name (lower case) and attributes (names lower case).
struct Tag {
    std::string m_Name;
    bool m_FlgClosing = false;
    std::vector<std::pair<std::string, std::string>> m_Attributes;

    // Names are stored in lower case, so name must be given that way. Of duplicate attributes the
    // first wins. The pointer is valid as long as the tag lives; null means the attribute is
    // absent, while one without a value gives an empty string.
    const std::string* Find(const char* name) const
    {
        for (const auto& [key, value] : m_Attributes) {
            if (key == name) return &value;
        }
        return nullptr;
    }
};

// Takes what stands between '<' and '>'. For font size="+4" color=#FF0000 it gives the name "font"
// and the pairs size, +4 and color, #FF0000.
Tag ParseTag(std::string_view body)
{
    Tag tag;
    std::size_t pos = 0;
    const auto skipSpace = [&] {
        while (pos < body.size() && std::isspace(static_cast<unsigned char>(body[pos]))) ++pos;
    };
    const auto word = [&] {
        const std::size_t start = pos;
        while (pos < body.size() && !std::isspace(static_cast<unsigned char>(body[pos])) && body[pos] != '=' &&
               body[pos] != '/') {
            ++pos;
        }
        return Lower(body.substr(start, pos - start));
    };
    skipSpace();
    if (pos < body.size() && body[pos] == '/') {
        tag.m_FlgClosing = true;
        ++pos;
    }
    tag.m_Name = word();
    while (pos < body.size()) {
        skipSpace();
        if (pos < body.size() && body[pos] == '/') {
            ++pos;
            continue;
        }
        std::string name = word();
        // A stray '=' yields an empty name; stepping over it keeps the loop moving.
        if (name.empty()) {
            ++pos;
            continue;
        }
        skipSpace();
        std::string value;
        if (pos < body.size() && body[pos] == '=') {
            ++pos;
            skipSpace();
            if (pos < body.size() && (body[pos] == '"' || body[pos] == '\'')) {
                const char quote = body[pos++];
                // Without a closing quote the value runs to the end of the body. pos then lands
                // one past the end, which the loop condition takes as finished.
                const std::size_t end = std::min(body.find(quote, pos), body.size());
                value = std::string(body.substr(pos, end - pos));
                pos = end + 1;
            } else {
                // An unquoted value ends only at white space, so a '/' inside it belongs to the
                // value.
                const std::size_t start = pos;
                while (pos < body.size() && !std::isspace(static_cast<unsigned char>(body[pos]))) ++pos;
                value = std::string(body.substr(start, pos - start));
            }
        }
        tag.m_Attributes.emplace_back(std::move(name), std::move(value));
    }
    return tag;
}

// Accepts exactly '#' and six hex digits. On failure rgb keeps its old value.
bool ParseHexColour(const std::string& text, std::uint32_t& rgb)
{
    if (text.size() != 7 || text[0] != '#') return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    // from_chars stops at the first character that is not a digit, so the end must be checked too:
    // "#12345G" parses five digits and is refused here.
    if (error != std::errc{} || end != text.data() + 7) return false;
    rgb = value;
    return true;
}

// With an enclosing size of 12, "+4" gives 16, "-4" gives 8 and "20" gives 20. Text that is not a
// whole number, or a result below 1 such as "-12", keeps the enclosing size; results above 1638
// are cut to it.
float ParseSize(const std::string& text, float enclosing)
{
    if (text.empty()) return enclosing;
    const bool relative = text[0] == '+' || text[0] == '-';
    int value = 0;
    // from_chars accepts a minus sign but no plus sign, so only the plus is skipped and a minus
    // makes the value negative.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return enclosing;
    const float size = relative ? enclosing + static_cast<float>(value) : static_cast<float>(value);
    return size >= 1.0f ? std::min(size, 1638.0f) : enclosing;
}

// Equal formats share one entry, so returning to an enclosing format after a closing tag adds
// nothing to the list.
std::uint32_t FormatIndex(StyledText& out, const TextFormat& format)
{
    const auto found = std::find(out.m_Formats.begin(), out.m_Formats.end(), format);
    if (found != out.m_Formats.end()) return static_cast<std::uint32_t>(found - out.m_Formats.begin());
    out.m_Formats.push_back(format);
    return static_cast<std::uint32_t>(out.m_Formats.size() - 1);
}

// The character of the entity at html[pos] ('&'), advancing pos past it; 0
// when it is none of the five.
char32_t ReadEntity(std::string_view html, std::size_t& pos)
{
    struct Entity {
        std::string_view m_Text;
        char32_t m_Char;
    };
    static constexpr Entity kEntities[] = {
        {"&lt;", U'<'}, {"&gt;", U'>'}, {"&amp;", U'&'}, {"&quot;", U'"'}, {"&apos;", U'\''}};
    for (const Entity& entity : kEntities) {
        // Compared in lower case, so "&LT;" is read as well. When nothing matches, pos is left
        // where it was.
        if (html.size() - pos >= entity.m_Text.size() &&
            Lower(html.substr(pos, entity.m_Text.size())) == entity.m_Text) {
            pos += entity.m_Text.size();
            return entity.m_Char;
        }
    }
    return 0;
}

} // namespace

std::string StyledText::ToUtf8() const
{
    std::string out;
    for (const Char& c : m_Chars) text_detail::AppendUtf8(out, c.m_Char);
    return out;
}

StyledText MakePlainText(std::string_view utf8, const TextFormat& format)
{
    StyledText out;
    // The format goes in even for empty text, and is the entry 0 that the characters refer to.
    out.m_Formats.push_back(format);
    AppendText(out, utf8, 0);
    return out;
}

// With a 12 pixel base, a<font size="+4">b</font>c gives two formats, the base and the same at 16
// pixels, and the characters a, b, c with indices 0, 1, 0.
StyledText ParseHtmlText(std::string_view html, const TextFormat& base)
{
    StyledText out;
    std::vector<TextFormat> stack{base};
    std::uint32_t format = FormatIndex(out, base);
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t special = html.find_first_of("<&", pos);
        AppendText(out, html.substr(pos, special == std::string_view::npos ? html.size() - pos : special - pos), format);
        if (special == std::string_view::npos) break;
        pos = special;
        if (html[pos] == '&') {
            const char32_t c = ReadEntity(html, pos);
            if (c != 0) {
                // The character goes straight to the output and is not scanned again, so
                // "&amp;lt;" comes out as the text "&lt;".
                out.m_Chars.push_back({c, format});
            } else {
                out.m_Chars.push_back({U'&', format});
                // Steps over the '&' alone; what follows is then read as ordinary text.
                ++pos;
            }
            continue;
        }
        const std::size_t close = html.find('>', pos);
        if (close == std::string_view::npos) {
            // An unclosed '<' is text.
            AppendText(out, html.substr(pos), format);
            break;
        }
        const Tag tag = ParseTag(html.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        if (tag.m_Name == "br") {
            out.m_Chars.push_back({U'\n', format});
        } else if (tag.m_Name == "font" && tag.m_FlgClosing) {
            // The base format at the bottom stays, so stack.back() is valid even after surplus
            // closing tags.
            if (stack.size() > 1) stack.pop_back();
            format = FormatIndex(out, stack.back());
        } else if (tag.m_Name == "font") {
            // Starts from the enclosing format, so attributes that the tag leaves out are
            // inherited.
            TextFormat next = stack.back();
            if (const std::string* face = tag.Find("face")) next.m_Font = *face;
            std::uint32_t rgb = 0;
            if (const std::string* colour = tag.Find("color"); colour && ParseHexColour(*colour, rgb)) {
                // The tag gives no alpha, so that of the enclosing colour is kept.
                next.m_Color = (next.m_Color & 0xFF000000u) | rgb;
            }
            if (const std::string* size = tag.Find("size")) next.m_Size = ParseSize(*size, next.m_Size);
            stack.push_back(next);
            format = FormatIndex(out, next);
        }
    }
    return out;
}

} // namespace middleware::uikit
