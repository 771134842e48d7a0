#pragma once

#include <cstdint>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FontFace.h"
#include "middleware/uikit/StyledText.h"

namespace middleware::uikit {

class FontResolver;

// Styled text laid out in a box: glyphs on their baselines, in pixels from
// the box's top left.
struct TextLayout {
    struct Glyph {
        std::uint32_t m_Face = 0; // index into m_Faces
        std::uint32_t m_GlyphIndex = 0;
        int m_Style = FontFace::kStyleNormal;
        // Pixels: the size drawn (the format's size times the map's scale),
        // the pen on the baseline.
        float m_Size = 0.0f;
        float m_X = 0.0f;
        float m_Baseline = 0.0f;
        std::uint32_t m_Color = 0;
    };

    // Paragraph alignment, TextParams::Align's numbers.
    enum Align : int { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2, kAlignJustify = 3 };

    std::vector<halde::HdRefCountablePtr<FontFace>> m_Faces;
    std::vector<Glyph> m_Glyphs;
    // The widest line and the lines' total height.
    float m_Width = 0.0f;
    float m_Height = 0.0f;
    int m_LineCount = 0;
};

// Lays text out in a box width pixels wide: lines break at '\n' and, when
// width is above 0, before a word that would pass the right edge (a word
// wider than the box breaks between characters). Lines are aligned in the
// box; justified lines spread over their spaces except a paragraph's last,
// which stays left. Characters whose font is missing take no room and are
// not drawn.
TextLayout LayoutText(const StyledText& text, float width, int alignment, FontResolver& fonts);

} // namespace middleware::uikit
