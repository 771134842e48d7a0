/*
 * Places the glyphs of styled text in lines, wrapped to a width and aligned. Run measures
 * characters into a paragraph until a '\n' or the end of the text; LayParagraph then breaks the
 * paragraph into lines and stacks them downwards, and PlaceLine emits the glyphs. Measuring fills
 * the layout's list of faces, and glyphs name their face by its index there, so the order of that
 * list must not change. The running height in the layout is the top of the next line.
 */
#include "middleware/uikit/TextLayout.h"

#include <algorithm>

#include "middleware/uikit/FontFallback.h"
#include "middleware/uikit/FontResolver.h"

namespace middleware::uikit {

namespace {

// One character measured: its face (or none), glyph and advance.
struct Measured {
    // Stays -1 when the format's font has no face. Such a character has no advance or height, and
    // PlaceLine emits no glyph for it.
    std::int32_t m_Face = -1;
    std::uint32_t m_GlyphIndex = 0;
    int m_Style = 0;
    float m_Size = 0.0f;
    float m_Advance = 0.0f;
    float m_Ascent = 0.0f;
    float m_Height = 0.0f;
    std::uint32_t m_Color = 0;
    char32_t m_Char = 0;
};

// Decides where lines may break, what is trimmed at their ends and what justification widens.
// U+3000 is the ideographic space; the no-break space U+00A0 is not included, so it holds words
// together.
bool IsSpace(char32_t c) noexcept { return c == U' ' || c == U'\t' || c == 0x3000; }

// A line: characters first .. end - 1 of the paragraph, without its trailing
// spaces in width; whether it ends its paragraph.
struct Line {
    std::size_t m_First = 0;
    std::size_t m_End = 0;
    float m_Width = 0.0f;
    bool m_FlgLast = false;
};

// Good for one Run only: the result is built up in m_Layout and moved out at the end.
class Layouter {
public:
    Layouter(float width, int alignment, FontResolver& fonts) : m_Width(width), m_Alignment(alignment), m_Fonts(fonts) {}

    TextLayout Run(const StyledText& text)
    {
        std::vector<Measured> paragraph;
        // Runs one step past the last character to lay the final paragraph. Empty text thus gives
        // one line, and "a\n" gives two; the last, being empty and without a break of its own,
        // adds no height.
        for (std::size_t i = 0; i <= text.m_Chars.size(); ++i) {
            if (i == text.m_Chars.size() || text.m_Chars[i].m_Char == U'\n') {
                // A break ends the paragraph in the size of its own format.
                const TextFormat* breakFormat =
                    i < text.m_Chars.size() ? &text.m_Formats[text.m_Chars[i].m_Format] : nullptr;
                LayParagraph(paragraph, breakFormat);
                paragraph.clear();
                continue;
            }
            paragraph.push_back(Measure(text, text.m_Chars[i]));
        }
        return std::move(m_Layout);
    }

private:
    // A format's font and metrics, looked up once per layout.
    struct FormatFont {
        const FontFace* m_Face = nullptr;
        std::int32_t m_FaceIndex = -1;
        int m_Style = 0;
        float m_Size = 0.0f;
        float m_Ascent = 0.0f;
        float m_Height = 0.0f;
    };

    const FormatFont& GetFormatFont(const StyledText& text, std::uint32_t format)
    {
        // Sized for all formats at once, so references handed out earlier stay valid during the
        // layout.
        if (m_FormatFonts.size() < text.m_Formats.size()) m_FormatFonts.resize(text.m_Formats.size());
        auto& slot = m_FormatFonts[format];
        if (slot.first) return slot.second;
        // Marked before the look-up, so that a font that does not resolve is asked for only once.
        slot.first = true;
        const TextFormat& f = text.m_Formats[format];
        const ResolvedFont& font = m_Fonts.Resolve(f.m_Font);
        if (!font.m_Face) return slot.second;
        FormatFont& out = slot.second;
        out.m_Face = font.m_Face.Get();
        out.m_FaceIndex = FaceIndex(font.m_Face);
        out.m_Style = font.m_Style;
        // The resolver's scale goes into the size here, and with it into the metrics, the advances
        // and the glyphs.
        out.m_Size = f.m_Size * font.m_Scale;
        const FontFace::Metrics metrics = font.m_Face->GetMetrics(out.m_Size);
        out.m_Ascent = metrics.m_Ascent;
        out.m_Height = metrics.m_Ascent + metrics.m_Descent + metrics.m_LineGap;
        return out;
    }

