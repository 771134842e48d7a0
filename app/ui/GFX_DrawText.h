#pragma once

#include "halde/HdBiLinkable.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"
#include "middleware/uikit/DrawText.h"

namespace application {

// Tag of a persistent text's link in the screen-text drawer's list.
struct GFX_DrawTextLink;

// A persistent screen text: drawn by the screen-text drawer every frame,
// oldest first, until its last reference is released. Its holder changes
// the text, colour, visibility and format through the kit text. Game thread
// only.
class GFX_DrawText final : public halde::HdRefCountable<GFX_DrawText, int>,
                           public halde::HdBiLinkable<GFX_DrawTextLink>,
                           public halde::SmallObject {
public:
    explicit GFX_DrawText(halde::HdRefCountablePtr<middleware::uikit::DrawText> text) : m_Text(std::move(text)) {}
    // Leaves the drawer's list; the kit text goes with it.
    ~GFX_DrawText() override { Unlink(); }

    middleware::uikit::DrawText& GetText() const noexcept { return *m_Text; }

    // Sets the size of the whole text, in pixels (the kit keeps twips);
    // nothing else of the format changes.
    void SetFontSize(float size) { m_Text->SetFontSize(size); }

private:
    halde::HdRefCountablePtr<middleware::uikit::DrawText> m_Text;
};

} // namespace application
