/*
 * Gives Lua scripts read and write access to the player's progress record. A typical function
 * turns its leading arguments into a pointer to one field through a Find method of GameProgress,
 * which is null outside the table, and hands it to a GetSet helper. The helper writes the field
 * only if the call also passes a value after those arguments, then returns the current value, so
 * one function serves as getter and setter. Other functions fill or count whole tables, insert
 * into rankings or return fixed counts. The functions work on the one GameProgress instance and
 * keep no state of their own.
 */
#include "app/scriptlib/GameProgressLibrary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "app/online/transport/OskDevice.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/progress/GameProgress.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaResults.h"

namespace application {

namespace {

GameProgress& Progress() { return GameProgress::GetInstance(); }

// --- Arguments and results -------------------------------------------------

// Absent or nil: the default; a number (or a numeric string) truncated
// toward zero and saturated; anything else 0. The record's values are
// integers of 32 bits, so the number is taken at its full width.
std::int32_t Int(LuaStack& stack, int index, std::int32_t defaultValue = 0)
{
    lua_State* L = stack.GetState();
    if (lua_isnoneornil(L, index)) return defaultValue;
    const double value = lua_tonumber(L, index);
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(value)) return 0;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // Clamping has to come before the cast, because converting a double outside the target range
    // is undefined. Both limits are exact as doubles: -2.7 gives -2 and 1e12 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), kLow, kHigh));
}

// Whether the call passes argument index (a nil counts); the stack is then
// cut to that many arguments.
bool TakesValue(LuaStack& stack, int index)
{
    // The argument count decides, not the value. GetSetInt called with an explicit nil therefore
    // writes 0, while leaving the argument out only reads.
    if (lua_gettop(stack.GetState()) < index) return false;
    LuaArguments::SetCount(stack, index);
    return true;
}

int PushDecimal(LuaStack& stack, std::int32_t value)
{
    // The longest value, -2147483648, needs 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    lua_pushstring(stack.GetState(), text);
    return 1;
}

// Get or set a flag of the record through argument index; a flag outside
// its table reads false.
int GetSetFlag(LuaStack& stack, bool* flag, int index)
{
    // The value test comes before the null test, so surplus arguments are cut off even when there
    // is no flag to write. The result is read after the write and shows the new state.
    if (TakesValue(stack, index) && flag) *flag = LuaArguments::Flag(stack, index);
    return PushBoolean(stack, flag && *flag);
}

// Works like GetSetFlag for a whole number: a null pointer ignores the passed value and reads 0.
int GetSetInt(LuaStack& stack, std::int32_t* value, int index)
{
    if (TakesValue(stack, index) && value) *value = Int(stack, index);
    return PushNumber(stack, value ? *value : 0);
}

// An icon outside 0 to 182 answers true and changes nothing.
int GetSetIconOpen(LuaStack& stack, int icon, int index)
{
    bool* open = Progress().FindIconOpen(icon);
    if (!open) return PushBoolean(stack, true);
    if (TakesValue(stack, index)) *open = LuaArguments::Flag(stack, index);
    // The answer comes from IsCustomIconOpen and not from the flag just written, so the rules of
    // that method decide what the script sees.
    return PushBoolean(stack, Progress().IsCustomIconOpen(icon));
}

// The icon of a character's group, by the character's icon slot; no icon
// for a character outside the roster.
int CharacterIcon(int first, int character)
{
    const int slot = GameProgress::IconSlotOfCharacter(character);
    // For the default icons, which start at 77, slot 3 gives icon 80. The -1 matches no icon, so
    // GetSetIconOpen answers true for it and changes nothing.
    return slot < 0 ? -1 : first + slot;
}

// Icon groups.
constexpr int kCharacterDefaultIcons = 77;
constexpr int kTeamEmblemIcons = 115;
constexpr int kCharacterEmblemIcons = 125;
constexpr int kItemIcons = 158;
// The item icons are the last group: 158 + 25 - 1 = 182, the highest icon number.
constexpr int kItemIconCount = 25;
constexpr int kGalleryArtCount = 113;

// --- Functions ----------------------------------------------------------------

int GameProgressSetDefaultdata(LuaStack&)
{
    // Scripts reach this under two names, GameProgressSetDefaultdata and DefaultSetting.
    Progress().SetDefault();
    return 0;
}

// In this and the next three functions a missing number means entry 1, whereas most later lookups
// default to 0. The new state, if passed, is argument 2.
int GalleryOpenVisual(LuaStack& stack) { return GetSetFlag(stack, Progress().FindGalleryOpen(Int(stack, 1, 1)), 2); }
int GalleryNewVisual(LuaStack& stack) { return GetSetFlag(stack, Progress().FindGalleryNew(Int(stack, 1, 1)), 2); }
int CustomIconOpen(LuaStack& stack) { return GetSetIconOpen(stack, Int(stack, 1, 1), 2); }
int CustomIconNew(LuaStack& stack) { return GetSetFlag(stack, Progress().FindIconNew(Int(stack, 1, 1)), 2); }

int TrialMissionClear(LuaStack& stack)
{
    // The value follows the two keys, character and mission, as argument 3. Because passing it
    // makes the call a setter, SetTrialMissionClear is registered to this same function.
    return GetSetFlag(stack, Progress().FindTrialClear(Int(stack, 1), Int(stack, 2)), 3);
}

int TrialMissionClearCount(LuaStack& stack)
{
    const int character = Int(stack, 1);
    int count = 0;
    for (int mission = 0; mission < GameProgress::kMissionCount; ++mission) {
        // For a character outside the table the pointer is null for each mission, so the count is
        // 0.
        const bool* clear = Progress().FindTrialClear(character, mission);
        count += clear && *clear ? 1 : 0;
    }
    return PushNumber(stack, count);
}

int CustomizeColorNew(LuaStack& stack)
{
    // Three keys select the flag, which moves the value to argument 4.
    return GetSetFlag(stack, Progress().FindColorNew(Int(stack, 1), Int(stack, 2), Int(stack, 3)), 4);
}

int LocalUsedCharacter(LuaStack& stack) { return GetSetInt(stack, Progress().FindLocalUseCount(Int(stack, 1)), 2); }

// The set count is taken as unsigned and kept within 99,999,999.
int OnlineUsedCharacter(LuaStack& stack)
{
    std::int32_t* count = Progress().FindOnlineCount(Int(stack, 1), 0);
    if (TakesValue(stack, 2) && count) {
        // A negative number wraps to a huge unsigned one and so ends at the upper limit, not at 0:
        // -1 becomes 4294967295 and is stored as 99,999,999.
        const auto value = static_cast<std::uint32_t>(Int(stack, 2));
        *count = static_cast<std::int32_t>(std::min(value, GameProgress::kMaxRecordValue));
    }
    return PushNumber(stack, count ? *count : 0);
}

int IncrementLocalUsedCharacter(LuaStack& stack)
{
    std::int32_t* count = Progress().FindLocalUseCount(Int(stack, 1));
    if (!count) return PushNumber(stack, 0);
    // The count stays at the largest 32-bit value, since adding 1 there would overflow a signed
    // integer.
    if (*count < std::numeric_limits<std::int32_t>::max()) ++*count;
    return PushNumber(stack, *count);
}

int SetStoryModeChapterState(LuaStack& stack)
{
    // The state is stored in 8 bits without a range check, so 256 is stored as 0. A missing second
    // argument also stores 0, the state that LockStory sets.
    if (std::uint8_t* state = Progress().FindChapterState(Int(stack, 1))) {
        *state = static_cast<std::uint8_t>(Int(stack, 2));
    }
    return 0;
}

int GetStoryModeChapterState(LuaStack& stack)
{
    const std::uint8_t* state = Progress().FindChapterState(Int(stack, 1));
    return PushNumber(stack, state ? *state : 0);
}

// How many chapters are in each of the two open states.
int GetTotalStoryModeOpenChapter(LuaStack& stack)
{
    int open[2] = {0, 0};
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) {
        // The pointer is used unchecked, which relies on FindChapterState finding each chapter
        // below kChapterCount. The other loops over chapters need the same.
        const std::uint8_t state = *Progress().FindChapterState(chapter);
        // State 1 is counted in element 0 and state 2 in element 1; chapters in any other state
        // are left out.
        if (state == 1 || state == 2) ++open[state - 1];
    }
    PushNumber(stack, open[0]);
    // Two results are returned, first the number of chapters in state 1, then that in state 2.
    return 1 + PushNumber(stack, open[1]);
}

