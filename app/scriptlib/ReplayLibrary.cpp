/*
 * Builds the Lua library `Replay`, a thin layer between scripts and the replay store. A bound
 * function reads its arguments from the Lua stack by position, calls the one ReplayFile instance
 * or the battle steps of ReplayLibraryBattle, pushes its answers and returns how many it pushed.
 * Hardly any state is kept here: the index, the record and the mode belong to ReplayFile, and the
 * round number to BattleProfile. Functions that look into the record hold its mutex from fetching
 * the pointer until they have finished with it, and treat a null record as an ordinary case.
 */
#include "app/scriptlib/ReplayLibrary.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/battle/profile/BattleProfile.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/save/SceneMode.h"
#include "app/save/StorageDeviceInfo.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/ReplayLibraryBattle.h"

namespace application {

namespace {

ReplayFile& Replay() { return ReplayFile::GetInstance(); }

bool IsReplayScene() { return CoinIndicator::GetInstance().GetSceneMode() == kSceneModeReplay; }

// Counts from 1, as the battle does: the first round is 1, while the battle steps index the
// record's rounds by this value minus 1. It is passed on here without that subtraction.
int GetRoundCount() { return BattleProfile::GetInstance().m_Round; }

// --- Arguments and results -----------------------------------------------------

// Numbers and numeric strings truncated; absent, nil and anything else 0.
std::int32_t Int(LuaStack& stack, int index) { return LuaNumberToInt32(lua_tonumber(stack.GetState(), index)); }

// Keeps "not given" apart from 0, which Int cannot do: nil or an absent argument becomes nullopt,
// while a non-numeric string still becomes 0.
std::optional<std::int32_t> OptInt(LuaStack& stack, int index)
{
    if (lua_isnoneornil(stack.GetState(), index)) return std::nullopt;
    return Int(stack, index);
}

// The first value is pushed first, so a script receives the pair in order. PushNumber returns its
// own count of 1, which makes the sum 2.
int PushPair(LuaStack& stack, std::pair<std::int32_t, std::int32_t> values)
{
    PushNumber(stack, values.first);
    return 1 + PushNumber(stack, values.second);
}

// Lets a function with a fixed number of results keep that number when it has nothing to answer.
int PushNils(LuaStack& stack, int count)
{
    for (int i = 0; i < count; ++i) lua_pushnil(stack.GetState());
    return count;
}

int PushString(LuaStack& stack, const std::string& text)
{
    lua_pushlstring(stack.GetState(), text.data(), text.size());
    return 1;
}

// The index entry at a position, or none.
const ReplayIndexEntry* FindEntry(std::int32_t position)
{
    // The pointer leads into the index itself, so use it at once and don't keep it across a call
    // that changes the index. With three entries, positions 0 to 2 are found, while -1 and 3 give
    // nullptr.
    const auto& index = Replay().GetIndex();
    if (position < 0 || static_cast<std::size_t>(position) >= index.size()) return nullptr;
    return &index[static_cast<std::size_t>(position)];
}

// --- Record, index and files ----------------------------------------------------

int InitReplayEntry(LuaStack&)
{
    Replay().ClearIndex();
    return 0;
}

int InitReplayRecord(LuaStack&)
{
    Replay().InitRecord();
    return 0;
}

int InitReplayRecordGame(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    // Four spaces stand for "no stage": IsStageIDValid takes a leading space as the sign of an id
    // that was not set.
    std::string stage = "    ";
    // lua_isstring also accepts numbers, which lua_tostring turns into text. The text is copied
    // into the std::string while its Lua value is still on the stack.
    if (lua_isstring(L, 1)) stage = lua_tostring(L, 1);
    Replay().InitRecordGame(stage);
    return 0;
}

int InitReplayRecordAvatar(LuaStack&)
{
    // The qualifier is needed: inside the unnamed namespace the plain name would find this wrapper
    // instead of the battle step.
    application::InitReplayRecordAvatar();
    return 0;
}

// The colours reach the record with the teams; the scripts still pass them.
int InitReplayRecordCustomizeColor(LuaStack& stack)
{
    if (!ReplayFile::IsRecordingMode()) return PushNumber(stack, 0);
    lua_pushvalue(stack.GetState(), 3);
    return 1;
}

int InitReplayRecordRound(LuaStack& stack)
{
    // An absent part counts as 0, which restores team size and gauges during playback but captures
    // nothing during recording, where only part 1 acts.
    application::InitReplayRecordRound(Int(stack, 1));
    return 0;
}

int StartReplayRecord(LuaStack& stack) { return PushPair(stack, application::StartReplayRecord()); }

// While recording, the lengths answered are those of the queues before the cap: a queue of 9,200
// entries stores 9,120 but answers 9,200.
int StopReplayRecord(LuaStack& stack) { return PushPair(stack, application::StopReplayRecord()); }

int IsReplayRecordFinalRound(LuaStack& stack)
{
    // Outside the replay scene no value is returned at all, which a script assigning the result
    // sees as nil.
    if (!IsReplayScene()) return 0;
    return PushBoolean(stack, Replay().IsFinalRound(GetRoundCount()));
}

int GetRoundResult(LuaStack& stack)
{
    // Both failure paths, the wrong scene and a round without a result, answer two nils, so
    // scripts can't tell them apart.
    if (!IsReplayScene()) return PushNils(stack, 2);
    const auto result = Replay().GetRoundResult(GetRoundCount());
    if (!result) return PushNils(stack, 2);
    return PushPair(stack, *result);
}

int IsEnableSaveReplay(LuaStack& stack)
{
    const std::uint64_t missing =
        StorageDeviceInfo::GetInstance().GetMissingSpaceKB(StorageDeviceInfo::kReplayDataSizeKB);
    // The answer is an amount in KB, not a flag. Lua treats 0 as true, so a script has to compare
    // the number instead of testing it directly.
    return PushNumber(stack, static_cast<double>(missing));
}

int LoadReplayData(LuaStack& stack)
{
    Replay().LoadReplayData(Int(stack, 1));
    return 0;
}

int SaveReplayData(LuaStack&)
{
    Replay().WriteReplayData();
    return 0;
}

int FinalizeReplaySave(LuaStack&)
{
    Replay().ClearWorkData();
    return 0;
}

int FinalizeReplay(LuaStack&)
{
    Replay().FinalizeReplay();
    return 0;
}

int SetLoadReplayData(LuaStack&)
{
    Replay().SetLoadReplayData();
    return 0;
}

int SetDownloadData(LuaStack&)
{
    Replay().SetDownloadData();
    return 0;
}

int SetUploadData(LuaStack&)
{
    Replay().SetUploadData();
    return 0;
}

// Asks the content storage and not the replay store.
int BusyCheckReplayFile(LuaStack& stack) { return PushBoolean(stack, ContentsStorage::GetInstance().IsBusy()); }

int TotalReplayCount(LuaStack& stack) { return PushNumber(stack, static_cast<double>(Replay().GetIndex().size())); }

int GetReplayAvatarMember(LuaStack& stack)
{
    const ReplayIndexEntry* entry = FindEntry(Int(stack, 1));
    // Six numbers are pushed whether or not the entry exists; an unknown position answers six
    // zeros.
    for (std::size_t i = 0; i < 6; ++i) PushNumber(stack, entry ? entry->m_AvatarIDs[i] : 0);
    return 6;
}

int GetReplayOnlineUserName(LuaStack& stack)
{
    PushString(stack, "");
    return 1 + PushString(stack, "");
}

int GetReplayCreatorUserName(LuaStack& stack) { return PushString(stack, ""); }

// Keeps the first argument on the stack and answers nothing.
int KeepOneValue(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    return 0;
}

int GetReplaySaveTime(LuaStack& stack)
{
    const ReplayIndexEntry* entry = FindEntry(Int(stack, 1));
    // An unknown position falls back to a default LocalDate, so the script still gets five values,
    // from year down to minute.
    const LocalDate date = entry ? entry->m_Date : LocalDate{};
    for (const std::int32_t value : {date.m_Year, date.m_Month, date.m_Day, date.m_Hour, date.m_Minute}) {
        PushNumber(stack, value);
    }
    return 5;
}

int GetReplayOnlineId(LuaStack& stack) { return PushNumber(stack, 0); }

int GetReplayRoundTime(LuaStack& stack)
{
    // The lock must cover both the fetch and the use of the record, since the pointer is only
    // protected while the mutex is held. Without a record the time is 0.
    std::lock_guard lock(Replay().GetRecordMutex());
    const ReplayRecord* record = Replay().GetRecord();
    return PushNumber(stack, record ? record->GetRoundTime() : 0);
}

int DeleteReplayData(LuaStack&)
{
    Replay().DeleteReplayFile();
    return 0;
}

int DeleteReplayEntry(LuaStack& stack)
{
    // A missing or non-numeric argument becomes position 0, which is the newest entry, so callers
    // must pass the position explicitly.
    Replay().DeleteEntry(Int(stack, 1));
    Replay().DeleteReplayFile();
    return 0;
}

int EntryReplayData(LuaStack& stack)
{
    // Flags follow Lua's notion of truth: a script passing 0 sets the flag, and only false, nil or
    // leaving it out clears it.
    return PushBoolean(stack, Replay().EntryReplayData(LuaArguments::Flag(stack, 1), LuaArguments::Flag(stack, 2)));
}

int IsEnableEntry(LuaStack& stack)
{
    // Strictly less, so that one more entry still fits: an index already holding kMaxLocalEntries
    // answers false.
    return PushBoolean(stack, Replay().GetIndex().size() < static_cast<std::size_t>(ReplayFile::kMaxLocalEntries));
}

int IsFailReplayData(LuaStack& stack) { return PushBoolean(stack, Replay().CheckReplayData()); }

int IsReplaySingleVS(LuaStack& stack)
{
    std::lock_guard lock(Replay().GetRecordMutex());
    const ReplayRecord* record = Replay().GetRecord();
    return PushBoolean(stack, record && record->IsSingleMatch());
}

int GetReplayStageId(LuaStack& stack)
{
    // Outside playback, or without a record, nothing is returned, so the script sees nil and not
    // an empty string.
    if (!ReplayFile::IsPlaybackMode()) return 0;
    std::lock_guard lock(Replay().GetRecordMutex());
    const ReplayRecord* record = Replay().GetRecord();
    if (!record) return 0;
    const auto stage = record->GetStageId();
    // Passing the size means the id needs no terminating zero. Lua makes its own copy here, while
    // the lock is still held.
    lua_pushlstring(stack.GetState(), stage.data(), stage.size());
    return 1;
}

int ExistReplayFile(LuaStack& stack) { return PushNumber(stack, Replay().ExistReplayFile()); }

// Replays do not name a winner: 3 is neither side.
int GetBattleWinnerPlayerId(LuaStack& stack) { return PushNumber(stack, 3); }

// --- Watch game -------------------------------------------------------------------

int WatchGamePause(LuaStack& stack)
{
    // The third value is the larger of the two fighters' frame counters: at 118 and 120 frames
    // played, 120 is passed.
    return PushBoolean(stack, Replay().WatchGamePause(Int(stack, 1), Int(stack, 2), GetReplayPlayedFrames()));
}

int WatchGameNextRoundPlayCheck(LuaStack& stack)
{
    return PushBoolean(stack, Replay().WatchGameNextRoundPlayCheck(Int(stack, 1)));
}

int WatchGameNowRoundStartCheck(LuaStack& stack)
{
    return PushBoolean(stack, Replay().WatchGameNowRoundStartCheck(Int(stack, 1), Int(stack, 2)));
}

int ReplayAdvanceFrame(LuaStack& stack)
{
    // A call without an argument reaches the store as nullopt, distinct from an explicit 0.
    Replay().ReplayAdvanceFrame(OptInt(stack, 1));
    return 0;
}

int IsStageIDValid(LuaStack& stack)
{
    std::lock_guard lock(Replay().GetRecordMutex());
    const ReplayRecord* record = Replay().GetRecord();
    // The null test must come first, as it guards the read of the id. Unlike GetReplayStageId this
    // doesn't require playback mode, so it also answers while recording.
    return PushBoolean(stack, record && record->GetStageId()[0] != ' ');
}

} // namespace

void RegisterReplayLibrary(LuaState& state)
{
    // The result is dropped on purpose: the call makes sure the instance has been reached before a
    // script can use the library.
    ReplayFile::GetInstance();
    // The strings are the names scripts call, so changing one breaks its callers even though the
    // C++ still builds. They need not match the function: IsStageID_Valid is bound to
    // IsStageIDValid, SetReplayCreatorUserName to KeepOneValue, and the two header calls to
    // LuaDoNothing, which keeps them callable.
    RegisterLuaLibrary(state, "Replay",
                       {
                           {"InitReplayEntry", &InitReplayEntry},
                           {"InitReplayRecord", &InitReplayRecord},
                           {"InitReplayRecordGame", &InitReplayRecordGame},
                           {"InitReplayRecordAvatar", &InitReplayRecordAvatar},
                           {"InitReplayRecordCustomizeColor", &InitReplayRecordCustomizeColor},
                           {"InitReplayRecordRound", &InitReplayRecordRound},
                           {"StartReplayRecord", &StartReplayRecord},
                           {"StopReplayRecord", &StopReplayRecord},
                           {"IsReplayRecordFinalRound", &IsReplayRecordFinalRound},
                           {"GetRoundResult", &GetRoundResult},
                           {"IsEnableSaveReplay", &IsEnableSaveReplay},
                           {"LoadReplayData", &LoadReplayData},
                           {"SaveReplayData", &SaveReplayData},
                           {"FinalizeReplaySave", &FinalizeReplaySave},
                           {"FinalizeReplay", &FinalizeReplay},
                           {"SetLoadReplayData", &SetLoadReplayData},
                           {"SetDownloadData", &SetDownloadData},
                           {"SetUploadData", &SetUploadData},
                           {"SaveReplayHeader", &LuaDoNothing},
                           {"SetLoadReplayHeader", &LuaDoNothing},
                           {"BusyCheckReplayFile", &BusyCheckReplayFile},
                           {"TotalReplayCount", &TotalReplayCount},
                           {"GetReplayAvatarMember", &GetReplayAvatarMember},
                           {"GetReplayOnlineUserName", &GetReplayOnlineUserName},
                           {"GetReplayCreatorUserName", &GetReplayCreatorUserName},
                           {"SetReplayCreatorUserName", &KeepOneValue},
                           {"GetReplaySaveTime", &GetReplaySaveTime},
                           {"GetReplayOnlineId", &GetReplayOnlineId},
                           {"GetReplayRoundTime", &GetReplayRoundTime},
                           {"DeleteReplayData", &DeleteReplayData},
                           {"DeleteReplayEntry", &DeleteReplayEntry},
                           {"EntryReplayData", &EntryReplayData},
                           {"IsEnableEntry", &IsEnableEntry},
                           {"IsFailReplayData", &IsFailReplayData},
                           {"IsReplaySingleVS", &IsReplaySingleVS},
                           {"GetReplayStageId", &GetReplayStageId},
                           {"ExistReplayFile", &ExistReplayFile},
                           {"GetBattleWinnerPlayerId", &GetBattleWinnerPlayerId},
                           {"WatchGamePause", &WatchGamePause},
                           {"WatchGameNextRoundPlayCheck", &WatchGameNextRoundPlayCheck},
                           {"WatchGameNowRoundStartCheck", &WatchGameNowRoundStartCheck},
                           {"ReplayAdvanceFrame", &ReplayAdvanceFrame},
                           {"IsStageID_Valid", &IsStageIDValid},
                       });
}

} // namespace application
