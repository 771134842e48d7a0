/*
 * Holds the player's progress in memory and moves it between its tables, the online account and
 * one file of fixed size. The table lookups return a pointer into the record, or null for an index
 * out of range, and callers write through it. Loading takes two steps: Load starts a read into
 * m_LoadBuffer, and SetData checks and applies it once the storage is idle. Save gathers the
 * progress keys and the replay index in one map and stores that. A damaged file that could not be
 * kept aside blocks Save until a good file is loaded.
 */
#include "app/progress/GameProgress.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/input/KeyValueMap.h"
#include "app/replay/ReplayFile.h"
#include "app/progress/GameProgressOnline.h"
#include "app/progress/ProgressFile.h"
#include "app/save/StorageStatus.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// A steady clock does not jump when the system time is changed, so play time measured as a
// difference stays right.
std::int64_t ReadSteadyClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The sign is tested before the cast, because -1 as size_t would be a huge index. The pointer is
// const when the array is, so const and non-const lookups share this code.
template <class Array>
auto* FindIn(Array& array, int index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < array.size() ? &array[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

bool IsValidCharacter(std::int32_t character) noexcept
{
    return character >= 0 && character < GameProgress::kCharacterCount;
}

// Scores below 0 count as 0: a negative score would otherwise rank first.
std::int32_t ClampScore(std::int32_t score) noexcept
{
    return std::clamp<std::int32_t>(score, 0, GameProgress::kMaxRecordValue);
}

std::uint32_t ClampTime(std::uint32_t time) noexcept { return std::min(time, GameProgress::kMaxRecordValue); }

// The default icons of the characters (77 to 107) decide icons 113 and 114.
constexpr int kFirstCharacterIcon = 77;
constexpr int kLastCharacterIcon = 107;
constexpr int kIconManyCharacters = 113;
constexpr int kIconAllCharacters = 114;
constexpr int kManyCharacterIcons = 10;

// Icons 0 to 76 are open from the start; gallery items 107 to 113, 131 and
// 133 are always open.
constexpr int kDefaultOpenIcons = 77;
constexpr int kDefaultTopCharacter = 10;
constexpr std::int32_t kDefaultScore = 1000000;
// Colour entries 10 to 29 of every slot start new.
constexpr int kFirstNewColorEntry = 10;

// The value is converted to the stored type before the comparison. A value that the conversion
// alters therefore counts as a change once, not again on the next call with the same value.
template <class Value, class Setter>
bool Replace(Value& stored, Setter value)
{
    if (stored == static_cast<Value>(value)) return false;
    stored = static_cast<Value>(value);
    return true;
}

// Keeps the larger value: with 12 stored, 10 changes nothing and returns false, and 15 is stored
// and returns true.
template <class Value>
bool Raise(Value& stored, Value value)
{
    if (value <= stored) return false;
    stored = value;
    return true;
}

} // namespace

bool GameProgress::IsForcedGalleryItem(int item) noexcept
{
    return (item >= 107 && item <= 113) || item == 131 || item == 133;
}

GameProgress& GameProgress::GetInstance()
{
    static GameProgress instance;
    return instance;
}

// The clock has to be set before SetDefault runs, since that ends by reading it through
// RestartPlayTimeClock.
GameProgress::GameProgress() : m_Storage(&ContentsStorage::GetInstance()), m_Clock(&ReadSteadyClock)
{
    SetDefault();
}

GameProgress::~GameProgress() = default;

void GameProgress::SetDefault()
{
    // Once the online statistics have arrived the whole reset is skipped, not just its online
    // part, so a caller cannot count on default values afterwards.
    if (IsStatisticsReceived()) return;
    for (int item = 0; item < kGalleryCount; ++item) m_GalleryOpen[item] = IsForcedGalleryItem(item);
    m_GalleryNew.fill(true);
    // The character icons begin at 77, the first closed one, so icons 113 and 114, which are
    // counted from them, start closed too.
    for (int icon = 0; icon < kIconCount; ++icon) m_IconOpen[icon] = icon < kDefaultOpenIcons;
    m_IconNew.fill(true);
    for (auto& missions : m_TrialClear) missions.fill(false);
    m_FlgGuestUnlock = {false, false, true, true, true};
    m_LocalUseCount.fill(0);
    for (auto& slots : m_ColorNew) {
        for (auto& entries : slots) {
            for (int entry = 0; entry < kColorEntryCount; ++entry) entries[entry] = entry >= kFirstNewColorEntry;
        }
    }
    m_Statistics.fill(0);
    m_TimeAttackBest.fill(kNoTimeRecord);
    m_TimeAttackNew.fill(false);
    m_SurvivalResult.fill(0);
    m_ChapterState.fill(0);
    SetDefaultRankings();
    m_SavedPlayTime = 0;
    m_TutorialClear.fill(false);
    m_CreatedRoomCount = 0;
    m_CreateCustomize.fill(false);
    m_CustomizeProfile.fill(false);
    m_Invitation.fill(false);
    // The rank points are the one online value that survives the reset; they are carried around
    // the assignment that clears the rest.
    const std::int32_t rankPoints = m_OnlineRecord.m_RankPoints;
    m_OnlineRecord = OnlineRecord();
    m_OnlineRecord.m_RankPoints = rankPoints;
    m_OnlineRecord.m_TopCharacterId = kDefaultTopCharacter;
    m_CharacterOnline.fill(CharacterOnlineRecord());
    m_StoreMessageMark = 0;
    m_FlgNewInvitation = false;
    m_FlgDataLoading = false;
    // Comes after the saved time is set to 0: a clock stopped at the play time limit then finds a
    // total of 0 and runs again.
    RestartPlayTimeClock();
}

// Rows of three characters in roster order, then {27, 28, 29} and
// {32, 33, 34}; every score 1,000,000 and no time.
void GameProgress::SetDefaultRankings() noexcept
{
    for (int rank = 0; rank < kRankingSize; ++rank) {
        // Rank 7 gives 21, 22 and 23, then rank 8 jumps to 27, so characters 24 to 26 are in no
        // default row. The time ranking takes only the first character of each row.
        const std::int32_t first = rank < 8 ? 3 * rank : (rank == 8 ? 27 : 32);
        m_ScoreRanking[rank] = {{first, first + 1, first + 2}, kDefaultScore};
        m_TimeRanking[rank] = {first, kNoTimeRecord};
    }
}

// --- Play time ---------------------------------------------------------------

std::int64_t GameProgress::GetRunningMilliseconds() const
{
    // A clock reading before the start counts as 0, which also keeps the cast to unsigned in
    // GetPlayTime from wrapping.
    return m_FlgPlayClockStopped ? 0 : std::max<std::int64_t>(m_Clock() - m_PlayClockStart, 0);
}

std::uint32_t GameProgress::GetPlayTime() const
{
    // Whole seconds only: 1,999 ms on top of 60 saved seconds gives 61. The sum is made in 64 bits
    // and limited afterwards, so it cannot wrap before the limit applies.
    const std::uint64_t total = std::uint64_t(GetRunningMilliseconds() / 1000) + m_SavedPlayTime;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kMaxPlayTime));
}

