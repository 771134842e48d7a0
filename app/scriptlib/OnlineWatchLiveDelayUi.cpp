/*
 * Turns the frame counters of a watched match into the whole seconds of delay the viewer sees.
 * ReadPlayback samples the running battle, ComputeSeconds sets that sample against the frames that
 * have arrived, and Update broadcasts the result on each call, changed or not.
 */
#include "app/scriptlib/OnlineWatchLiveDelayUi.h"

#include <algorithm>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/scriptlib/OnlineUiContents.h"

namespace application {

OnlineWatchLiveDelayUi::Playback OnlineWatchLiveDelayUi::ReadPlayback()
{
    PlayerPort& port = PlayerPort::GetInstance();
    const std::uint32_t played =
        std::max(port.GetPlayer(0).m_KeyReplay_nowIndex, port.GetPlayer(1).m_KeyReplay_nowIndex);
    return {BattleProfile::GetInstance().m_Round, played};
}

// Frame counts are compared and subtracted as the unsigned values the
// watched rounds keep.
std::int32_t OnlineWatchLiveDelayUi::ComputeSeconds(const OnlineMatching& matching, const Playback& playback)
{
    const std::int32_t round = playback.m_Round;
    const auto extra = static_cast<std::uint32_t>(round == 1 ? matching.GetWatchGameLiveDelay() : 0);
    const auto confirmed = static_cast<std::uint32_t>(matching.GetWatchGameConfirmFrame(round - 1));
    const auto last = static_cast<std::uint32_t>(matching.GetWatchGameLastFrame(round - 1));
    std::uint32_t delay = confirmed - playback.m_PlayedFrame;
    // Rounds count from 1 but their counters from 0, so k = round is already the next round. With
    // round 1 ending at frame 3000, all arrived, 2400 played and 600 frames of round 2 in, the
    // delay is 600 + 600 = 1200 frames.
    if (last != 0 && confirmed >= last) {
        delay = last - playback.m_PlayedFrame;
        for (std::int32_t k = round; k < OnlineRoomConstants::kWatchGameRoundCount; ++k) {
            const auto arrived = static_cast<std::uint32_t>(matching.GetWatchGameConfirmFrame(k));
            if (arrived == 0) break;
            delay += arrived;
        }
    }
    // Back in signed form, a playback ahead of the arrived frames is negative and shows 0. 1200
    // frames are 20 seconds and show as 19.
    const std::int32_t seconds = static_cast<std::int32_t>(delay + extra) / 60;
    return std::max(seconds - 1, 0);
}

void OnlineWatchLiveDelayUi::Update(const OnlineMatching& matching, const Playback& playback)
{
    online_ui_detail::SendUiEvent("eventSetLiveDelay", {static_cast<double>(ComputeSeconds(matching, playback))});
}

} // namespace application
