#pragma once

// What the files of the watch-game host share: the message types it sends
// and takes, and small helpers over the slot and the select scenes.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "app/online/match/OnlineMessageHeader.h"
#include "app/online/match/OnlineMessageTypeId.h"
#include "app/online/match/OnlineWatchGameHostState.h"
#include "app/online/match/SelectData.h"
#include "app/online/match/WatchGameData.h"
#include "app/online/match/WatchGameSlot.h"
#include "app/onlinebase/GamePlayerData.h"
#include "app/replay/ReplayRecord.h"

namespace application::watch_game_host_detail {

using Slot = WatchGameSlot;
using HostState = OnlineWatchGameHostState;
namespace data = watch_game_data;

// Type 48's select-member entry: avatar id at 40, colour variation at 44,
// colour data index at 48, alternative flag at 49, entry index at 50.
constexpr std::size_t kSelectMemberMessageSize = 52;
constexpr std::size_t kBodyOffset = OnlineMessageHeader::kSize;

constexpr std::int32_t kFramesPerRound = ReplayRecord::kFramesPerSide;
constexpr int kChunk = data::kChunkFrames;

inline const char* RequestHandlerName(std::uint8_t type)
{
    switch (type) {
    case k_EMsgWatchingReq_Round: return "OnMsgNtfWatchingReq_Round";
    case k_EMsgWatchingReq_Frame: return "OnMsgNtfWatchingReq_Frame";
    case k_EMsgWatchingReq_CharaSelectAdvanceData: return "OnMsgNtfWatchingReq_CharaSelectAdvanceData";
    case k_EMsgWatchingReq_OrderSelectAdvanceData: return "OnMsgNtfWatchingReq_OrderSelectAdvanceData";
    case k_EMsgWatchingReq_CharaSelect: return "OnMsgNtfWatchingReq_CharaSelect";
    case k_EMsgWatchingReq_OrderSelect: return "OnMsgNtfWatchingReq_OrderSelect";
    default: return "WatchGameHost";
    }
}

// Adds a re-send once; the list never holds more chunks than a round has.
inline void QueueResend(Slot& slot, std::int32_t frame)
{
    std::deque<std::int32_t>& frames = slot.m_ResendFrames;
    if (frames.size() >= Slot::kResendCapacity) return;
    if (std::find(frames.begin(), frames.end(), frame) != frames.end()) return;
    frames.push_back(frame);
}

inline SelectData SelectDataOf(const std::vector<std::uint8_t>& block)
{
    const std::optional<GamePlayerData> data = GamePlayerData::Read(block);
    return data ? SelectData::FromGamePlayerData(*data) : SelectData{};
}

inline int SceneOfRequest(std::int32_t request)
{
    return request == Slot::kRequestCharaSelectFrames ? HostState::kSceneCharaSelect : HostState::kSceneOrderSelect;
}

inline std::uint8_t SceneByteOfRequest(std::int32_t request)
{
    return request == Slot::kRequestCharaSelectFrames ? data::kSceneCharaSelect : data::kSceneOrderSelect;
}

// One side's words of a select scene; the caller holds the state's lock.
inline std::vector<std::uint32_t>& SceneWords(HostState& host, int scene, int side)
{
    return host.m_SelectWords[static_cast<std::size_t>(scene)][static_cast<std::size_t>(side)];
}

// The phase in which a request's scene runs on the host.
inline std::int32_t RunningPhaseOfRequest(std::int32_t request)
{
    return request == Slot::kRequestCharaSelectFrames ? HostState::kPhaseCharaSelectRunning
                                                       : HostState::kPhaseOrderSelectRunning;
}


} // namespace application::watch_game_host_detail