// Starts a new stretch of play time without adding the old one to m_SavedPlayTime; a caller that
// wants to keep it must store it first, as Save does. At the limit the clock stops instead, and
// GetRunningMilliseconds then gives 0.
void GameProgress::RestartPlayTimeClock()
{
    if (GetPlayTime() >= kMaxPlayTime) {
        m_FlgPlayClockStopped = true;
        return;
    }
    m_PlayClockStart = m_Clock();
    m_FlgPlayClockStopped = false;
}

void GameProgress::SetClock(MillisecondClock clock)
{
    m_Clock = std::move(clock);
    m_FlgPlayClockStopped = false;
    RestartPlayTimeClock();
}

// --- Tables ------------------------------------------------------------------

bool* GameProgress::FindGalleryOpen(int item) noexcept { return FindIn(m_GalleryOpen, item); }
bool* GameProgress::FindGalleryNew(int item) noexcept { return FindIn(m_GalleryNew, item); }
bool* GameProgress::FindIconOpen(int icon) noexcept { return FindIn(m_IconOpen, icon); }
bool* GameProgress::FindIconNew(int icon) noexcept { return FindIn(m_IconNew, icon); }

// A bad character ends the search before the mission is looked at, so either index may be out of
// range.
bool* GameProgress::FindTrialClear(int character, int mission) noexcept
{
    auto* missions = FindIn(m_TrialClear, character);
    return missions ? FindIn(*missions, mission) : nullptr;
}