    Measured Measure(const StyledText& text, const StyledText::Char& c)
    {
        Measured m;
        m.m_Char = c.m_Char;
        m.m_Color = text.m_Formats[c.m_Format].m_Color;
        const FormatFont& font = GetFormatFont(text, c.m_Format);
        if (!font.m_Face) return m;
        m.m_Face = font.m_FaceIndex;
        m.m_Style = font.m_Style;
        m.m_Size = font.m_Size;
        // A tab is measured with the glyph of a plain space; it does not move to tab stops.
        const char32_t shown = c.m_Char == U'\t' ? U' ' : c.m_Char;
        const FontFace::CharGlyph& glyph = font.m_Face->GetCharGlyph(shown);
        m.m_GlyphIndex = glyph.m_GlyphIndex;
        // Glyph advances are per unit of size: 0.5 at size 20 moves the pen by 10.
        m.m_Advance = glyph.m_Advance * font.m_Size;
        if (glyph.m_GlyphIndex == 0 && shown >= 0x80) {
            // A character the face lacks (Japanese in a Latin face) is drawn
            // in a system face that has it, on the format's line metrics.
            if (const halde::HdRefCountablePtr<FontFace> standIn = FontFallback::GetInstance().FindFaceFor(shown)) {
                const FontFace::CharGlyph& found = standIn->GetCharGlyph(shown);
                m.m_Face = FaceIndex(standIn);
                m.m_GlyphIndex = found.m_GlyphIndex;
                m.m_Advance = found.m_Advance * font.m_Size;
            }
        }
        m.m_Ascent = font.m_Ascent;
        m.m_Height = font.m_Height;
        return m;
    }

    std::int32_t FaceIndex(const halde::HdRefCountablePtr<FontFace>& face)
    {
        const auto found = std::find(m_Layout.m_Faces.begin(), m_Layout.m_Faces.end(), face);
        if (found != m_Layout.m_Faces.end()) return static_cast<std::int32_t>(found - m_Layout.m_Faces.begin());
        m_Layout.m_Faces.push_back(face);
        return static_cast<std::int32_t>(m_Layout.m_Faces.size() - 1);
    }

    void LayParagraph(const std::vector<Measured>& chars, const TextFormat* breakFormat)
    {
        std::vector<Line> lines = BreakLines(chars);
        for (Line& line : lines) {
            float ascent = 0.0f;
            float height = 0.0f;
            // The largest ascent and height on the line count, so mixed sizes share one baseline.
            // With ascent 10 and height 14 throughout, the baselines fall at 10, 24, 38.
            for (std::size_t i = line.m_First; i < line.m_End; ++i) {
                ascent = std::max(ascent, chars[i].m_Ascent);
                height = std::max(height, chars[i].m_Height);
            }
            // Only an empty paragraph gives an empty line, as a wrapped line holds at least one
            // character.
            if (line.m_First == line.m_End && breakFormat) {
                // An empty line keeps the height of its break's font.
                const ResolvedFont& font = m_Fonts.Resolve(breakFormat->m_Font);
                if (font.m_Face) {
                    const FontFace::Metrics metrics = font.m_Face->GetMetrics(breakFormat->m_Size * font.m_Scale);
                    ascent = metrics.m_Ascent;
                    height = metrics.m_Ascent + metrics.m_Descent + metrics.m_LineGap;
                }
            }
            PlaceLine(chars, line, m_Layout.m_Height + ascent);
            m_Layout.m_Width = std::max(m_Layout.m_Width, line.m_Width);
            m_Layout.m_Height += height;
            ++m_Layout.m_LineCount;
        }
    }

