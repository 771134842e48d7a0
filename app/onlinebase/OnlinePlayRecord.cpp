/*
 * Books finished online games into the play record and converts the record to and from its
 * 104-byte form. A ranked game goes through history and counters, then rank points, rank class and
 * points; a player match uses its own counters and shares only the points and team steps. The rank
 * gain depends on the class held before the game, and the class walk on the rank points just
 * booked, so those two steps must keep their order.
 */
#include "app/onlinebase/OnlinePlayRecord.h"
#include "app/onlinebase/OnlineWireBytes.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace application {

namespace {

// Rank point gain by the distance between the two rank classes.
constexpr std::array<std::int64_t, 8> kRankGain = {250, 200, 150, 100, 75, 50, 25, 10};
// Classes 0 to 3 gain a flat 300 for a win, and classes 0 to 6 gain 50 even for a loss, whatever
// the opponent's class.
constexpr std::int64_t kLowClassWinGain = 300;
constexpr std::int64_t kLowClassLossGain = 50;
constexpr std::uint32_t kLowClassWinLimit = 3;
constexpr std::uint32_t kLowClassLossLimit = 6;

// The rank points within which a player stays in each class: at or above
// the lower bound and below the upper bound; the top class has no upper
// bound.
struct RankClassRange {
    std::uint32_t m_Lower;
    std::uint32_t m_Upper;
};
// From class 6 up, neighbouring ranges overlap so that a player near a border does not change
// class with every game: class 7 is entered at 10,000 points and left only below 9,001. Classes 0
// to 6 have the lower bound 0, so a player never drops out of them.
constexpr std::array<RankClassRange, OnlinePlayRecord::kMaxRankClass + 1> kRankClasses = {{
    {0, 500},           {0, 1'000},         {0, 2'000},         {0, 3'000},         {0, 5'000},
    {0, 7'000},         {0, 10'000},        {9'001, 13'000},    {12'001, 16'000},   {15'001, 19'000},
    {18'001, 22'000},   {21'001, 26'000},   {25'001, 30'000},   {29'001, 34'000},   {33'001, 38'000},
    {37'001, 43'000},   {42'001, 48'000},   {47'001, 53'000},   {52'001, 58'000},   {57'001, 64'000},
    {63'001, 70'000},   {69'001, 76'000},   {75'001, 82'000},   {81'001, 90'000},   {89'001, 120'000},
    {119'001, 150'000}, {149'001, std::numeric_limits<std::uint32_t>::max()},
}};

// Stops at the limit instead of wrapping; a counter already above it is left as it is.
void Count(std::uint32_t& counter) noexcept
{
    if (counter < OnlinePlayRecord::kMaxCounter) ++counter;
}

// The upper limit is the largest 32-bit value, so the cast loses nothing. A deduction larger than
// the points held ends at 0.
std::uint32_t ClampPoints32(std::int64_t value) noexcept
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, OnlinePlayRecord::kMaxPoint));
}

// The sign of the distance is dropped, so three classes above and three below both give 100.
// Distances of 7 and more share the last entry, which also keeps the index inside the table.
std::int64_t GainAtDistance(std::int64_t distance) noexcept
{
    return kRankGain[static_cast<std::size_t>(std::min<std::int64_t>(std::abs(distance), 7))];
}

// Offsets of the fields in the record's form.
namespace offset {
constexpr std::size_t kPoints = 0;
constexpr std::size_t kRankPoints = 8;
constexpr std::size_t kRankClass = 12;
constexpr std::size_t kBestCharacterPoints = 16;
constexpr std::size_t kBestCharacterId = 20;
constexpr std::size_t kMonthlyRankWins = 24;
constexpr std::size_t kRankWins = 28;
constexpr std::size_t kRankLosses = 32;
constexpr std::size_t kRankLongestStreak = 36;
constexpr std::size_t kRankCurrentStreak = 40;
constexpr std::size_t kRankStartCount = 44;
constexpr std::size_t kRankEndCount = 48;
constexpr std::size_t kRankHistory = 52;
constexpr std::size_t kRankMomentum = 56;
constexpr std::size_t kPlayWins = 60;
constexpr std::size_t kPlayLosses = 64;
constexpr std::size_t kPlayEndCount = 68;
constexpr std::size_t kTeamCharacters = 72;
constexpr std::size_t kTeamMark = 75;
constexpr std::size_t kLastPointGain = 80;
constexpr std::size_t kLastRankPointGain = 88;
constexpr std::size_t kLastRankChange = 96;
constexpr std::size_t kLevelChanged = 100;
constexpr std::size_t kTailReserved = 101;
} // namespace offset
// Ties the end of the layout to the record size: 101 + 3 = 104. Most offsets in between are not
// checked, so a field that moves or changes width needs its neighbours adjusted by hand.
static_assert(offset::kTailReserved + 3 == OnlinePlayRecord::kSize);
static_assert(offset::kTeamCharacters + OnlineGameResult::kTeamSize == offset::kTeamMark);