// Both results are set to 0 first, so the caller's old values do not count. A character with every
// mission cleared adds kMissionCount to total and 1 to complete.
void GameProgress::CountTrialClears(std::int32_t& total, std::int32_t& complete) const noexcept
{
    total = 0;
    complete = 0;
    for (const auto& missions : m_TrialClear) {
        const auto cleared = static_cast<std::int32_t>(std::count(missions.begin(), missions.end(), true));
        total += cleared;
        if (cleared == kMissionCount) ++complete;
    }
}

bool* GameProgress::FindColorNew(int character, int slot, int entry) noexcept
{
    auto* slots = FindIn(m_ColorNew, character);
    auto* entries = slots ? FindIn(*slots, slot) : nullptr;
    return entries ? FindIn(*entries, entry) : nullptr;
}

std::int32_t* GameProgress::FindLocalUseCount(int character) noexcept { return FindIn(m_LocalUseCount, character); }
std::int32_t* GameProgress::FindSurvivalResult(int character) noexcept
{
    return FindIn(m_SurvivalResult, character);
}
std::uint32_t* GameProgress::FindTimeAttackBest(int character) noexcept
{
    return FindIn(m_TimeAttackBest, character);
}
bool* GameProgress::FindTimeAttackNew(int character) noexcept { return FindIn(m_TimeAttackNew, character); }
std::uint8_t* GameProgress::FindChapterState(int chapter) noexcept { return FindIn(m_ChapterState, chapter); }
bool* GameProgress::FindTutorialClear(int index) noexcept { return FindIn(m_TutorialClear, index); }
bool* GameProgress::FindCreateCustomize(int character) noexcept { return FindIn(m_CreateCustomize, character); }
bool* GameProgress::FindCustomizeProfile(int index) noexcept { return FindIn(m_CustomizeProfile, index); }
bool* GameProgress::FindInvitation(int id) noexcept { return FindIn(m_Invitation, id); }

std::int32_t* GameProgress::FindOnlineCount(int character, int count) noexcept
{
    CharacterOnlineRecord* record = FindIn(m_CharacterOnline, character);
    return record ? FindIn(record->m_Counts, count) : nullptr;
}

const GameProgress::ScoreEntry* GameProgress::FindScoreEntry(int rank) const noexcept
{
    return FindIn(m_ScoreRanking, rank);
}
const GameProgress::TimeEntry* GameProgress::FindTimeEntry(int rank) const noexcept
{
    return FindIn(m_TimeRanking, rank);
}
const GameProgress::CharacterOnlineRecord* GameProgress::FindCharacterOnline(int character) const noexcept
{
    return FindIn(m_CharacterOnline, character);
}

void GameProgress::AddStatistic(Statistic kind, std::int32_t count) noexcept
{
    // A negative count adds nothing, so a statistic cannot be lowered here. The 64-bit sum lets
    // the limit apply before the value is narrowed, and a full statistic stays at kMaxRecordValue.
    const std::int64_t sum = std::int64_t{m_Statistics[kind]} + std::max(count, 0);
    m_Statistics[kind] = static_cast<std::int32_t>(std::min<std::int64_t>(sum, kMaxRecordValue));
}

bool GameProgress::IsCustomIconOpen(int icon) const noexcept
{
    // These two icons are worked out from the icons 77 to 107, and their own entries in m_IconOpen
    // are not read. Icon 113 needs 10 of them, icon 114 needs all 107 - 77 + 1 = 31. With 12 open,
    // 113 is open and 114 is not.
    if (icon == kIconManyCharacters || icon == kIconAllCharacters) {
        const auto first = m_IconOpen.begin() + kFirstCharacterIcon;
        const auto open = std::count(first, m_IconOpen.begin() + kLastCharacterIcon + 1, true);
        const int needed = icon == kIconManyCharacters ? kManyCharacterIcons
                                                       : kLastCharacterIcon - kFirstCharacterIcon + 1;
        return open >= needed;
    }
    const auto* open = FindIn(m_IconOpen, icon);
    return open && *open;
}