int IsPlayStoryMode(LuaStack& stack)
{
    bool played = false;
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) {
        // One chapter with a nonzero state is enough; after it the remaining ones are no longer
        // looked up.
        played = played || *Progress().FindChapterState(chapter) != 0;
    }
    return PushBoolean(stack, played);
}

int SetSurvivalScore(LuaStack& stack)
{
    if (std::int32_t* result = Progress().FindSurvivalResult(Int(stack, 1))) *result = Int(stack, 2);
    return 0;
}

int GetSurvivalScore(LuaStack& stack)
{
    const std::int32_t* result = Progress().FindSurvivalResult(Int(stack, 1));
    return PushNumber(stack, result ? *result : 0);
}

int SetScoreRanking(LuaStack& stack)
{
    return PushNumber(stack, Progress().InsertScoreRanking(Int(stack, 1), Int(stack, 2), Int(stack, 3),
                                                           Int(stack, 4)));
}

// The members and the score as a decimal string.
int GetScoreRanking(LuaStack& stack)
{
    const GameProgress::ScoreEntry* entry = Progress().FindScoreEntry(Int(stack, 1));
    // Stands in for an entry outside the table, so the script still gets the same number of
    // results.
    const GameProgress::ScoreEntry none{};
    const GameProgress::ScoreEntry& shown = entry ? *entry : none;
    for (const std::int32_t member : shown.m_Members) PushNumber(stack, member);
    // The 3 stands for the members pushed by the loop above and must change along with the size of
    // m_Members, or Lua would return the wrong results.
    return 3 + PushDecimal(stack, shown.m_Score);
}

