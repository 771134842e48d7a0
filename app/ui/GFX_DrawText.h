#pragma once

#include <memory>

#include "halde/HdBiLinkable.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"
#include "middleware/uikit/DrawText.h"

namespace application {

// Tag of a persistent text's link in the screen-text drawer's list.
struct GFX_DrawTextLink;

// A persistent screen text: drawn by the screen-text drawer every frame,
// oldest first, until its last reference is released or the scene that
// made it is disposed (a text made outside the scenes has no owner). Its holder changes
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

    // Ties the text to its owner's lifetime token (SceneRoot::GetLifetime).
    void SetOwner(std::weak_ptr<const void> owner)
    {
        m_Owner = std::move(owner);
        m_FlgOwned = true;
    }
    // Its owner is gone: the drawer leaves it out from then on.
    bool HasOutlivedOwner() const noexcept { return m_FlgOwned && m_Owner.expired(); }

    // Sets the size of the whole text, in pixels (the kit keeps twips);
    // nothing else of the format changes.
    void SetFontSize(float size) { m_Text->SetFontSize(size); }

private:
    halde::HdRefCountablePtr<middleware::uikit::DrawText> m_Text;
    std::weak_ptr<const void> m_Owner;
    bool m_FlgOwned = false;
};

} // namespace application
