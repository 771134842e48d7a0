#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "middleware/uikit/TextFilter.h"

namespace middleware::uikit {

class DrawTextManager;

// A rectangle of the frame in pixels.
struct TextRect {
    float m_Left = 0.0f;
    float m_Top = 0.0f;
    float m_Right = 0.0f;
    float m_Bottom = 0.0f;
};

// The format a text is made with.
struct TextParams {
    // Looked up through the font map, the font library and the manager's
    // font movie when the text is drawn.
    std::string m_FontName;
    // A, R, G, B from the top byte.
    std::uint32_t m_Color = 0xFFFFFFFFu;
    // Pixels.
    float m_FontSize = 12.0f;
    // Paragraph alignment.
    enum Align : int { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2, kAlignJustify = 3 };
    int m_Alignment = kAlignLeft;
};

// One text of a draw-text manager, laid out in its rectangle (lines break at
// explicit breaks and where a word passes the right edge). Game thread only.
class DrawText : public halde::HdRefCountable<DrawText, halde::HdAtomicInt> {
public:
    virtual ~DrawText() = default;

    virtual void SetText(std::string_view utf8) = 0;
    // The kit's HTML subset: nested <FONT FACE="..." COLOR="#RRGGBB" SIZE="n">,
    // <BR> and the five entities; other tags are dropped, their text kept.
    virtual void SetHtmlText(std::string_view html) = 0;
    // Over the whole text.
    virtual void SetColor(std::uint32_t argb) = 0;
    virtual void SetFont(std::string_view name) = 0;
    // Pixels; kept in twips (size x 20, truncated).
    virtual void SetFontSize(float size) = 0;
    virtual int GetFontSizeTwips() const = 0;
    // TextParams::Align.
    virtual void SetAlignment(int alignment) = 0;
    virtual void SetFilters(const TextFilter& filter) = 0;
    virtual const TextFilter& GetFilters() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetRect(const TextRect& rect) = 0;
    virtual const TextRect& GetRect() const = 0;

    // Draws the text through its manager's renderer; only between the
    // manager's BeginDisplay and EndDisplay.
    virtual void Display() = 0;
};

} // namespace middleware::uikit