int GameProgress::IconSlotOfCharacter(int character) noexcept
{
    // Characters 0 to 24 use their own number as slot. From 25 on the table decides: 25 gives 36,
    // 27 gives 25 and 37 gives 32. Its 13 entries cover characters 25 to 37 and use each of the
    // slots 25 to 37 once, so a larger kCharacterCount needs more entries.
    static constexpr std::array<int, 13> kLaterSlots = {36, 37, 25, 26, 27, 33, 31, 28, 29, 30, 34, 35, 32};
    if (character < 0 || character >= kCharacterCount) return -1;
    if (character < 25) return character;
    return kLaterSlots[static_cast<std::size_t>(character - 25)];
}

// Answers for characters 31 and 37 only. The flags that MarkGuestCharacterAsked sets belong to
// other characters and do not change this answer.
bool GameProgress::IsGuestCharacterUnlocked(int character) const noexcept
{
    if (character == 31) return m_FlgGuestUnlock[kGuestA];
    if (character == 37) return m_FlgGuestUnlock[kGuestB];
    return false;
}

void GameProgress::MarkGuestCharacterAsked(int character) noexcept
{
    if (character == 35) m_FlgGuestUnlock[kGuestC] = true;
    if (character == 30) m_FlgGuestUnlock[kGuestD] = true;
    if (character == 36) m_FlgGuestUnlock[kGuestE] = true;
}

// --- Rankings ----------------------------------------------------------------

int GameProgress::InsertScoreRanking(std::int32_t member0, std::int32_t member1, std::int32_t member2,
                                     std::int32_t score)
{
    ScoreEntry entry{{member0, member1, member2}, ClampScore(score)};
    // An invalid member becomes its own position in the team: {5, -1, 7} is entered as {5, 1, 7}.
    // ClampRankings applies the same rule.
    for (std::size_t i = 0; i < entry.m_Members.size(); ++i) {
        if (!IsValidCharacter(entry.m_Members[i])) entry.m_Members[i] = static_cast<std::int32_t>(i);
    }
    // The new entry goes above the first score that is not higher, so it wins a tie. Against the
    // default table 1,000,000 takes rank 1, while 999,999 finds no place and returns -1.
    const auto place = std::find_if(m_ScoreRanking.begin(), m_ScoreRanking.end(),
                                    [&](const ScoreEntry& e) { return e.m_Score <= entry.m_Score; });
    if (place == m_ScoreRanking.end()) return -1;
    // Moves the entries from the place on down by one, starting at the end so that none is
    // overwritten before it is copied. The last entry drops out.
    std::move_backward(place, m_ScoreRanking.end() - 1, m_ScoreRanking.end());
    *place = entry;
    return static_cast<int>(place - m_ScoreRanking.begin()) + 1;
}

int GameProgress::InsertTimeRanking(std::int32_t character, std::uint32_t time)
{
    // An invalid character is entered as character 0, in the personal best as well as in the
    // ranking.
    if (!IsValidCharacter(character)) character = 0;
    const std::uint32_t clamped = ClampTime(time);
    std::uint32_t& best = m_TimeAttackBest[static_cast<std::size_t>(character)];
    // A stored best of 0 is read as no record; otherwise no later time could be smaller and
    // replace it. The personal best is settled apart from the ranking, so a time can improve it
    // and still return -1.
    const std::uint32_t current = best == 0 ? kNoTimeRecord : best;
    if (clamped < current) {
        best = time == 0 ? kNoTimeRecord : clamped;
        m_TimeAttackNew[static_cast<std::size_t>(character)] = true;
    }
    // The ranking runs from the shortest time up, and an equal time goes above the older one, as
    // with scores.
    const auto place = std::find_if(m_TimeRanking.begin(), m_TimeRanking.end(),
                                    [&](const TimeEntry& e) { return e.m_Time >= clamped; });
    if (place == m_TimeRanking.end()) return -1;
    std::move_backward(place, m_TimeRanking.end() - 1, m_TimeRanking.end());
    *place = {character, clamped};
    return static_cast<int>(place - m_TimeRanking.begin()) + 1;
}