int SetTimeAttackRanking(LuaStack& stack)
{
    return PushNumber(stack,
                      Progress().InsertTimeRanking(Int(stack, 1), static_cast<std::uint32_t>(Int(stack, 2))));
}

// The character and the time as a signed decimal string: an empty entry
// reads "-1" until a save clamps it.
int GetTimeAttackRanking(LuaStack& stack)
{
    const GameProgress::TimeEntry* entry = Progress().FindTimeEntry(Int(stack, 1));
    PushNumber(stack, entry ? entry->m_Character : 0);
    // An entry outside the table gives character 0 and "0", which differs from the "-1" of an
    // empty entry inside it.
    return 1 + PushDecimal(stack, entry ? static_cast<std::int32_t>(entry->m_Time) : 0);
}

int TimeAttackCharBest(LuaStack& stack)
{
    const std::uint32_t* best = Progress().FindTimeAttackBest(Int(stack, 1));
    // The best time is passed on unsigned, without the signed conversion used for the ranking, so
    // a character without a record can read as kNoTimeRecord.
    return PushNumber(stack, best ? *best : 0);
}

int TimeAttackCharNewRecord(LuaStack& stack)
{
    return GetSetFlag(stack, Progress().FindTimeAttackNew(Int(stack, 1)), 2);
}

int IsClearTimeAttack(LuaStack& stack)
{
    const std::uint32_t* best = Progress().FindTimeAttackBest(Int(stack, 1));
    // Two values mean that there is no time yet, 0 and kNoTimeRecord; a character outside the
    // table also answers false.
    return PushBoolean(stack, best && *best != 0 && *best != GameProgress::kNoTimeRecord);
}

int AddSuccessTargetAction(LuaStack& stack)
{
    Progress().AddStatistic(GameProgress::kStatSuccessTargetAction, Int(stack, 1));
    return 0;
}