using online_wire::ReadAt;
using online_wire::WriteAt;

} // namespace

void OnlinePlayRecord::Init(const TeamCharacters& team) noexcept
{
    *this = OnlinePlayRecord{};
    // The reset leaves zeros in the team, and 0 is a character ID, so the places must be written
    // here for empty ones to hold 255.
    SetTeamCharacters(team);
    m_TeamMark = kTeamMark;
}

void OnlinePlayRecord::SetTeamCharacters(const TeamCharacters& team) noexcept
{
    for (std::size_t i = 0; i < team.size(); ++i) {
        // The check has to come before the cast, as narrowing alone would turn an ID of 256 into
        // 0.
        m_TeamCharacters[i] = OnlineGameResult::IsCharacter(team[i]) ? static_cast<std::uint8_t>(team[i]) : kNoCharacter;
    }
}

float OnlinePlayRecord::GetBattleCompleteRate() const noexcept
{
    // The added 10 softens the rate for players with few games: a fresh record gives 10 / 10 = 1,
    // and five games started but none finished give 10 / 15, about 0.67.
    const float rate = (static_cast<float>(m_RankEndCount) + 10.0f) / (static_cast<float>(m_RankStartCount) + 10.0f);
    // Matters when more games are counted as finished than as started, which would give a rate
    // above 1.
    return std::clamp(rate, 0.0f, 1.0f);
}

void OnlinePlayRecord::UpdatePoints(const OnlineGameResult& result) noexcept
{
    std::int64_t sum = 0;
    if (result.m_Result != OnlineGameResult::kResultDraw) {
        for (const auto& [character, point] : result.m_Points) {
            // Each character's points are limited before they are added, so a negative entry
            // cannot reduce what the others earned.
            if (OnlineGameResult::IsCharacter(character)) sum += std::clamp<std::int64_t>(point.m_Point, 0, kMaxPoint);
        }
    }
    // Dividing the total, not each character's share, drops the remainder only once: 12,345
    // becomes 1,234.
    if (result.m_Result == OnlineGameResult::kResultLoss) sum /= 10;
    const int oldLevel = GetLevel();
    // Limits the value while it is still unsigned; a huge one read from a form would turn negative
    // in the signed sum below.
    m_Points = std::min<std::uint64_t>(m_Points, kMaxPoint);
    m_Points = ClampPoints32(static_cast<std::int64_t>(m_Points) + sum);
    // Keeps the game's full gain even when the total stopped at the limit.
    m_LastPointGain = sum;
    // Going from 9,500 to 10,100 points crosses the first threshold, so the level moves from 0 to
    // 1 and the byte is set.
    m_FlgLevelChanged = GetLevel() != oldLevel ? 1 : 0;
}

void OnlinePlayRecord::UpdateRank(std::int32_t result, std::uint32_t opponentClass) noexcept
{
    // Both classes are limited to 26 first, so the distance is taken between classes that exist.
    const auto own = static_cast<std::int64_t>(std::min(m_RankClass, kMaxRankClass));
    const auto opponent = static_cast<std::int64_t>(std::min(opponentClass, kMaxRankClass));
    std::int64_t gain = 0;
    if (result == OnlineGameResult::kResultWin) {
        if (own <= kLowClassWinLimit) {
            gain = kLowClassWinGain;
        } else {
            // Above class 3, beating a higher class gives the full 250 however far above it is,
            // while beating a lower one gives less with distance: class 10 against class 7 gains
            // 100.
            gain = opponent > own ? kRankGain[0] : GainAtDistance(opponent - own);
        }
    } else if (result == OnlineGameResult::kResultLoss) {
        // From class 7 a loss costs 80 percent of the table value: class 10 losing to class 7
        // gives -(100 * 80 / 100) = -80. A draw reaches neither branch and keeps the gain at 0.
        gain = own <= kLowClassLossLimit ? kLowClassLossGain : -(GainAtDistance(own - opponent) * 80 / 100);
    }
    // Stored before the limit is applied, so it can be a larger loss than the rank points really
    // dropped by.
    m_LastRankPointGain = gain;
    m_RankPoints = ClampPoints32(std::int64_t{m_RankPoints} + gain);
}