    // With a width of 50 and advances of 10, "abc defg" overflows at 'e'. The last word began at
    // index 4, so the first line is 0 to 4, with a width of 30 without its space, and "defg"
    // starts the next.
    std::vector<Line> BreakLines(const std::vector<Measured>& chars) const
    {
        std::vector<Line> lines;
        std::size_t first = 0;
        while (true) {
            Line line;
            line.m_First = first;
            float pen = 0.0f;
            std::size_t i = first;
            std::size_t lastBreak = first; // the start of the last word begun on this line
            bool wrapped = false;
            for (; i < chars.size(); ++i) {
                const bool space = IsSpace(chars[i].m_Char);
                if (!space && i > first && IsSpace(chars[i - 1].m_Char)) lastBreak = i;
                // Spaces never cause a wrap; they hang over the edge. The test i > first puts at
                // least one character on each line, without which a character wider than the box
                // would loop for ever. A width of 0 or less turns wrapping off.
                if (m_Width > 0.0f && !space && pen + chars[i].m_Advance > m_Width && i > first) {
                    // Break before the word, or inside it when it began the line.
                    if (lastBreak > first) i = lastBreak;
                    wrapped = true;
                    break;
                }
                pen += chars[i].m_Advance;
            }
            line.m_End = i;
            line.m_Width = Width(chars, line.m_First, line.m_End);
            // A line that ran to the end of the paragraph is its last, and justification leaves it
            // alone.
            line.m_FlgLast = !wrapped;
            lines.push_back(line);
            if (!wrapped) break;
            first = i;
        }
        return lines;
    }

    // The advance of first .. end - 1 without trailing spaces.
    static float Width(const std::vector<Measured>& chars, std::size_t first, std::size_t end)
    {
        while (end > first && IsSpace(chars[end - 1].m_Char)) --end;
        float width = 0.0f;
        for (std::size_t i = first; i < end; ++i) width += chars[i].m_Advance;
        return width;
    }

    void PlaceLine(const std::vector<Measured>& chars, const Line& line, float baseline)
    {
        // Without a width the box is 0, so lines are aligned about the origin: one 30 wide starts
        // at -30 when aligned right and at -15 when centred.
        const float box = m_Width > 0.0f ? m_Width : 0.0f;
        float x = 0.0f;
        float spread = 0.0f;
        switch (m_Alignment) {
        case TextLayout::kAlignRight: x = box - line.m_Width; break;
        case TextLayout::kAlignCenter: x = (box - line.m_Width) * 0.5f; break;
        case TextLayout::kAlignJustify: spread = JustifySpread(chars, line, box); break;
        default: break;
        }
        std::size_t end = line.m_End;
        while (end > line.m_First && IsSpace(chars[end - 1].m_Char)) --end;
        for (std::size_t i = line.m_First; i < end; ++i) {
            const Measured& m = chars[i];
            // Spaces and characters without a face emit no glyph, but the pen still moves on by
            // their advance.
            if (m.m_Face >= 0 && !IsSpace(m.m_Char)) {
                m_Layout.m_Glyphs.push_back({static_cast<std::uint32_t>(m.m_Face), m.m_GlyphIndex, m.m_Style, m.m_Size,
                                             x, baseline, m.m_Color});
            }
            x += m.m_Advance;
            if (IsSpace(m.m_Char)) x += spread;
        }
    }

    // The room added to each space of a justified line that is not the last
    // of its paragraph.
    static float JustifySpread(const std::vector<Measured>& chars, const Line& line, float box)
    {
        // Also covers a line as wide as its box or wider, where the spread would be negative.
        if (line.m_FlgLast || box <= line.m_Width) return 0.0f;
        std::size_t end = line.m_End;
        while (end > line.m_First && IsSpace(chars[end - 1].m_Char)) --end;
        int spaces = 0;
        for (std::size_t i = line.m_First; i < end; ++i) spaces += IsSpace(chars[i].m_Char) ? 1 : 0;
        // A box of 50 and a line of 40 with two inner spaces widen each by 5. A line without
        // spaces stays as it is, which also avoids dividing by zero.
        return spaces > 0 ? (box - line.m_Width) / static_cast<float>(spaces) : 0.0f;
    }

    float m_Width;
    int m_Alignment;
    FontResolver& m_Fonts;
    // Indexed by format; the flag tells whether the font has been looked up, not whether it was
    // found.
    std::vector<std::pair<bool, FormatFont>> m_FormatFonts;
    TextLayout m_Layout;
};

} // namespace

// Each call makes its own Layouter, so the looked-up fonts and metrics last for one layout and are
// asked of the resolver again in the next.
TextLayout LayoutText(const StyledText& text, float width, int alignment, FontResolver& fonts)
{
    return Layouter(width, alignment, fonts).Run(text);
}

} // namespace middleware::uikit
