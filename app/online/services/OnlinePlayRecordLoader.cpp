/*
 * Builds the account's online play data from the progress record, narrowing its stored numbers to
 * the ranges that m_Data allows. Load runs the steps in a fixed order: withdraw the earlier
 * monthly request, reset the data, copy counters, points and characters, then work out the best
 * character. The monthly wins do not come from progress: m_Entries is given the address of a field
 * inside m_Data and fills it later, so that address must be withdrawn before the data are reset or
 * destroyed.
 */
#include "app/online/services/OnlinePlayRecordLoader.h"

#include <algorithm>

#include "app/online/services/SteamGetPlayerEntry.h"
#include "app/online/services/SteamStats.h"
#include "app/online/services/UserStatisticKeys.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

// Negative values become 0 and large ones stop at the cap: -5 gives 0 and 150,000,000 gives
// 99,999,999. The result also fits a signed 32-bit field, which LoadQuitCounts relies on.
std::uint32_t Count(std::int64_t value) noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, OnlinePlayRecordLoader::kMaxCount));
}

// Clamps before narrowing, because a bare cast would wrap: 4,294,967,301 would turn into 5.
std::uint32_t Word(std::int64_t value) noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, OnlinePlayRecord::kMaxPoint));
}

} // namespace

OnlinePlayRecordLoader::OnlinePlayRecordLoader() : OnlinePlayRecordLoader(SteamGetPlayerEntry::GetInstance()) {}

OnlinePlayRecordLoader::OnlinePlayRecordLoader(SteamGetPlayerEntry& entries) : m_Entries(&entries) {}

OnlinePlayRecordLoader::~OnlinePlayRecordLoader()
{
    m_Entries->ForgetDestination(&m_Data.m_PlayRecord.m_MonthlyRankWins);
}

bool OnlinePlayRecordLoader::Load(const OwnerSetting& settings, GameProgress& progress, std::uint64_t monthlyBoard)
{
    // Without this, an answer to an earlier Load could land in the data that Init resets next.
    m_Entries->ForgetDestination(&m_Data.m_PlayRecord.m_MonthlyRankWins);
    m_Data.Init(settings.GetOnlineTeamCharacters());
    LoadQuitCounts(progress);
    LoadPlayRecord(progress);
    m_Entries->Request(monthlyBoard, &m_Data.m_PlayRecord.m_MonthlyRankWins);
    LoadCharacters(progress);
    m_Data.UpdateBestCharacter();
    return true;
}

void OnlinePlayRecordLoader::LoadQuitCounts(GameProgress& progress)
{
    // Slot 0 holds the total and the weekdays follow from slot 1, so weekday 3 is read from slot
    // 4.
    const auto& block = progress.StatisticsBlock();
    m_Data.m_QuitCount = static_cast<std::int32_t>(Count(block[0]));
    for (int weekday = 0; weekday < OnlineAccountData::kWeekdayCount; ++weekday) {
        m_Data.m_QuitCountByWeekday[static_cast<std::size_t>(weekday)] =
            static_cast<std::int32_t>(Count(block[static_cast<std::size_t>(1 + weekday)]));
    }
    m_Data.m_LastQuitCheck = static_cast<std::uint32_t>(block[8]);
}

void OnlinePlayRecordLoader::LoadPlayRecord(const GameProgress& progress)
{
    const GameProgress::OnlineRecord& from = progress.GetOnlineRecord();
    OnlinePlayRecord& record = m_Data.m_PlayRecord;
    // A rank outside the classes would index the rank tables out of range.
    record.m_RankClass = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(from.m_RankWord, 0, static_cast<std::int32_t>(OnlinePlayRecord::kMaxRankClass)));
    record.m_RankPoints = Word(from.m_RankPoints);
    record.m_Points = Word(from.m_Points);
    record.m_BestCharacterPoints = Word(from.m_TopCharacterPoints);
    record.m_RankWins = Count(from.m_RankWins);
    record.m_RankLosses = Count(from.m_RankLosses);
    record.m_RankLongestStreak = Count(from.m_RankLongestStreak);
    // Needs the longest streak set just above: a stored current streak of 12 with a longest of 9
    // is loaded as 9.
    record.m_RankCurrentStreak = std::min(Count(from.m_RankCurrentStreak), record.m_RankLongestStreak);
    record.m_RankStartCount = Count(from.m_RankStartCount);
    record.m_RankEndCount = Count(from.m_RankEndCount);
    // A packed word rather than a quantity: clamping could change its bits, and the momentum is
    // unpacked from the same word.
    record.m_RankHistory = static_cast<std::uint32_t>(from.m_RankHistory);
    record.m_RankMomentum = SteamStats::UnpackMomentum(from.m_RankHistory);
    record.m_PlayWins = Count(from.m_PlayWins);
    record.m_PlayLosses = Count(from.m_PlayLosses);
    record.m_PlayEndCount = Count(from.m_PlayEndCount);
}

void OnlinePlayRecordLoader::LoadCharacters(const GameProgress& progress)
{
    for (int character = 0; character < user_statistic_keys::kCharacterKeyCount; ++character) {
        // Characters without keys are skipped and keep what Init gave them.
        if (!user_statistic_keys::HasCharacterKeys(character)) continue;
        const GameProgress::CharacterOnlineRecord* from = progress.FindCharacterOnline(character);
        OnlinePlayAvatarPoint& to = m_Data.m_Characters[static_cast<std::size_t>(character)];
        to.m_Point = Word(from->m_Points);
        to.m_ActionCount[0] = Count(from->m_Counts[0]);
    }
}

} // namespace application
