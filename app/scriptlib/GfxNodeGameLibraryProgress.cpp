// The members of the movies' library `game` for the saved progress: unlock
// flags, the local rankings, use counts, completion rates and the play
// time. Indices outside the progress record's tables read as the member's
// "none" value (false, 0, -1 or the text "0") and store nothing.

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/progress/GameProgress.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/scriptlib/GfxNodeGameLibraryRecords.h"
#include "halde/HdDebuggerLog.h"

namespace application::gfx_game_detail {

namespace {

// Lua callbacks that answer the movies from the one GameProgress record, reached through
// Progress(). A typical member reads an index from the Lua stack, asks a Find function for a
// pointer into the record, and pushes the value behind it or a fallback when the pointer is null.
// Flag members that go through SetThenRead also write to the record when the script passes a
// second argument. The rate and best-score members walk whole tables on every call and cache
// nothing. AppendProgressMembers ties the script names to the functions, some of which serve two
// or more names.
constexpr int kMissionCount = GameProgress::kMissionCount;
constexpr int kCharacterCount = GameProgress::kCharacterCount;
// Characters without trial missions, left out of the total rate.
constexpr std::array<int, 2> kNoTrialCharacters = {25, 26};
// Taken from the size of kNoTrialCharacters, so the total shrinks with the list.
// ProgressTotalTrialCompRate must skip the same characters when it counts, or its equality test
// for a full record no longer holds.
constexpr int kAllTrialMissions = (kCharacterCount - static_cast<int>(kNoTrialCharacters.size())) * kMissionCount;
// The gallery shows visuals 0 to 112; the flag table has room for more.
constexpr int kShownGalleryCount = 113;
// Icon slots that hold no icon.
constexpr std::array<int, 9> kNoIconSlots = {34, 35, 36, 72, 73, 74, 110, 111, 112};
// The subtraction holds only while the entries of kNoIconSlots are distinct and below kIconCount.
// A duplicate would be subtracted twice but skipped once in ProgressIconOpenRate, and the rate
// could pass 100.
constexpr int kShownIconCount = GameProgress::kIconCount - static_cast<int>(kNoIconSlots.size());
// Member numbers 0 to 2 name the team of a ranking entry; this next number asks for the entry's
// score instead.
constexpr int kScoreMember = 3;

GameProgress& Progress() { return GameProgress::GetInstance(); }

// A percentage in single precision, rounded down.
float Percent(int count, int total) { return static_cast<float>(count) / static_cast<float>(total) * 100.0f; }

// The cast drops the fraction: 56 of 113 is 49.55 and answers 49. The cap matters only if count
// exceeds total, and total must not be 0.
int PushLimitedPercent(lua_State* state, int count, int total)
{
    return PushNumber(state, static_cast<std::int32_t>(std::min(Percent(count, total), 100.0f)));
}

// With two or more arguments the second one's truth (false only for nil
// and false) becomes the flag; the answer is the flag afterwards.
int SetThenRead(lua_State* state, bool* flag)
{
    // The argument count decides, not the value: an explicit nil as second argument stores false,
    // while leaving it out only reads. lua_toboolean alone could not tell the two apart.
    if (lua_gettop(state) >= 2) {
        lua_settop(state, 2);
        // A null flag means the index had no place in the table; the write is skipped and the
        // answer below is false.
        if (flag) *flag = lua_toboolean(state, 2) != 0;
    }
    return PushBoolean(state, flag && *flag);
}

// With the index alone this reads; GalleryOpenVisual(5, true) sets flag 5 and answers true.
int GalleryOpenVisual(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return SetThenRead(state, Progress().FindGalleryOpen(ReadInt(state, 1)));
}

// Kept apart from the open flag: changing one here leaves the other as it was.
int GalleryNewVisual(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return SetThenRead(state, Progress().FindGalleryNew(ReadInt(state, 1)));
}

// Icons 113 and 114 answer by their rule whatever their own flag says.
int CustomOpenIcon(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Read once and kept, because both the stored flag and the rule need it.
    const std::int32_t icon = ReadInt(state, 1);
    // Called for its write only; the boolean it pushes is the raw flag, not the answer.
    SetThenRead(state, Progress().FindIconOpen(icon));
    // Takes that raw flag off again, so that the rule's answer is the one result left by this
    // member.
    lua_pop(state, 1);
    return PushBoolean(state, Progress().IsCustomIconOpen(icon));
}

int CustomNewIcon(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return SetThenRead(state, Progress().FindIconNew(ReadInt(state, 1)));
}

// The trophy flags are the record's 47 invitation flags.
int TrophyFlg(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Read only: a second argument is ignored here, unlike in the gallery and icon members.
    const bool* flag = Progress().FindInvitation(ReadInt(state, 1));
    return PushBoolean(state, flag && *flag);
}

int IsTrialMissionCleared(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Character first, then mission, the same order that ClearedMissions uses.
    const bool* flag = Progress().FindTrialClear(ReadInt(state, 1), ReadInt(state, 2));
    return PushBoolean(state, flag && *flag);
}

int ProgressDataNowLoading(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Held by reference, so the assignment below changes the record itself and not a copy.
    bool& loading = Progress().DataLoading();
    // Here the flag is the first argument, as there is no index. Only a real boolean writes; nil,
    // a number or no argument leaves the state alone and just reads it.
    if (lua_isboolean(state, 1)) loading = lua_toboolean(state, 1) != 0;
    return PushBoolean(state, loading);
}

// --- Local rankings ------------------------------------------------------------

int ScoreRankingTeamMember(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::ScoreEntry* entry = Progress().FindScoreEntry(ReadInt(state, 1));
    const std::int32_t member = ReadInt(state, 2);
    // Lets member 3 through on purpose, for the score. Both the null test and the range test must
    // come before the accesses below.
    if (!entry || member < 0 || member > kScoreMember) return PushNumber(state, 0);
    if (member == kScoreMember) return PushNumber(state, entry->m_Score);
    // After the two checks above, member can only be 0, 1 or 2.
    return PushNumber(state, entry->m_Members[static_cast<std::size_t>(member)]);
}

int ScoreRankingScore(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::ScoreEntry* entry = Progress().FindScoreEntry(ReadInt(state, 1));
    return PushSignedText(state, entry ? entry->m_Score : 0);
}

// The same field as ScoreRankingScore, but shown unsigned: a stored -1 gives "4294967295" here and
// "-1" there.
int ProgressScore(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::ScoreEntry* entry = Progress().FindScoreEntry(ReadInt(state, 1));
    return PushUnsignedText(state, entry ? static_cast<std::uint32_t>(entry->m_Score) : 0);
}

// The versus ranking is not kept: its members answer nothing.
int AnswerNothing(LuaStack&) { return 0; }

int TimeAttackRankingCharacter(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::TimeEntry* entry = Progress().FindTimeEntry(ReadInt(state, 1));
    // Passed on as unsigned, while ProgressTimeAttackChar pushes the same field uncast; the two
    // can differ only for a negative value.
    return PushNumber(state, entry ? static_cast<std::uint32_t>(entry->m_Character) : 0);
}

// Sent as text so that every digit survives; a missing entry reads as "0", where
// ProgressTimeAttack answers the number -1 for it.
int TimeAttackRankingScore(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::TimeEntry* entry = Progress().FindTimeEntry(ReadInt(state, 1));
    return PushUnsignedText(state, entry ? entry->m_Time : 0);
}

int ProgressTimeAttack(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::TimeEntry* entry = Progress().FindTimeEntry(ReadInt(state, 1));
    // The cast keeps the -1 intact: both branches of the conditional share one type, and with an
    // unsigned time the -1 would become 4294967295.
    return PushNumber(state, entry ? static_cast<std::int32_t>(entry->m_Time) : -1);
}

int ProgressTimeAttackChar(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const GameProgress::TimeEntry* entry = Progress().FindTimeEntry(ReadInt(state, 1));
    return PushNumber(state, entry ? entry->m_Character : 0);
}

// The record marks a character without a time with kNoTimeRecord (a file
// may still hold 0 for it): both read as -1.
int ProgressTimeAttackCharBest(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::uint32_t* best = Progress().FindTimeAttackBest(ReadInt(state, 1));
    // The null test has to stay first, since the other two read through the pointer.
    if (!best || *best == 0 || *best == GameProgress::kNoTimeRecord) return PushNumber(state, -1);
    return PushNumber(state, *best);
}

int ProgressSurvival(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t* score = Progress().FindSurvivalResult(ReadInt(state, 1));
    // Unsigned like the comparison in BestSurvival, so a single character's score and the best
    // score agree.
    return PushNumber(state, score ? static_cast<std::uint32_t>(*score) : 0);
}

// The best survival score (compared unsigned) and the lowest character
// that holds it; 0 and 0 when every score is 0.
std::pair<std::uint32_t, int> BestSurvival()
{
    std::pair<std::uint32_t, int> best{0, 0};
    for (int character = 0; character < kCharacterCount; ++character) {
        // The pointer is read without a null test, so the loop must stay within the characters
        // that the record has a survival result for.
        const auto score = static_cast<std::uint32_t>(*Progress().FindSurvivalResult(character));
        // Strictly greater, so a tie keeps the earlier character: scores 500, 700, 700 for
        // characters 0, 1, 2 give 700 and character 1.
        if (score > best.first) best = {score, character};
    }
    return best;
}

int ProgressBestSurvival(LuaStack& stack) { return PushNumber(stack.GetState(), BestSurvival().first); }

// An answer of 0 means either character 0 or no score at all; ProgressBestSurvival tells them
// apart, being 0 only in the second case.
int ProgressBestSurvivalChar(LuaStack& stack) { return PushNumber(stack.GetState(), BestSurvival().second); }

// --- Use counts, rates and the play time ---------------------------------------

std::int32_t OnlineUseCount(int character)
{
    const GameProgress::CharacterOnlineRecord* record = Progress().FindCharacterOnline(character);
    // Only the first of the record's counts is the use count read here; a character without an
    // online record counts as 0.
    return record ? record->m_Counts[0] : 0;
}

int GetUseCharacterAmount(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t character = ReadInt(state, 1);
    const std::int32_t* local = Progress().FindLocalUseCount(character);
    // Added in 64 bits, because two large 32-bit counts could overflow: 2147483647 + 1 stays
    // 2147483648.
    const std::int64_t total = static_cast<std::int64_t>(local ? *local : 0) + OnlineUseCount(character);
    // A double holds any sum of two 32-bit counts exactly.
    return PushNumber(state, static_cast<double>(total));
}

int GetOnlineUseCharacterAmount(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    return PushNumber(state, OnlineUseCount(ReadInt(state, 1)));
}

// The local share only. Added to GetOnlineUseCharacterAmount it makes up what
// GetUseCharacterAmount answers.
int ProgressTotalOfflineUsedCharacter(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t* local = Progress().FindLocalUseCount(ReadInt(state, 1));
    return PushNumber(state, local ? *local : 0);
}

// Gives 0 to kMissionCount. A null flag counts as not cleared, so a character outside the table
// gives 0.
int ClearedMissions(int character)
{
    int count = 0;
    for (int mission = 0; mission < kMissionCount; ++mission) {
        const bool* cleared = Progress().FindTrialClear(character, mission);
        if (cleared && *cleared) ++count;
    }
    return count;
}

// Characters 25 and 26 are not left out here: they get a rate of their own, though the total rate
// skips them.
int ProgressTrialCompRate(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t character = ReadInt(state, 1);
    if (character < 0 || character >= kCharacterCount) return PushNumber(state, 0);
    return PushLimitedPercent(state, ClearedMissions(character), kMissionCount);
}

// Every mission cleared is exactly 100, whatever the division gives.
int ProgressTotalTrialCompRate(LuaStack& stack)
{
    int count = 0;
    for (int character = 0; character < kCharacterCount; ++character) {
        if (std::find(kNoTrialCharacters.begin(), kNoTrialCharacters.end(), character) != kNoTrialCharacters.end()) {
            continue;
        }
        count += ClearedMissions(character);
    }
    if (count == kAllTrialMissions) return PushNumber(stack.GetState(), 100);
    // Needs no cap: the loop covers exactly the characters in kAllTrialMissions, so count cannot
    // exceed it.
    return PushNumber(stack.GetState(), static_cast<std::int32_t>(Percent(count, kAllTrialMissions)));
}

int ProgressGalleryOpenRate(LuaStack& stack)
{
    int count = 0;
    // Flags past visual 112 are ignored even when set. The direct read relies on the flag table
    // covering every shown visual.
    for (int visual = 0; visual < kShownGalleryCount; ++visual) count += *Progress().FindGalleryOpen(visual) ? 1 : 0;
    return PushLimitedPercent(stack.GetState(), count, kShownGalleryCount);
}

int ProgressIconOpenRate(LuaStack& stack)
{
    int count = 0;
    for (int icon = 0; icon < GameProgress::kIconCount; ++icon) {
        if (std::find(kNoIconSlots.begin(), kNoIconSlots.end(), icon) != kNoIconSlots.end()) continue;
        // Asks the rule and not the raw flag, so that the rate agrees with what CustomOpenIcon
        // answers for each icon.
        if (Progress().IsCustomIconOpen(icon)) ++count;
    }
    return PushNumber(stack.GetState(), static_cast<std::int32_t>(Percent(count, kShownIconCount)));
}

// Hours right-aligned in four places, then minutes and seconds.
int ProgressPlayeTime(LuaStack& stack)
{
    // Limited before the cast to int and before the split, so the text and the log line both show
    // the capped time.
    const std::uint32_t seconds = std::min(Progress().GetPlayTime(), GameProgress::kMaxPlayTime);
    const auto total = static_cast<int>(seconds);
    const int hours = total / 3600;
    // Works from left to right: whole minutes first, then what is left over after full hours. 3725
    // seconds is 62 minutes, so 2, and the text is "   1:02:05".
    const int minutes = total / 60 % 60;
    const int rest = total % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%4d:%02d:%02d", hours, minutes, rest);
    halde::DebugLogPrintf("ProgressPlayTime(%4d:%02d:%02d)...%d \n", hours, minutes, rest, total);
    // Lua makes its own copy of the string, so the local buffer may end with this call.
    return PushText(stack.GetState(), text);
}

} // namespace

void AppendProgressMembers(LuaLibraryEntries& entries)
{
    // Appends and leaves earlier entries alone. The strings are the names that scripts look up, so
    // their spelling has to stay as it is, whatever the functions are called.
    entries.insert(entries.end(), {
        {"GalleryOpenVisual", &GalleryOpenVisual},
        {"GalleryNewVisual", &GalleryNewVisual},
        {"CustomOpenIcon", &CustomOpenIcon},
        {"CustomNewIcon", &CustomNewIcon},
        {"TrophyFlg", &TrophyFlg},
        {"IsTrialMissionCleared", &IsTrialMissionCleared},
        {"ProgressDataNowLoading", &ProgressDataNowLoading},
        {"ScoreRankingTeamMember", &ScoreRankingTeamMember},
        {"ProgressScoreTeamIcon", &ScoreRankingTeamMember},
        {"ScoreRankingScore", &ScoreRankingScore},
        {"ProgressScore", &ProgressScore},
        {"BattleRankingTeamMember", &AnswerNothing},
        {"BattleRankingScore", &AnswerNothing},
        {"BattleRankingWinCount", &AnswerNothing},
        {"TimeAttackRankingCharacter", &TimeAttackRankingCharacter},
        {"TimeAttackRankingScore", &TimeAttackRankingScore},
        {"ProgressTimeAttack", &ProgressTimeAttack},
        {"ProgressTimeAttackChar", &ProgressTimeAttackChar},
        {"ProgressTimeAttackCharBest", &ProgressTimeAttackCharBest},
        {"ProgressSurvival", &ProgressSurvival},
        {"ProgressBestSurvival", &ProgressBestSurvival},
        {"ProgressBestSurvivalChar", &ProgressBestSurvivalChar},
        {"GetUseCharacterAmount", &GetUseCharacterAmount},
        {"ProgressTotalUsedCharacter", &GetUseCharacterAmount},
        {"GetOnlineUseCharacterAmount", &GetOnlineUseCharacterAmount},
        {"ProgressTotalOfflineUsedCharacter", &ProgressTotalOfflineUsedCharacter},
        {"ProgressTrialCompRate", &ProgressTrialCompRate},
        {"ProgressTotalTrialCompRate", &ProgressTotalTrialCompRate},
        {"ProgressGalleryOpenRate", &ProgressGalleryOpenRate},
        {"ProgressIconOpenRate", &ProgressIconOpenRate},
        {"ProgressPlayeTime", &ProgressPlayeTime},
    });
}

} // namespace application::gfx_game_detail