// Runs after a file is read and again before each save. Limiting values does not change the order
// of a sorted table, but a table that is out of order is not sorted here.
void GameProgress::ClampRankings() noexcept
{
    for (ScoreEntry& entry : m_ScoreRanking) {
        for (std::size_t i = 0; i < entry.m_Members.size(); ++i) {
            if (!IsValidCharacter(entry.m_Members[i])) entry.m_Members[i] = static_cast<std::int32_t>(i);
        }
        entry.m_Score = ClampScore(entry.m_Score);
    }
    for (TimeEntry& entry : m_TimeRanking) {
        if (!IsValidCharacter(entry.m_Character)) entry.m_Character = 0;
        entry.m_Time = ClampTime(entry.m_Time);
    }
}

// --- Online ------------------------------------------------------------------

int GameProgress::OnlineLevelOfPoints(std::int64_t points) noexcept { return OnlinePlayAvatarPoint::GetLevel(points); }

void GameProgress::SetCharacterOnlinePoints(int character, std::int64_t points) noexcept
{
    if (CharacterOnlineRecord* record = FindIn(m_CharacterOnline, character)) {
        record->m_Points = std::clamp<std::int64_t>(points, 0, kMaxOnlinePoints);
    }
}

bool GameProgress::IsStatisticsReceived() const { return m_Online && m_Online->IsStatisticsReceived(); }

// Returns whether the stored copy changed. The results are joined with |=, which evaluates its
// right side each time; a short-circuiting || would skip the copies after the first change.
// Without account data nothing is touched.
bool GameProgress::UpdateOnlineRecord()
{
    const OnlineAccountData* data = m_Online ? m_Online->GetPlayRecord() : nullptr;
    if (!data) return false;
    const OnlinePlayRecord& record = data->m_PlayRecord;
    OnlineRecord& copy = m_OnlineRecord;
    bool changed = false;
    changed |= Replace(copy.m_RankWord, record.m_RankClass);
    changed |= Replace(copy.m_RankHistory, record.m_RankHistory);
    // Only the low 32 bits of the account's value are taken as points, and the level is worked out
    // from that same masked number.
    const auto points = static_cast<std::int64_t>(record.m_Points & 0xFFFFFFFFu);
    changed |= Replace(copy.m_Level, OnlineLevelOfPoints(points));
    changed |= Replace(copy.m_Points, points);
    const int top = data->FindBestCharacter();
    // The best character's number is used as an index without a test, so FindBestCharacter must
    // return a valid one.
    const std::int64_t topPoints = data->m_Characters[static_cast<std::size_t>(top)].m_Point;
    changed |= Replace(copy.m_TopCharacterId, top);
    changed |= Replace(copy.m_TopCharacterLevel, OnlineLevelOfPoints(topPoints));
    changed |= Replace(copy.m_TopCharacterPoints, topPoints);
    changed |= Replace(copy.m_RankWins, record.m_RankWins);
    changed |= Replace(copy.m_RankLosses, record.m_RankLosses);
    changed |= Replace(copy.m_RankLongestStreak, record.m_RankLongestStreak);
    changed |= Replace(copy.m_RankCurrentStreak, record.m_RankCurrentStreak);
    changed |= Replace(copy.m_PlayWins, record.m_PlayWins);
    changed |= Replace(copy.m_PlayLosses, record.m_PlayLosses);
    // These three counts only rise: when the account reports fewer than are stored, the stored
    // count stays.
    changed |= Raise(copy.m_RankStartCount, static_cast<std::int32_t>(record.m_RankStartCount));
    changed |= Raise(copy.m_RankEndCount, static_cast<std::int32_t>(record.m_RankEndCount));
    changed |= Raise(copy.m_PlayEndCount, static_cast<std::int32_t>(record.m_PlayEndCount));
    for (int character = 0; character < kCharacterCount; ++character) {
        CharacterOnlineRecord& stored = m_CharacterOnline[static_cast<std::size_t>(character)];
        // The points are compared after storing because the setter limits them. An account value
        // above kMaxOnlinePoints would otherwise be reported as a change on each call, though the
        // stored value stays at the limit.
        const std::int64_t before = stored.m_Points;
        SetCharacterOnlinePoints(character, data->m_Characters[static_cast<std::size_t>(character)].m_Point);
        changed |= stored.m_Points != before;
    }
    return changed;
}

