// A replay record as it is read from a replay file: the bytes become the
// store's record (a shorter input is zero after its end), the playability
// check runs, and every reader of the record's fields is asked for every
// round, side, member and a spread of frames. A record the check lets
// through is played back as the replay scene does, round by round (teams,
// round headers, key entries): whatever the file holds, the fighters end
// with gauges a battle snapshot can hold and health from 0 to full.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>

#include "FuzzQuietLog.h"
#include "FuzzSeedWriter.h"
#include "FuzzUserFolder.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayRecord.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"
#include "app/scriptlib/ReplayLibraryBattle.h"
#include "halde/HdCheckedBinaryIArchive.h"

namespace {

using application::KeyOperation;
using application::ReplayFile;
using application::ReplayRecord;

[[noreturn]] void Fail(int side, const char* what)
{
    std::fprintf(stderr, "FuzzReplayRecord: side %d: %s\n", side, what);
    std::abort();
}

bool IsStorable(float value) { return halde::HdCheckedBinaryIArchive::IsInGameRange(value); }

// Fighters as a battle sets them up, whatever the last input left.
void SetUpFighters()
{
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        application::PlayerController& player = application::PlayerPort::GetInstance().GetPlayer(side);
        player.m_health.m_FullHealth = 1000;
        player.m_health.m_health = 1000;
        player.m_CCPower.m_MaxValue = 100.0f;
        player.m_SkillPower.m_MaxStockCount = 2;
    }
}

void CheckFighters()
{
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        const application::PlayerController& player = application::PlayerPort::GetInstance().GetPlayer(side);
        if (!IsStorable(player.m_CCPower.m_Value) || !IsStorable(player.m_TrainingCCGauge)) Fail(side, "CC gauge");
        if (!IsStorable(player.m_SkillPower.m_Value) || !IsStorable(player.m_TrainingSkillGauge)) {
            Fail(side, "skill gauge");
        }
        if (player.m_health.m_health < 0 || player.m_health.m_health > player.m_health.m_FullHealth) {
            Fail(side, "health");
        }
    }
}

// Every round up to the final one, as the replay scene plays them.
void PlayBack(int finalRound)
{
    application::CoinIndicator::GetInstance().SetSceneMode(application::kSceneModeReplay);
    application::BattleProfile& profile = application::BattleProfile::GetInstance();
    SetUpFighters();
    profile.m_Round = 1;
    application::InitReplayRecordAvatar();
    for (int round = 0; round <= finalRound && round < ReplayRecord::kRoundCount; ++round) {
        profile.m_Round = round + 1;
        application::InitReplayRecordRound(0);
        application::InitReplayRecordRound(1);
        application::StartReplayRecord();
        application::StopReplayRecord();
        CheckFighters();
    }
    application::CoinIndicator::GetInstance().SetSceneMode(0);
}

// The front of a record the program makes: the match, both teams, the
// first round's header and a few frames (the rest reads as zero); and a
// single match of two rounds, which the check lets through to playback
// (its second header ends it).
void WriteSeeds()
{
    ReplayRecord record;
    record.SetStageId("ST01");
    record.SetRoundTime(99);
    record.SetFinalRound(1);
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        ReplayRecord::TeamEntry entry;
        entry.m_AvatarID = 3 + side;
        entry.m_ColorVariation = side;
        entry.m_CustomColors.fill(0x00FF8040 + side);
        record.SetTeamEntry(side, 0, entry);
        record.SetTeamEntry(side, 1, ReplayRecord::TeamEntry{});
        record.SetTeamEntry(side, 2, ReplayRecord::TeamEntry{});
        record.SetPlayerName(side, side == 0 ? "first" : "second");
    }
    ReplayRecord::RoundHeader header;
    header.m_MemberCount = {1, 1};
    header.m_Health = {1000, 640};
    header.m_CcGaugeRatio = {0.5f, 1.0f};
    header.m_SkillPower = {40.0f, 100.0f};
    header.m_SkillStock = {1, 2};
    record.WriteRoundHeader(0, header);
    record.WriteRoundHeader(1, header);
    for (int frame = 0; frame < 8; ++frame) {
        record.WriteKeyOperation(0, 0, frame, KeyOperation{static_cast<std::uint32_t>(0x10 << frame), 1});
        record.WriteKeyOperation(0, 1, frame, KeyOperation{0x40, 0});
    }
    const std::size_t front = ReplayRecord::GetRoundOffset(0) + ReplayRecord::kRoundHeaderSize + 64;
    tarn_fuzz::WriteSeed("single_match_front", record.GetBytes().data(), front);
    const std::size_t twoRounds = ReplayRecord::GetRoundOffset(1) + ReplayRecord::kRoundHeaderSize;
    tarn_fuzz::WriteSeed("single_match_two_rounds", record.GetBytes().data(), twoRounds);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    tarn_fuzz::FuzzUserFolder::Get();
    ReplayFile& replay = ReplayFile::GetInstance();
    replay.AllocRecord();
    {
        std::lock_guard lock(replay.GetRecordMutex());
        replay.GetRecord()->AssignBytes(std::span<const std::uint8_t>(data, size));
    }
    const bool failed = replay.CheckReplayData();
    for (int rounds = -1; rounds <= ReplayRecord::kRoundCount + 1; ++rounds) static_cast<void>(replay.IsFinalRound(rounds));
    std::unique_lock lock(replay.GetRecordMutex());
    const ReplayRecord& record = *replay.GetRecord();
    static_cast<void>(record.GetStageId());
    static_cast<void>(record.IsSingleMatch());
    for (int side = -1; side <= ReplayRecord::kSideCount; ++side) {
        static_cast<void>(record.GetPlayerName(side));
        static_cast<void>(record.GetTeam(side));
        for (int member = -1; member <= ReplayRecord::kTeamSize; ++member) {
            static_cast<void>(record.GetAvatarID(side, member));
        }
    }
    for (int round = -1; round <= ReplayRecord::kRoundCount; ++round) {
        ReplayRecord::RoundHeader header;
        static_cast<void>(record.ReadRoundHeader(round, header));
        for (const int frame : {-1, 0, 1, ReplayRecord::kFramesPerSide - 1, ReplayRecord::kFramesPerSide}) {
            KeyOperation operation;
            static_cast<void>(record.ReadKeyOperation(round, 0, frame, operation));
            static_cast<void>(record.ReadKeyOperation(round, 1, frame, operation));
        }
    }
    if (!failed) {
        const int finalRound = record.GetFinalRound();
        lock.unlock();
        PlayBack(finalRound);
    }
    return 0;
}
