/*
 * Checks the rules that decide whether a replay record can be played. CheckReplayData answers true
 * when the record is unfit and logs the reason, so an empty list of expected lines stands for a
 * playable record. The cases start from a valid single or team match and spoil one thing, which
 * makes that rule the one that answers. The record and the matching state are reached through
 * shared objects, so each test sets them up itself.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReplayTestSupport.h"
#include "app/replay/ReplayFile.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"

namespace application {
namespace {

const std::string kPrefix = "IsFailReplayData true: ";

// A playable single match: characters 5 and 9, final round 1.
void MakeSingle(ReplayRecord& record)
{
    record.SetStageId("ST01");
    record.SetRoundTime(60);
    record.SetFinalRound(1);
    // Index i covers two sides of three places: i = 4 is side 1, place 1. Character -1 marks a
    // place as empty, and a single match fills only place 0 on each side.
    for (int i = 0; i < 6; ++i) record.SetTeamEntry(i / 3, i % 3, {-1, 0, {}, 0});
    record.SetTeamEntry(0, 0, {5, 0, {}, 0});
    record.SetTeamEntry(1, 0, {9, 0, {}, 0});
    ReplayRecord::RoundHeader header;
    header.m_MemberCount = {2, 2};
    // All five rounds get members, so moving the final round up to 4 does not trip the member
    // count rule.
    for (int round = 0; round < 5; ++round) record.WriteRoundHeader(round, header);
}

// A playable team match: 1, 2, 3 against 4, 5, 6, final round 3.
void MakeTeam(ReplayRecord& record)
{
    // The single match supplies stage, time and round headers; the characters and the final round
    // must be set after it, or it would overwrite them.
    MakeSingle(record);
    for (int i = 0; i < 6; ++i) record.SetTeamEntry(i / 3, i % 3, {i + 1, 0, {}, 0});
    record.SetFinalRound(3);
}

// The log ends every line that does not end itself.
std::vector<std::string> Lines(std::vector<std::string> lines)
{
    for (std::string& line : lines) line += '\n';
    return lines;
}

struct Case {
    const char* m_Name;
    std::function<void(ReplayRecord&)> m_Make;
    std::vector<std::string> m_Lines; // empty: playable
};

TEST(ReplayFileCheckTest, EachRuleFailsWithItsCodeAndLines)
{
    replay_test::ScopedEmptyStore store;
    ReplayFile& replay = ReplayFile::GetInstance();
    {
        tarn_test::CapturingLog log;
        // No record has been allocated yet, which is itself a failure and must be handled before
        // any field is read.
        EXPECT_TRUE(replay.CheckReplayData());
        EXPECT_EQ(log.GetLines(), Lines({kPrefix + "ReplayData null"}));
    }
    // The builders capture their argument by value, because the returned function runs later, when
    // the argument is gone.
    const auto stage = [](std::string id) { return [id](ReplayRecord& r) { MakeSingle(r); r.SetStageId(id); }; };
    // A single match accepts final rounds 1 and 2, a team match goes up to 4. A final round of -1
    // is reported under MAX, not MIN.
    const auto single = [](int last) { return [=](ReplayRecord& r) { MakeSingle(r); r.SetFinalRound(last); }; };
    const auto team = [](int last) { return [=](ReplayRecord& r) { MakeTeam(r); r.SetFinalRound(last); }; };
    const std::vector<std::string> stageFails{kPrefix + "stage_id null"};
    const Case cases[] = {
        {"never filled", [](ReplayRecord&) {}, stageFails},
        {"four blanks", stage("    "), stageFails},
        {"a blank first", stage(" ABC"), stageFails},
        {"a letter and blanks", stage("A   "), {}},
        {"a blank inside", stage("A B "), stageFails},
        {"a path", stage("../x"), stageFails},
        {"a NUL", stage(std::string("AB\0C", 4)), stageFails},
        {"round time 0", [](ReplayRecord& r) { MakeSingle(r); r.SetRoundTime(0); }, {kPrefix + "round_time 0"}},
        {"single, final round 0", single(0), {kPrefix + "final_round MIN(0)"}},
        {"single, final round 1", single(1), {}},
        {"single, final round 2", single(2), {}},
        {"single, final round 3", single(3), {kPrefix + "final_round MAX(3)"}},
        {"single, final round -1", single(-1), {kPrefix + "final_round MAX(-1)"}},
        {"team, final round 1", team(1), {kPrefix + "final_round MIN(1)"}},
        {"team, final round 4", team(4), {}},
        {"team, final round 5", team(5), {kPrefix + "final_round MAX(5)"}},
        {"no member left",
         [](ReplayRecord& r) {
             MakeTeam(r);
             ReplayRecord::RoundHeader header;
             // One side without members in any round up to the final one fails the record, and the
             // log then lists all rounds from 0 to 3, not just the bad one.
             header.m_MemberCount = {3, 0};
             r.WriteRoundHeader(2, header);
         },
         {kPrefix + "member_count == 0 , final_round(3)", kPrefix + "round(0), P1(2), P2(2)",
          kPrefix + "round(1), P1(2), P2(2)", kPrefix + "round(2), P1(3), P2(0)", kPrefix + "round(3), P1(2), P2(2)"}},
        {"a round after the final one is not looked at",
         [](ReplayRecord& r) {
             MakeSingle(r);
             // The final round is 1, so the header of round 2 plays no part in the check.
             r.WriteRoundHeader(2, {});
         },
         {}},
        {"single, character 38",
         [](ReplayRecord& r) { MakeSingle(r); r.SetTeamEntry(1, 0, {38, 0, {}, 0}); },
         {kPrefix + "SingleVS Avatar Fail", kPrefix + "pid(0), Avatar(5)", kPrefix + "pid(1), Avatar(38)"}},
        {"team, the same character twice",
         [](ReplayRecord& r) { MakeTeam(r); r.SetTeamEntry(1, 2, {4, 0, {}, 0}); },
         {kPrefix + "TeamVS Avatar Fail", kPrefix + "pid(0), Avatar(1)(2)(3)", kPrefix + "pid(1), Avatar(4)(5)(4)"}},
        {"team, two members",
         [](ReplayRecord& r) { MakeTeam(r); r.SetTeamEntry(0, 2, {-1, 0, {}, 0}); },
         {kPrefix + "TeamVS Avatar Fail", kPrefix + "pid(0), Avatar(1)(2)(-1)", kPrefix + "pid(1), Avatar(4)(5)(6)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        replay.AllocRecord();
        c.m_Make(*replay.GetRecord());
        // Capturing starts after the record is built, so only lines from the check are compared.
        tarn_test::CapturingLog log;
        EXPECT_EQ(replay.CheckReplayData(), !c.m_Lines.empty());
        EXPECT_EQ(log.GetLines(), Lines(c.m_Lines));
    }
}

TEST(ReplayFileCheckTest, AWatchedMatchPassesOnceItHasAStageAndARoundTime)
{
    replay_test::ScopedEmptyStore store;
    ReplayFile& replay = ReplayFile::GetInstance();
    tarn_test::FakeOnlineMatching matching;
    matching.m_FlgWatchGameStart = true;
    replay.AllocRecord();
    MakeSingle(*replay.GetRecord());
    // Final round 0 fails an ordinary match, but passes while a match is being watched.
    replay.GetRecord()->SetFinalRound(0);
    tarn_test::CapturingLog log;
    EXPECT_FALSE(replay.CheckReplayData());
    EXPECT_TRUE(log.GetLines().empty());

    // A round time of 0 fails even when watching.
    replay.GetRecord()->SetRoundTime(0);
    EXPECT_TRUE(replay.CheckReplayData());
    // With watching off and the time valid again, the final round of 0 is what fails. The log
    // spans all three checks, so it ends with exactly two lines.
    matching.m_FlgWatchGameStart = false;
    replay.GetRecord()->SetRoundTime(60);
    EXPECT_TRUE(replay.CheckReplayData());
    EXPECT_EQ(log.GetLines(), Lines({kPrefix + "round_time 0", kPrefix + "final_round MIN(0)"}));
}

} // namespace
} // namespace application