// With 5 stored and 3 from the account a counter becomes 8, but the replaced one becomes 3.
// Merging the same account values twice adds them twice, so call this once for what was gathered.
// A negative stored counter counts as 0.
void GameProgress::MergeCharacterOnlineCounts(int character, const OnlinePlayAvatarPoint& account) noexcept
{
    CharacterOnlineRecord* record = FindIn(m_CharacterOnline, character);
    if (!record) return;
    for (std::size_t i = 0; i < record->m_Counts.size(); ++i) {
        // Counter 1 takes the account's value; the others add what the
        // account gathered since its counters were last cleared.
        const std::int64_t kept = i == kOnlineCountReplaced ? 0 : std::max(record->m_Counts[i], 0);
        record->m_Counts[i] = static_cast<std::int32_t>(
            std::min<std::int64_t>(kept + account.m_ActionCount[i], kMaxRecordValue));
    }
}

// Reads the account's own end counts, not the copies in m_OnlineRecord, so it needs no earlier
// UpdateOnlineRecord; without account data it gives 0.
std::int32_t GameProgress::GetOnlineMatchGameCount()
{
    const OnlineAccountData* data = m_Online ? m_Online->GetPlayRecord() : nullptr;
    if (!data) return 0;
    return static_cast<std::int32_t>(std::int64_t{data->m_PlayRecord.m_RankEndCount} + data->m_PlayRecord.m_PlayEndCount);
}

// --- Storage -----------------------------------------------------------------

int GameProgress::GetStorageStatus() const noexcept
{
    // The last result is read only when the storage is idle; while a request runs the answer is 0.
    return m_Storage->IsBusy() ? 0 : StorageErrorFromWin32(m_Storage->GetLastResult());
}

void GameProgress::Load()
{
    // The old buffer is put away before the member is given a new one, because a read still under
    // way may write into it. The new buffer starts zeroed and must stay in place until SetData has
    // used it.
    RetireLoadBuffer();
    m_LoadBuffer = std::make_unique<std::uint8_t[]>(kFileSize);
    LoadFromStorage(m_LoadBuffer.get(), kFileSize, kFileName, &m_LoadRequest);
}

// Only the buffer of this record's own request is parsed: a load refused
// while another request was pending, or not started because automatic saving
// is off, leaves a zero buffer that would read as a record without keys
// (every icon closed, no rankings) and be saved over the good file.
void GameProgress::SetData()
{
    std::int32_t result = -1;
    // The request must have been accepted, the storage idle and this very request done. Calling
    // this while the storage is still busy gives the load up: the request is forgotten below and
    // its buffer retired.
    const bool done = m_LoadBuffer && m_LoadRequest != ContentsStorage::kNoRequest && !m_Storage->IsBusy() &&
                      m_Storage->GetRequestResult(m_LoadRequest, result) == ContentsStorage::RequestState::kDone;
    // Done means only that the request has ended; its result tells whether the read worked. After
    // a failed read, IsStored tells a file that exists from one that was never written, and only
    // the former is reported as damaged.
    if (done && StorageErrorFromWin32(result) == kStorageStatusSuccess) {
        ApplyLoadedFile(m_LoadBuffer.get(), kFileSize);
    } else if (done && m_Storage->IsStored(kFileName)) {
        // A file the storage could not read whole (another size): the record
        // keeps what it holds, and the file is kept before a save replaces it.
        ReportDamagedFile("not a file of " + std::to_string(kFileSize) + " bytes", "the progress so far kept");
    }
    // With the request forgotten, a second call without a new Load leaves the record's tables as
    // they are.
    m_LoadRequest = ContentsStorage::kNoRequest;
    RetireLoadBuffer();
    RestartPlayTimeClock();
}

// A file whose records do not all parse would read as far as it parses, and
// every key after the damage would take its default: the next save would
// write those defaults over the player's unlocks, rankings and replay index.
// It is kept aside instead and the whole record starts from its defaults.
void GameProgress::ApplyLoadedFile(const std::uint8_t* records, std::size_t size)
{
    std::string fault;
    // The check covers all records before any key is applied, so a damaged file cannot leave the
    // record half changed.
    if (!KeyValueMap::CheckRecords(records, size, fault)) {
        ReportDamagedFile(fault, "default progress used");
        // SetDefault does nothing once the online statistics are received, and the record then
        // keeps its values. The replay index is cleared in either case, as it comes from the same
        // file.
        SetDefault();
        ReplayFile::GetInstance().ClearIndex();
        return;
    }
    KeyValueMap map;
    KeyValueMap::LoadRecords(map, records, size);
    ProgressFile::ReadKeys(*this, map);
    // Ids from the file are made valid before any script reads them.
    ClampRankings();
    ReplayFile::GetInstance().LoadIndex(map);
    // A file that parsed whole may be saved over again, so this lifts the hold that
    // ReportDamagedFile may have set.
    m_FlgSaveHeld = false;
}

