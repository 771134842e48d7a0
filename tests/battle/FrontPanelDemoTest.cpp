#include <gtest/gtest.h>

#include "app/save/CoinIndicator.h"
#include "app/save/CoinIndicatorEnvironment.h"
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"
#include "app/ui/GFX_TextDrawer.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// The bundled game on the program's coin indicator, as start-up builds it:
// the title movie shows its own prompt, so the title does not ask for the
// indicator's press-start text as well; the match turns the credit display
// on.
TEST(FrontPanelDemoTest, TheTitleShowsOnePromptAndTheMatchShowsTheSides)
{
    CoinIndicatorEnvironment::Install(&GetSystemCoinIndicatorEnvironment());
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    {
        tarn_test::HeadlessHarness harness(TARN_DATA_DIR);
        ASSERT_TRUE(harness.BootScriptHostWithin(60));
        for (int i = 0; i < 300 && !tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')"); ++i) {
            harness.StepFrame();
        }
        ASSERT_TRUE(tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')"));
        EXPECT_FALSE(indicator.HasPressStartText()) << "the title movie's prompt is the only one";
        EXPECT_FALSE(indicator.IsCreditDisplay());
        EXPECT_TRUE(tarn_test::HeadlessHarness::AskGame("SceneConfig.title_scene.IsRunning()"));
        // Without a title movie the indicator's prompt stands in for it.
        ASSERT_TRUE(tarn_test::HeadlessHarness::RunInGame("TARN.PressStartIndicate(true)"));
        EXPECT_TRUE(indicator.HasPressStartText());
        // With the translator and the system font ready the press-start text
        // is a persistent text of the screen-text drawer.
        EXPECT_GE(GFX_TextDrawer::GetInstance().GetPersistentCount(), 1);

        ASSERT_TRUE(tarn_test::HeadlessHarness::RunInGame("start_battle()"));
        harness.StepFrames(120);
        EXPECT_FALSE(indicator.HasPressStartText());
        EXPECT_TRUE(indicator.IsCreditDisplay());
        // Side 0 plays alone against the computer.
        EXPECT_EQ(indicator.GetSide(0).m_State, CoinIndicator::kStateScore);
    }
    CoinIndicatorEnvironment::Install(nullptr);
}

} // namespace
} // namespace application
