#pragma once

#include <string_view>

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

private:
    GFX_TextDrawer() = default;
};

} // namespace application
