/*
 * Looks up a character's colour set for a side, taking the first source that applies.
 */
#include "app/figure/FigureCustomColor.h"

#include <algorithm>

#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"

namespace application::figure_detail {

namespace {

constexpr int kOnlinePortA = -2;
constexpr int kOnlinePortB = -3;

} // namespace

CustomizeColor ReadCustomizeSet(std::int32_t side, std::int32_t character, std::int32_t set)
{
    const OnlineMatching& online = GetOnlineMatching();
    if (online.IsWatchGameStart()) return online.GetWatchGameCustomizeColor(side, character, set);
    // The mask limits the port lookup to sides 0 and 1; the spectating call above gets side
    // unmasked.
    const int port = BattleProfile::GetInstance().GetInputPort(side & 1);
    if (port == kOnlinePortA || port == kOnlinePortB) return online.GetPeerCustomizeColor(character, set);
    CustomizeColor colour;
    if (const OwnerSetting::CustomColor* saved = OwnerSetting::GetInstance().FindCustomColor(character, set)) {
        // Copies no more values than both arrays hold, so neither is overrun if their sizes
        // differ; values past that keep their defaults.
        std::copy_n(saved->m_Values.begin(), std::min(saved->m_Values.size(), colour.m_Values.size()),
                    colour.m_Values.begin());
        colour.m_FlgAlternative = saved->m_FlgAlternative;
    }
    return colour;
}

} // namespace application::figure_detail
