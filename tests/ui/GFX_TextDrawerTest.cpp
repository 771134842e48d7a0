#include "app/ui/GFX_TextDrawer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/ScreenTextDrawer.h"

namespace application {
namespace {

class RecordingTextDrawer final : public ScreenTextDrawer {
public:
    struct Line {
        std::string m_Text;
        int m_Size, m_HorizontalAlign, m_VerticalAlign;
        bool m_FlgKeepWhilePaused;
        int m_X, m_Y;
    };

    void DrawText(std::string_view text, int size, int horizontalAlign, int verticalAlign, bool keepWhilePaused,
                  int x, int y) override
    {
        m_Lines.push_back({std::string(text), size, horizontalAlign, verticalAlign, keepWhilePaused, x, y});
    }
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override { return nullptr; }

    std::vector<Line> m_Lines;
};

TEST(GFX_TextDrawerTest, WideLinesReachTheScreenTextDrawerAsUtf8)
{
    RecordingTextDrawer drawer;
    ScreenTextDrawer::Install(&drawer);
    GFX_TextDrawer::GetInstance().DrawText(u"P1 ヒット", 16, 1, true, 640, 40);
    GFX_TextDrawer::GetInstance().DrawText(u"", 16, 0, false, 0, 0);
    GFX_TextDrawer::GetInstance().DrawText(std::u16string(1, char16_t(0xD800)), 16, 0, false, 0, 0);
    ScreenTextDrawer::Install(nullptr);

    ASSERT_EQ(drawer.m_Lines.size(), 1u);
    const RecordingTextDrawer::Line& line = drawer.m_Lines[0];
    EXPECT_EQ(line.m_Text, "P1 ヒット");
    EXPECT_EQ(line.m_Size, 16);
    EXPECT_EQ(line.m_HorizontalAlign, ScreenTextDrawer::kAlignRight);
    EXPECT_EQ(line.m_VerticalAlign, ScreenTextDrawer::kAlignTop);
    EXPECT_TRUE(line.m_FlgKeepWhilePaused);
    EXPECT_EQ(line.m_X, 640);
    EXPECT_EQ(line.m_Y, 40);
}

} // namespace
} // namespace application