void OnlinePlayRecord::WalkRankClass() noexcept
{
    const std::uint32_t before = std::min(m_RankClass, kMaxRankClass);
    // The walk can cross several classes at once. At most one of the two loops moves: each lower
    // bound lies below the previous class's upper bound, so a player who just dropped is not
    // raised again. The bounds on the index keep both loops inside the table.
    std::uint32_t rankClass = before;
    while (rankClass > 0 && m_RankPoints < kRankClasses[rankClass].m_Lower) --rankClass;
    while (rankClass < kMaxRankClass && m_RankPoints >= kRankClasses[rankClass].m_Upper) ++rankClass;
    m_RankClass = rankClass;
    m_LastRankChange = rankClass > before ? kRankChangeUp : (rankClass < before ? kRankChangeDown : kRankChangeNone);
}

void OnlinePlayRecord::UpdateRankedMatch(const OnlineGameResult& result, std::uint32_t opponentClass,
                                         const TeamCharacters& team) noexcept
{
    if (result.m_Result == OnlineGameResult::kResultNone) return;
    // A win followed by a loss gives (1 << 2) | 2 = 6. The 32 bits hold 16 games, and the oldest
    // is shifted out by the next one.
    m_RankHistory = (m_RankHistory << 2) | (static_cast<std::uint32_t>(result.m_Result) & 3u);
    Count(m_RankEndCount);
    if (result.m_Result == OnlineGameResult::kResultWin) {
        Count(m_RankCurrentStreak);
        // Must follow the count above, or a new longest streak would be recorded one game short.
        m_RankLongestStreak = std::max(m_RankLongestStreak, m_RankCurrentStreak);
        Count(m_RankWins);
        Count(m_MonthlyRankWins);
        // A win during a negative run only brings the momentum back to 0; the next one starts
        // counting up, to 5 at most.
        m_RankMomentum = m_RankMomentum < 0 ? 0 : std::min(m_RankMomentum + 1, kMaxMomentum);
    } else if (result.m_Result == OnlineGameResult::kResultLoss) {
        m_RankCurrentStreak = 0;
        Count(m_RankLosses);
        // The first loss of a positive run ends at 0, whether from 5 or from 1; further losses
        // count down to -5.
        m_RankMomentum = m_RankMomentum >= 2 ? 0 : std::max(m_RankMomentum - 1, -kMaxMomentum);
    }
    UpdateRank(result.m_Result, opponentClass);
    WalkRankClass();
    UpdatePoints(result);
    SetTeamCharacters(team);
}

void OnlinePlayRecord::UpdatePlayerMatch(const OnlineGameResult& result, const TeamCharacters& team) noexcept
{
    // Counted for every result, so a draw raises this counter alone.
    Count(m_PlayEndCount);
    if (result.m_Result == OnlineGameResult::kResultWin) Count(m_PlayWins);
    if (result.m_Result == OnlineGameResult::kResultLoss) Count(m_PlayLosses);
    UpdatePoints(result);
    SetTeamCharacters(team);
}