// One line until the next save. When no copy can be kept, the file is not
// saved over for the rest of the run.
void GameProgress::ReportDamagedFile(const std::string& fault, const char* outcome)
{
    // A repeated report before the next save neither logs nor makes another copy. While saving is
    // held, Save returns before it clears this flag, so the silence lasts until a good file has
    // been loaded and saved.
    if (m_FlgDamageReported) return;
    m_FlgDamageReported = true;
    const std::string shown = m_Storage->GetShownPath(kFileName);
    if (m_Storage->KeepDamagedCopy(kFileName)) {
        halde::DebugLogPrintf("> GameProgress: %s is damaged (%s); kept as %s%s, %s\n", shown.c_str(), fault.c_str(),
                              shown.c_str(), ContentsStorage::kDamagedSuffix, outcome);
    } else {
        m_FlgSaveHeld = true;
        halde::DebugLogPrintf("> GameProgress: %s is damaged (%s) and could not be kept; %s, and it is not saved "
                              "over\n",
                              shown.c_str(), fault.c_str(), outcome);
    }
}

void GameProgress::Save()
{
    if (m_FlgSaveHeld) return;
    m_FlgDamageReported = false;
    // The running time is added to the saved total before the clock restarts; the other way round
    // the time since the last restart would be lost.
    m_SavedPlayTime = GetPlayTime();
    RestartPlayTimeClock();
    ClampRankings();
    KeyValueMap map;
    ProgressFile::WriteKeys(*this, map);
    const auto progressCount = static_cast<std::uint32_t>(map.GetSize());
    halde::DebugLogPrintf("SaveData: Save ProgressBase count=%u, size = %u/%uB\n", progressCount,
                          progressCount * std::uint32_t{KeyValueMap::kRecordSize}, ProgressFile::kByteBudget);
    m_SaveBuffer.assign(kFileSize, 0);
    // Adds the replay index to the same map, so it must follow WriteKeys and the progress count
    // logged above, which covers the progress keys alone.
    ReplayFile::GetInstance().SaveIndex(map);
    // The extra 1 stands for the end record that the writer appends.
    const auto fileCount = static_cast<std::uint32_t>(map.GetSize()) + 1;
    halde::DebugLogPrintf("SaveData: Save ProgressFile count=%u, size = %u/%uB\n", fileCount,
                          fileCount * std::uint32_t{KeyValueMap::kRecordSize}, kFileSize);
    KeyValueMap::SaveRecords(map, m_SaveBuffer);
    // The writer appends its end record past the records; the file stores
    // exactly kFileSize bytes, so a reader stops at their end instead.
    constexpr std::size_t kWholeRecords = kFileSize / KeyValueMap::kRecordSize;
    // With 10 records, everything from byte 10 * kRecordSize on is zeroed, the end record
    // included. The limit to whole records keeps the start of the fill inside the buffer when the
    // map holds more than fit.
    const std::size_t used = std::min(map.GetSize(), kWholeRecords) * KeyValueMap::kRecordSize;
    m_SaveBuffer.resize(kFileSize);
    std::fill(m_SaveBuffer.begin() + static_cast<std::ptrdiff_t>(used), m_SaveBuffer.end(), 0);
    SaveToStorage(m_SaveBuffer.data(), kFileSize, kFileName, "");
}

// Leaves m_LoadBuffer empty in every case. Buffers given up during a request are parked in
// m_RetiredBuffers and freed by the first later call that finds the storage idle; freeing them at
// once could let a pending read write into released memory.
void GameProgress::RetireLoadBuffer()
{
    // The storage serves one request at a time: once it is idle no read
    // writes into any buffer of ours.
    if (!m_Storage->IsBusy()) m_RetiredBuffers.clear();
    if (!m_LoadBuffer) return;
    if (m_Storage->IsBusy()) {
        m_RetiredBuffers.push_back(std::move(m_LoadBuffer));
    } else {
        m_LoadBuffer.reset();
    }
}

} // namespace application
