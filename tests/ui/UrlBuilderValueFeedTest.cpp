#include "app/battle/profile/UrlBuilderValueFeed.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/ui/GFX_URLBuilder.h"
#include "app/ui/GFxLoader.h"

namespace application {
namespace {

std::string Build(const std::string& name)
{
    return GetGFxLoader().GetState<middleware::uikit::UrlBuilder>()->BuildUrl(
        {middleware::uikit::UrlBuilder::kUseImport, name, "ui/"});
}

// The program's feed at the frame start of the program's Renderer hands the
// URL builder the values of the process's battle profile, owner settings
// and scenes.
TEST(UrlBuilderValueFeedTest, FrameStartHandsTheBuilderTheGamesValues)
{
    UrlBuilderValueFeed::GetInstance();
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_BattleBgName = "bg07";
    TeamProfile& first = profile.m_PlayerState[0].team;
    first.m_MemberCount = 3;
    first.m_RetiredMemberCount = 1;
    for (int i = 0; i < 3; ++i) first.m_Member[i].avatar_id = static_cast<std::int16_t>(10 + i);
    profile.m_PlayerState[1].team.m_MemberCount = 1;
    profile.m_PlayerState[1].team.m_Member[0].avatar_id = 20;
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
    OwnerSetting::GetInstance().SetLanguage(6);

    // Nothing changes for the builder until the next frame start.
    EXPECT_EQ(Build("battle_result.gfx"), "ui/img_win_bg00.gfx");
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(Build("battle_result.gfx"), "ui/img_win_bg07.gfx");
    EXPECT_EQ(Build("x/banner.gfx"), "ui/img_banner_de/banner.gfx");
    ASSERT_EQ(profile.GetWinnerSide(), 1);
    EXPECT_EQ(Build("battle_result_bustup.gfx"), "ui/img_win_char14.gfx");
    EXPECT_EQ(Build("continue_image_m2.gfx"), "ui/img_continue_0b.gfx");

    // In the survival result scene, the human's side: side 0, member m2 of
    // the two remaining.
    SceneManager::GetInstance().GetSet(true).AddScene(std::make_unique<SceneRoot>("survival_result_scene"));
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(Build("battle_result_bustup_m2.gfx"), "ui/img_win_char0c.gfx");
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStateReady;
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(Build("battle_result_bustup_m2.gfx"), "ui/img_win_char14.gfx");
}

} // namespace
} // namespace application