int CustomIconLiberation(LuaStack& stack)
{
    const int icon = Int(stack, 1);
    bool* open = Progress().FindIconOpen(icon);
    bool* isNew = Progress().FindIconNew(icon);
    // Both flags must exist before either is written, so an icon is never opened here without also
    // being marked as new. CustomIconOpen, by contrast, writes the open flag alone.
    if (open && isNew) *open = *isNew = true;
    return 0;
}

void SetAllInvitations(bool open)
{
    // Each id from 0 up is written, including 0, which InvitationOpenRate does not count. The
    // unchecked pointer relies on FindInvitation knowing each id below kInvitationCount.
    for (int id = 0; id < GameProgress::kInvitationCount; ++id) *Progress().FindInvitation(id) = open;
}

int LockAllInvitation(LuaStack&)
{
    SetAllInvitations(false);
    return 0;
}

int UnlockAllInvitation(LuaStack&)
{
    SetAllInvitations(true);
    return 0;
}

void SetAllChapters(std::uint8_t state)
{
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) {
        *Progress().FindChapterState(chapter) = state;
    }
}

int LockStory(LuaStack&)
{
    // With all states at 0, IsPlayStoryMode answers false again, and progress within the chapters
    // is overwritten.
    SetAllChapters(0);
    return 0;
}

int UnlockStory(LuaStack&)
{
    // GetTotalStoryModeOpenChapter then reports all chapters in its second number and none in its
    // first.
    SetAllChapters(2);
    return 0;
}

// In an online room every guest character counts as unlocked.
template <GameProgress::GuestFlag Flag>
int UnlockCharGuest(LuaStack& stack)
{
    bool& unlocked = Progress().GuestUnlock(Flag);
    if (TakesValue(stack, 1)) unlocked = LuaArguments::Flag(stack, 1);
    OskDevice::GetInstance();
    // The room only affects the answer. A script that passes false while in a room still gets
    // true, but the false is stored and shows once the room is left.
    return PushBoolean(stack, IsInOnlineRoom() || unlocked);
}

// Missions 1 to 9 of every character cleared and mission 0 not; the
// character whose trial has a single mission gets only mission 1 in the
// first variant.
constexpr int kSingleMissionCharacter = 22;

// Each flag is overwritten, not just set, so an earlier clear of mission 0 is lost. Running
// UnlockTrial1 after UnlockTrial2 likewise takes missions 2 and up away from character 22.
void UnlockTrials(bool singleMissionCharacter)
{
    for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
        const bool single = singleMissionCharacter && character == kSingleMissionCharacter;
        for (int mission = 0; mission < GameProgress::kMissionCount; ++mission) {
            *Progress().FindTrialClear(character, mission) = single ? mission == 1 : mission != 0;
        }
    }
}

int UnlockTrial1(LuaStack&)
{
    UnlockTrials(true);
    return 0;
}

int UnlockTrial2(LuaStack&)
{
    UnlockTrials(false);
    return 0;
}

int TutorialModeClear(LuaStack& stack) { return GetSetFlag(stack, Progress().FindTutorialClear(Int(stack, 1)), 2); }
// The room count is a single value without a key, so the value to set is argument 1.
int CreateRoomCount(LuaStack& stack) { return GetSetInt(stack, &Progress().CreatedRoomCount(), 1); }

// A passed nil adds 1; no argument adds nothing.
int AddCreateRoomCount(LuaStack& stack)
{
    std::int32_t& count = Progress().CreatedRoomCount();
    if (TakesValue(stack, 1)) {
        // The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then cut to
        // the 32-bit range: 2147483647 plus 1 stays 2147483647. A negative argument lowers the
        // count.
        const std::int64_t sum = std::int64_t{count} + Int(stack, 1, 1);
        count = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    }
    return PushNumber(stack, count);
}

int CreateCustomizeColor(LuaStack& stack)
{
    return GetSetFlag(stack, Progress().FindCreateCustomize(Int(stack, 1)), 2);
}

int GalleryArtCount(LuaStack& stack) { return PushNumber(stack, kGalleryArtCount); }

