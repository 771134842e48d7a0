// The game of a room in the scripts' `Online` table: readiness, the game
// player data, the battle readiness, the game synchronisation, the end of a
// game and the question whether its replay may be uploaded. Each function
// reads the match layer's state or starts one of its steps.

#include <cstdint>

#include "app/onlinebase/OnlineMatching.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

// The upload wait state in which a won ranked game's replay may be shared.
constexpr int kReplayMayUpload = 2;
// The scripts' answers to that question.
constexpr std::int32_t kReplayPermitAllowed = 1;
constexpr std::int32_t kReplayPermitRefused = 2;
// The newest game of the ranked history (two bits a game) and its value
// for a win.
constexpr std::uint32_t kHistoryGameMask = 3;
constexpr std::uint32_t kHistoryWin = 1;

bool InRoom(const OnlineMatching& matching) { return IsInOnlineRoom(matching); }

bool IsBusyRankedRoom(const OnlineMatching& matching) { return matching.IsRankMatchRoom() && matching.IsBusy(); }

bool IsLocalMemberReady(const OnlineMatching& matching)
{
    return matching.GetLocalMemberInfo().m_ReadyState > OnlineMemberInfo::kReadyWait;
}

} // namespace

// ----- Readiness and game data --------------------------------------------------------------

int MatchGameReady(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    OnlineMatching& matching = Matching();
    lua_State* state = stack.GetState();
    if (lua_isboolean(state, 1)) {
        if (InRoom(matching) && !matching.IsInGame()) matching.DoGameReady(lua_toboolean(state, 1) != 0);
    } else if (!lua_isnil(state, 1)) {
        return luaL_error(state, "invalid parameter");
    }
    return PushBoolean(stack, IsLocalMemberReady(matching));
}

int MatchIsGameReady(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    const OnlineMemberInfo member =
        InRoom(matching) ? matching.GetMemberInfo(matching.GetLocalMemberIndex()) : OnlineMemberInfo{};
    return PushBoolean(stack, member.m_ReadyState > OnlineMemberInfo::kReadyWait);
}

int MatchIsInGame(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    return PushBoolean(stack, InRoom(matching) && matching.IsInGame());
}

int MatchSetLocalPlayerRoomMessage(LuaStack& stack)
{
    const std::int32_t message = LuaArguments::OptInteger(stack, 1, 0);
    OnlineMatching& matching = Matching();
    if (!IsBusyRankedRoom(matching) && matching.GetRoomMemberCount() != 0) {
        matching.DoSetLocalPlayerRoomMessage(message);
    }
    return 0;
}

int MatchExchangeGamePlayerData(LuaStack&)
{
    Matching().ExchangeGamePlayerData();
    return 0;
}

int MatchIsGamePlayerDataExchanged(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    return PushBoolean(stack, InRoom(matching) && matching.IsGamePlayerDataExchanged());
}

// ----- Battle readiness ---------------------------------------------------------------------

int MatchBattleReady(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    OnlineMatching& matching = Matching();
    if (LuaArguments::Flag(stack, 1) && InRoom(matching) && matching.IsInGame() && !matching.IsLocalBattleReady()) {
        matching.SetLocalBattleReady();
        matching.DoBattleReady();
    }
    PushBoolean(stack, matching.IsSideBattleReady(0));
    return 1 + PushBoolean(stack, matching.IsSideBattleReady(1));
}

int MatchLocalBattleReady(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    return PushBoolean(stack, !IsBusyRankedRoom(matching) && matching.GetRoomMemberCount() != 0 &&
                                  matching.IsLocalBattleReady());
}

// ----- The game synchronisation ----------------------------------------------------------------

int MatchStartGameSync(LuaStack&)
{
    OnlineMatching& matching = Matching();
    if (InRoom(matching) && matching.IsInGame() && !matching.IsGameSyncRunning()) matching.DoStartGameSync();
    return 0;
}

int MatchIsGameSync(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    return PushBoolean(stack, InRoom(matching) && matching.IsGameSyncRunning());
}

int MatchStopGameSync(LuaStack&)
{
    OnlineMatching& matching = Matching();
    if (InRoom(matching) && matching.IsGameSyncRunning()) matching.StopGameSync();
    return 0;
}

int MatchIsGameSyncWaitFrame(LuaStack& stack) { return PushBoolean(stack, IsOnlineSyncWaitFrame(Matching())); }

int MatchIsRollingback(LuaStack& stack) { return PushBoolean(stack, IsOnlineRollingBack(Matching())); }

// ----- The end of a game and its replay ------------------------------------------------------------

// The layer books both sides' results from the finished battle's profile
// (ranked when the room's matching type is 0), in a room's game only.
int MatchEndGame(LuaStack&)
{
    constexpr int kResultsFromBattleProfile = 0;
    Matching().EndGame(kResultsFromBattleProfile);
    return 0;
}

int MatchIsWaitUploadReplay(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    const std::uint32_t history = matching.GetLocalMemberInfo().m_PlayRecord.m_RankHistory;
    // Asked last: asking moves the wait state on.
    const bool wait = (history & kHistoryGameMask) == kHistoryWin && matching.GetReplayUploadPermit() == 0 &&
                      InRoom(matching) && matching.IsInGame() && matching.GetReplayUploadWait() == kReplayMayUpload;
    return PushBoolean(stack, wait);
}

int MatchSetReplayUploadPermit(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    const std::int32_t permit = LuaArguments::Flag(stack, 1) ? kReplayPermitAllowed : kReplayPermitRefused;
    matching.SetReplayUploadPermit(permit, matching.GetServerFileTime());
    return 0;
}

} // namespace application::online_library_detail