bool OnlinePlayRecord::Read(std::span<const std::uint8_t> bytes, OnlinePlayRecord& record) noexcept
{
    if (bytes.size() != kSize) return false;
    // Fields are read into a local record so that a refusal further down leaves the caller's
    // record untouched.
    OnlinePlayRecord read;
    read.m_Points = ReadAt<std::uint64_t>(bytes, offset::kPoints);
    read.m_RankPoints = ReadAt<std::uint32_t>(bytes, offset::kRankPoints);
    read.m_RankClass = ReadAt<std::uint32_t>(bytes, offset::kRankClass);
    read.m_BestCharacterPoints = ReadAt<std::uint32_t>(bytes, offset::kBestCharacterPoints);
    read.m_BestCharacterId = ReadAt<std::uint32_t>(bytes, offset::kBestCharacterId);
    read.m_MonthlyRankWins = ReadAt<std::uint32_t>(bytes, offset::kMonthlyRankWins);
    read.m_RankWins = ReadAt<std::uint32_t>(bytes, offset::kRankWins);
    read.m_RankLosses = ReadAt<std::uint32_t>(bytes, offset::kRankLosses);
    read.m_RankLongestStreak = ReadAt<std::uint32_t>(bytes, offset::kRankLongestStreak);
    read.m_RankCurrentStreak = ReadAt<std::uint32_t>(bytes, offset::kRankCurrentStreak);
    read.m_RankStartCount = ReadAt<std::uint32_t>(bytes, offset::kRankStartCount);
    read.m_RankEndCount = ReadAt<std::uint32_t>(bytes, offset::kRankEndCount);
    read.m_RankHistory = ReadAt<std::uint32_t>(bytes, offset::kRankHistory);
    read.m_RankMomentum = ReadAt<std::int32_t>(bytes, offset::kRankMomentum);
    read.m_PlayWins = ReadAt<std::uint32_t>(bytes, offset::kPlayWins);
    read.m_PlayLosses = ReadAt<std::uint32_t>(bytes, offset::kPlayLosses);
    read.m_PlayEndCount = ReadAt<std::uint32_t>(bytes, offset::kPlayEndCount);
    for (std::size_t i = 0; i < read.m_TeamCharacters.size(); ++i) read.m_TeamCharacters[i] = bytes[offset::kTeamCharacters + i];
    read.m_TeamMark = bytes[offset::kTeamMark];
    read.m_LastPointGain = ReadAt<std::int64_t>(bytes, offset::kLastPointGain);
    read.m_LastRankPointGain = ReadAt<std::int64_t>(bytes, offset::kLastRankPointGain);
    read.m_LastRankChange = ReadAt<std::uint32_t>(bytes, offset::kLastRankChange);
    read.m_FlgLevelChanged = bytes[offset::kLevelChanged];
    if (read.m_RankClass > kMaxRankClass) return false;
    record = read;
    return true;
}

void OnlinePlayRecord::Write(std::span<std::uint8_t, kSize> bytes) const noexcept
{
    // Clears the reserved bytes 76 to 79 and 101 to 103, which no field below writes, so equal
    // records give equal bytes.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    WriteAt(bytes, offset::kPoints, m_Points);
    WriteAt(bytes, offset::kRankPoints, m_RankPoints);
    WriteAt(bytes, offset::kRankClass, m_RankClass);
    WriteAt(bytes, offset::kBestCharacterPoints, m_BestCharacterPoints);
    WriteAt(bytes, offset::kBestCharacterId, m_BestCharacterId);
    WriteAt(bytes, offset::kMonthlyRankWins, m_MonthlyRankWins);
    WriteAt(bytes, offset::kRankWins, m_RankWins);
    WriteAt(bytes, offset::kRankLosses, m_RankLosses);
    WriteAt(bytes, offset::kRankLongestStreak, m_RankLongestStreak);
    WriteAt(bytes, offset::kRankCurrentStreak, m_RankCurrentStreak);
    WriteAt(bytes, offset::kRankStartCount, m_RankStartCount);
    WriteAt(bytes, offset::kRankEndCount, m_RankEndCount);
    WriteAt(bytes, offset::kRankHistory, m_RankHistory);
    WriteAt(bytes, offset::kRankMomentum, m_RankMomentum);
    WriteAt(bytes, offset::kPlayWins, m_PlayWins);
    WriteAt(bytes, offset::kPlayLosses, m_PlayLosses);
    WriteAt(bytes, offset::kPlayEndCount, m_PlayEndCount);
    for (std::size_t i = 0; i < m_TeamCharacters.size(); ++i) bytes[offset::kTeamCharacters + i] = m_TeamCharacters[i];
    bytes[offset::kTeamMark] = m_TeamMark;
    WriteAt(bytes, offset::kLastPointGain, m_LastPointGain);
    WriteAt(bytes, offset::kLastRankPointGain, m_LastRankPointGain);
    WriteAt(bytes, offset::kLastRankChange, m_LastRankChange);
    bytes[offset::kLevelChanged] = m_FlgLevelChanged;
}

OnlinePlayRecord::Bytes OnlinePlayRecord::Write() const noexcept
{
    Bytes bytes{};
    // The array converts to the fixed-size span, so this calls the overload above and not itself.
    Write(bytes);
    return bytes;
}

} // namespace application
