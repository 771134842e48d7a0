#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::uikit {

// The format of a stretch of text.
struct TextFormat {
    std::string m_Font;
    // Pixels.
    float m_Size = 12.0f;
    // 0xAARRGGBB.
    std::uint32_t m_Color = 0xFF000000u;

    bool operator==(const TextFormat&) const = default;
};

// Text as characters, each with the index of its format; '\n' breaks a line.
struct StyledText {
    struct Char {
        char32_t m_Char = 0;
        std::uint32_t m_Format = 0;
    };

    std::vector<TextFormat> m_Formats;
    std::vector<Char> m_Chars;

    // The characters as UTF-8 (tests and the program's logs).
    std::string ToUtf8() const;
};

// Plain text in one format; "\r\n", "\r" and "\n" break lines. Bytes that
// are not UTF-8 become U+FFFD.
StyledText MakePlainText(std::string_view utf8, const TextFormat& format);

// The kit's HTML subset over the base format: nested <FONT FACE="..."
// COLOR="#RRGGBB" SIZE="n"> (SIZE "+n" and "-n" relative to the enclosing
// size), <BR> and the entities &lt; &gt; &amp; &quot; &apos;. Tag and
// attribute names are case-blind; other tags are dropped and their text
// kept, as is an unknown entity.
StyledText ParseHtmlText(std::string_view html, const TextFormat& base);

namespace text_detail {

// Decodes one UTF-8 character at text[pos], advancing pos; U+FFFD for a
// malformed sequence (one byte consumed).
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t c);

} // namespace text_detail

} // namespace middleware::uikit