int CustomizeProfile(LuaStack& stack)
{
    return GetSetFlag(stack, Progress().FindCustomizeProfile(Int(stack, 1)), 2);
}

// There is one flag for the whole record, so argument 1 is the new state and not an invitation
// number.
int UnlockInvitation(LuaStack& stack) { return GetSetFlag(stack, &Progress().NewInvitation(), 1); }

int CustomIconForCharaDefo(LuaStack& stack)
{
    // The argument is a character number, which CharacterIcon maps to an icon slot first; the team
    // emblem and item functions add their argument to the group's first icon directly.
    return GetSetIconOpen(stack, CharacterIcon(kCharacterDefaultIcons, Int(stack, 1)), 2);
}

// Numbers far outside the table must not overflow the icon number.
int IconOfGroup(int first, std::int32_t n)
{
    // Team emblem 3 gives 115 + 3 = 118. The bounds -1 and kIconCount both lie just outside the
    // table, so a number that is far off still ends as no icon and does not land on a real one.
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{first} + n, -1, GameProgress::kIconCount));
}

int CustomIconForTeamEmblem(LuaStack& stack)
{
    return GetSetIconOpen(stack, IconOfGroup(kTeamEmblemIcons, Int(stack, 1)), 2);
}

int CustomIconForCharaEmblem(LuaStack& stack)
{
    return GetSetIconOpen(stack, CharacterIcon(kCharacterEmblemIcons, Int(stack, 1)), 2);
}

int CustomIconForItem(LuaStack& stack) { return GetSetIconOpen(stack, IconOfGroup(kItemIcons, Int(stack, 1)), 2); }

// The invitations that scripts count: 1 to 28, 30 and 31.
int InvitationOpenRate(LuaStack& stack)
{
    constexpr std::array<int, 30> kCounted = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31};
    int open = 0;
    for (const int id : kCounted) open += *Progress().FindInvitation(id) ? 1 : 0;
    // The percentage is rounded down: 15 of 30 give 50 and 29 of 30 give 96, so 100 appears only
    // when all counted invitations are open. The size is cast to keep the division signed.
    return PushNumber(stack, open * 100 / static_cast<int>(kCounted.size()));
}

// Like UnlockInvitation, this is a single flag whose new state is argument 1.
int DataNowLoading(LuaStack& stack) { return GetSetFlag(stack, &Progress().DataLoading(), 1); }
int OnlineDataUpdataCheck(LuaStack& stack) { return PushBoolean(stack, Progress().UpdateOnlineRecord()); }
int OnlineMatchGameCount(LuaStack& stack) { return PushNumber(stack, Progress().GetOnlineMatchGameCount()); }
int CustomIconItemCount(LuaStack& stack) { return PushNumber(stack, kItemIconCount); }
int GetOnlineStoreCheckedMessage(LuaStack& stack) { return PushNumber(stack, Progress().StoreMessageMark()); }

int SetOnlineStoreCheckedMessage(LuaStack& stack)
{
    // StoreMessageMark gives a reference, so the assignment changes the record itself. Called
    // without an argument, this stores 0.
    Progress().StoreMessageMark() = Int(stack, 1);
    return 0;
}

int PlayTime(LuaStack& stack) { return PushNumber(stack, Progress().GetPlayTime()); }

} // namespace

