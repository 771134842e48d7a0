#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/GFxMovieDef.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The debug-text drawer as the game calls it: wide-character lines handed to
// the installed screen-text drawer, which queues them for the coming frame.
// Game thread only.
class GFX_TextDrawer {
public:
    static GFX_TextDrawer& GetInstance();

    GFX_TextDrawer(const GFX_TextDrawer&) = delete;
    GFX_TextDrawer& operator=(const GFX_TextDrawer&) = delete;

    // Queues one line at (x, y) of the 1280 by 720 frame, its top at y.
    // Alignment code 1 ends the line at x (0 starts it there, 2 centres it).
    // While the frame is paused the line is dropped unless keepWhilePaused is
    // set. Text that is not valid UTF-16 draws nothing.
    void DrawText(std::u16string_view text, int size, int horizontalAlign, bool keepWhilePaused, int x, int y);

    // Queues one line of menu text (UTF-8) in the font "$SystemMenuFont",
    // with its colour (A, R, G, B from the top byte) and alignment code as
    // for DrawText; nothing while the frame is paused.
    void DrawMenuText(std::string_view text, float size, std::uint32_t colour, int horizontalAlign, float x, float y);

    // Queues one line of white debug text (UTF-8) in the font
    // "$SystemMenuFont", laid out in a box of the frame's size whose
    // top-left corner is (x, y); nothing while the frame is paused.
    void DrawDebugText(std::string_view text, float size, float x, float y);

    // The kit's draw-text manager: the font movie the screen text draws
    // with (none until the kit makes font movies) and the default format.
    struct DrawTextManager {
        halde::HdRefCountablePtr<GFxMovieDef> m_FontMovie;
        std::string m_DefaultFont;
        std::uint32_t m_DefaultColor = 0xFFFFFFFF; // A, R, G, B from the top byte
        float m_DefaultSize = 0.0f;
    };
    // Replaces the current manager; the old one is released.
    void SetDrawTextManager(std::unique_ptr<DrawTextManager> manager) { m_Manager = std::move(manager); }
    // Null until a manager was given.
    const DrawTextManager* GetDrawTextManager() const noexcept { return m_Manager.get(); }

private:
    GFX_TextDrawer() = default;

    std::unique_ptr<DrawTextManager> m_Manager;
};

} // namespace application
