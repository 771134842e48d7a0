#pragma once

#include <cstdint>
#include <string_view>

#include "app/core/FrameUpdater.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The screen-text drawer as the scene graph sees it: it queues lines of text
// for the coming frame and draws them when the debug viewer calls its frame
// updater, after the draw-order table has drawn. The UI subsystem installs
// the real drawer; until then the installed one queues nothing and draws
// nothing. Game thread only.
class ScreenTextDrawer {
public:
    // Horizontal alignment codes: the line starts at x, ends at x, or is
    // centred on x.
    enum HorizontalAlign : int { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };
    // Vertical alignment codes: as given, moved down by half its height, or
    // by its full height.
    enum VerticalAlign : int { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2 };

    virtual ~ScreenTextDrawer() = default;

    // Queues one line for the coming frame, in the drawer's current font, at
    // (x, y) pixels of the 1280 by 720 frame from its top-left corner. A line
    // not kept while paused is not queued while the frame is paused.
    virtual void DrawText(std::string_view text, int size, int horizontalAlign, int verticalAlign,
                          bool keepWhilePaused, int x, int y) = 0;
    // Queues one line of menu text for the coming frame in the font
    // "$SystemMenuFont" at the given size and colour (A, R, G, B from the top
    // byte), aligned on x by the horizontal code, its top at y; nothing while
    // the frame is paused. A drawer without that font queues nothing.
    virtual void DrawMenuText(std::string_view /*text*/, float /*size*/, std::uint32_t /*colour*/,
                              int /*horizontalAlign*/, float /*x*/, float /*y*/)
    {
    }
    // The updater that draws the queued and persistent texts; a child of the
    // debug viewer.
    virtual halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() = 0;

    // The installed drawer, or one that draws nothing.
    static ScreenTextDrawer& GetInstance();
    // Installs a drawer (the caller keeps it alive); null restores the one
    // that draws nothing.
    static void Install(ScreenTextDrawer* drawer) noexcept;
};

} // namespace application
