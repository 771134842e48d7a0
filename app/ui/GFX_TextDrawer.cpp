#include "app/ui/GFX_TextDrawer.h"

#include <string>

#include "app/scene/ScreenTextDrawer.h"
#include "halde/HdTextConversion.h"

namespace application {

GFX_TextDrawer& GFX_TextDrawer::GetInstance()
{
    static GFX_TextDrawer instance;
    return instance;
}

void GFX_TextDrawer::DrawText(std::u16string_view text, int size, int horizontalAlign, bool keepWhilePaused, int x,
                              int y)
{
    const std::string utf8 = halde::ToNarrow(text);
    if (utf8.empty()) return;
    ScreenTextDrawer::GetInstance().DrawText(utf8, size, horizontalAlign, ScreenTextDrawer::kAlignTop,
                                             keepWhilePaused, x, y);
}

void GFX_TextDrawer::DrawMenuText(std::string_view text, float size, std::uint32_t colour, int horizontalAlign,
                                  float x, float y)
{
    ScreenTextDrawer::GetInstance().DrawMenuText(text, size, colour, horizontalAlign, x, y);
}

void GFX_TextDrawer::DrawDebugText(std::string_view text, float size, float x, float y)
{
    constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
    ScreenTextDrawer::GetInstance().DrawMenuText(text, size, kOpaqueWhite, ScreenTextDrawer::kAlignLeft, x, y);
}

} // namespace application