void RegisterGameProgressLibrary(LuaState& state)
{
    // The result is not used; the call obtains the record at registration, before a script can
    // call any of the functions below.
    GameProgress::GetInstance();
    // Scripts look the functions up by these strings, so a spelling such as OnlineDataUpdataCheck
    // has to stay as it is. Names that share a function behave identically: SetCustomizeColorNew
    // without a value only reads, just like CustomizeColorNew.
    RegisterLuaLibrary(state, "GameProgress",
                       {
                           {"GameProgressSetDefaultdata", &GameProgressSetDefaultdata},
                           {"GalleryOpenVisual", &GalleryOpenVisual},
                           {"GalleryNewVisual", &GalleryNewVisual},
                           {"CustomIconOpen", &CustomIconOpen},
                           {"CustomIconNew", &CustomIconNew},
                           {"TrialMissionClear", &TrialMissionClear},
                           {"SetTrialMissionClear", &TrialMissionClear},
                           {"TrialMissionClearCount", &TrialMissionClearCount},
                           {"CustomizeColorNew", &CustomizeColorNew},
                           {"SetCustomizeColorNew", &CustomizeColorNew},
                           {"LocalUsedCharacter", &LocalUsedCharacter},
                           {"OnlineUsedCharacter", &OnlineUsedCharacter},
                           {"IncrementLocalUsedCharacter", &IncrementLocalUsedCharacter},
                           {"SetStoryModeChapterState", &SetStoryModeChapterState},
                           {"GetStoryModeChapterState", &GetStoryModeChapterState},
                           {"GetTotalStoryModeOpenChapter", &GetTotalStoryModeOpenChapter},
                           {"IsPlayStoryMode", &IsPlayStoryMode},
                           {"SetSurvivalScore", &SetSurvivalScore},
                           {"GetSurvivalScore", &GetSurvivalScore},
                           {"SetScoreRanking", &SetScoreRanking},
                           {"GetScoreRanking", &GetScoreRanking},
                           {"SetTimeAttackRanking", &SetTimeAttackRanking},
                           {"GetTimeAttackRanking", &GetTimeAttackRanking},
                           {"TimeAttackCharBest", &TimeAttackCharBest},
                           {"TimeAttackCharNewRecord", &TimeAttackCharNewRecord},
                           {"IsClearTimeAttack", &IsClearTimeAttack},
                           {"AddSuccessTargetAction", &AddSuccessTargetAction},
                           {"DefaultSetting", &GameProgressSetDefaultdata},
                           {"CustomIconLiberation", &CustomIconLiberation},
                           {"LockAllInvitation", &LockAllInvitation},
                           {"UnlockAllInvitation", &UnlockAllInvitation},
                           {"LockStory", &LockStory},
                           {"UnlockStory", &UnlockStory},
                           {"UnlockCharGuestA", &UnlockCharGuest<GameProgress::kGuestA>},
                           {"UnlockCharGuestB", &UnlockCharGuest<GameProgress::kGuestB>},
                           {"UnlockCharGuestC", &UnlockCharGuest<GameProgress::kGuestC>},
                           {"UnlockCharGuestD", &UnlockCharGuest<GameProgress::kGuestD>},
                           {"UnlockCharGuestE", &UnlockCharGuest<GameProgress::kGuestE>},
                           {"UnlockTrial1", &UnlockTrial1},
                           {"UnlockTrial2", &UnlockTrial2},
                           {"TutorialModeClear", &TutorialModeClear},
                           {"CreateRoomCount", &CreateRoomCount},
                           {"AddCreateRoomCount", &AddCreateRoomCount},
                           {"CreateCustomizeColor", &CreateCustomizeColor},
                           {"GalleryArtCount", &GalleryArtCount},
                           {"CustomizeProfile", &CustomizeProfile},
                           {"UnlockInvitation", &UnlockInvitation},
                           {"CustomIconForCharaDefo", &CustomIconForCharaDefo},
                           {"CustomIconForTeamEmblem", &CustomIconForTeamEmblem},
                           {"CustomIconForCharaEmblem", &CustomIconForCharaEmblem},
                           {"CustomIconForItem", &CustomIconForItem},
                           {"InvitationOpenRate", &InvitationOpenRate},
                           {"DataNowLoading", &DataNowLoading},
                           {"OnlineDataUpdataCheck", &OnlineDataUpdataCheck},
                           {"OnlineMatchGameCount", &OnlineMatchGameCount},
                           {"CustomIconItemCount", &CustomIconItemCount},
                           {"GetOnlineStoreCheckedMessage", &GetOnlineStoreCheckedMessage},
                           {"SetOnlineStoreCheckedMessage", &SetOnlineStoreCheckedMessage},
                           {"PlayTime", &PlayTime},
                           {"DebugProcessTimeLog", &LuaDoNothing},
                       });
}

} // namespace application
