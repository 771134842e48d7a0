// A replay record as it is read from a replay file: the bytes become the
// store's record (a shorter input is zero after its end), the playability
// check runs, and every reader of the record's fields is asked for every
// round, side, member and a spread of frames.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "FuzzQuietLog.h"
#include "FuzzSeedWriter.h"
#include "FuzzUserFolder.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayRecord.h"

namespace {

using application::KeyOperation;
using application::ReplayFile;
using application::ReplayRecord;

// The front of a record the program makes: the match, both teams, the
// first round's header and a few frames (the rest reads as zero).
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
    static_cast<void>(replay.CheckReplayData());
    for (int rounds = -1; rounds <= ReplayRecord::kRoundCount + 1; ++rounds) static_cast<void>(replay.IsFinalRound(rounds));
    std::lock_guard lock(replay.GetRecordMutex());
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
    return 0;
}
