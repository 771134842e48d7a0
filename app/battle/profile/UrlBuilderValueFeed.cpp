/*
 * Copies game state out to the UI once per frame. GetInstance must have run before the feed sends
 * anything, since it joins the renderer's list; from then on each frame-start event makes Collect
 * build a fresh set from the battle profile, owner setting and scenes, which goes to the URL
 * builder whole.
 */
#include "app/battle/profile/UrlBuilderValueFeed.h"

#include <algorithm>

#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/SceneManager.h"
#include "app/ui/GFX_URLBuilder.h"

namespace application {

UrlBuilderValueFeed& UrlBuilderValueFeed::GetInstance()
{
    // The initialiser of a function static runs once, so repeated calls do not join the list
    // again.
    static UrlBuilderValueFeed* instance = [] {
        static UrlBuilderValueFeed feed;
        feed.JoinRendererList(Renderer::kHookFrameStart);
        return &feed;
    }();
    return *instance;
}

GFX_URLBuilderValues UrlBuilderValueFeed::Collect(const BattleProfile& profile)
{
    GFX_URLBuilderValues values;
    values.m_Language = OwnerSetting::GetInstance().GetLanguage();
    values.m_BattleBgName = profile.m_BattleBgName;
    for (int side = 0; side < 2; ++side) {
        const TeamProfile& team = profile.m_PlayerState[side].team;
        GFX_URLBuilderValues::Team& copy = values.m_Teams[static_cast<std::size_t>(side)];
        copy.m_MemberCount = static_cast<int>(std::min<std::uint32_t>(team.m_MemberCount, TeamProfile::kMaxMemberCount));
        copy.m_RetiredCount = static_cast<int>(std::min<std::uint32_t>(team.m_RetiredMemberCount, team.m_MemberCount));
        for (int i = 0; i < TeamProfile::kMaxMemberCount; ++i) {
            // All three slots are copied, used or not; the counts above tell which ids are
            // members.
            copy.m_Ids[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(team.m_Member[i].avatar_id);
        }
    }
    values.m_WinnerSide = profile.GetWinnerSide();
    // Side 1 is the answer whenever side 0 is not playing, without a look at side 1's own state.
    values.m_HumanSide = profile.m_PlayerState[0].game_state == BattleProfile::kGameStatePlaying ? 0 : 1;
    const SceneManager& scenes = SceneManager::GetInstance();
    values.m_FlgSurvivalResultScene = scenes.GetSet(false).FindScene("survival_result_scene") ||
                                      scenes.GetSet(true).FindScene("survival_result_scene");
    return values;
}

void UrlBuilderValueFeed::OnRendererEvent(int code)
{
    if (code == Renderer::kHookFrameStart) GFX_URLBuilder::SetValues(Collect(BattleProfile::GetInstance()));
}

} // namespace application
