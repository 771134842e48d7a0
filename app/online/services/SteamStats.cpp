/*
 * Moves the player's statistics between the statistics service and the progress record.
 * RequestStats asks for them; OnUserStatsReceived copies the answered values into a mailbox on the
 * pump thread, and ApplyArrived takes them out on the game thread and spreads them over the online
 * record, the statistics block and the characters. Two atomic flags tell callers whether a request
 * is under way and whether values have been applied. In the other direction StoreAll writes the
 * account's play record and the characters' records back to the service.
 */
#include "app/online/services/SteamStats.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/core/Renderer.h"
#include "app/online/services/UserStatisticKeys.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/progress/GameProgress.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"

namespace application {

namespace {

namespace client = middleware::client;
namespace keys = user_statistic_keys;

// The fixed statistics an arrival reads, besides the quit counts per weekday
// and the characters' ones.
constexpr std::array<const char*, 16> kReadKeys = {
    keys::kMatchHistory,         keys::kQuitCount,          keys::kLastQuitCheck,        keys::kPlayerSkill,
    keys::kPlayerLevel,          keys::kPlayerRank,         keys::kPlayerRankPoints,     keys::kRankedWins,
    keys::kRankedLosses,         keys::kPlayerWins,         keys::kPlayerLosses,         keys::kPlayerMatchesFinished,
    keys::kRankedMatchesStarted, keys::kRankedMatchesFinished, keys::kConsecutiveWins, keys::kCurrentConsecutiveWins,
};

// The value an arrival holds for a key; 0 when the service had none.
std::int32_t ValueOf(const std::map<std::string, std::int32_t>& values, const std::string& key)
{
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second;
}

// Statistics read as 0 leave the progress field as it was.
template <class Field>
void SetIfNonZero(Field& field, std::int32_t value)
{
    if (value != 0) field = static_cast<Field>(value);
}

// 0 = Sunday; 1970-01-01 was a Thursday.
int WeekdayOfUnixTime(std::int64_t seconds) noexcept
{
    // Day 0 gives 4, Thursday, and day 3 gives 7 % 7 = 0, Sunday. Adding 7 before the second
    // modulo keeps the result in 0..6 for negative days.
    const std::int64_t days = seconds / SteamStats::kSecondsPerDay;
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

// Keeps the low 32 bits and does not clamp: 0x100000005 becomes 5.
std::int32_t LowWord(std::uint64_t value) noexcept { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }
std::int32_t LowWord(std::int64_t value) noexcept { return LowWord(static_cast<std::uint64_t>(value)); }

} // namespace

namespace {

SteamStats* g_StatsOverride = nullptr;

} // namespace

// Overrides nest, each restoring the one it replaced, so they must end in the reverse order of
// their start. The pointer has no lock; switch it while no other thread calls GetInstance.
ScopedSteamStats::ScopedSteamStats(SteamStats& stats) : m_Previous(g_StatsOverride) { g_StatsOverride = &stats; }

ScopedSteamStats::~ScopedSteamStats() { g_StatsOverride = m_Previous; }

SteamStats& SteamStats::GetInstance()
{
    if (g_StatsOverride != nullptr) return *g_StatsOverride;
    static SteamStats* const instance = [] {
        // The Renderer and the client are built first so that they outlive
        // this object, whose destruction leaves the hook list and the pump.
        Renderer& renderer = Renderer::GetInstance();
        static SteamStats object(client::Client::GetInstance(), GameProgress::GetInstance());
        // Joining happens here and not in the constructor, so an instance made elsewhere applies
        // its arrivals only if it is joined as well or ApplyArrived is called on it.
        object.JoinRendererList(renderer, kApplyHook);
        return &object;
    }();
    return *instance;
}

SteamStats::SteamStats(client::Client& client, GameProgress& progress) : m_Client(client), m_Progress(progress)
{
    // The callbacks are the last members of the class and so are destroyed first, before the
    // mailbox and mutex that the arrival handler uses.
    m_ReceivedCallback = std::make_unique<client::ClientCallback<client::UserStatsReceived_t>>(
        m_Client.Callbacks(), [this](const client::UserStatsReceived_t& received) { OnUserStatsReceived(received); });
    // A store needs no answer here.
    m_StoredCallback = std::make_unique<client::ClientCallback<client::UserStatsStored_t>>(
        m_Client.Callbacks(), [](const client::UserStatsStored_t&) {});
}

// Defined here because the header only forward-declares ClientCallback, and unique_ptr needs the
// complete type to delete it.
SteamStats::~SteamStats() = default;

void SteamStats::RequestStats()
{
    // Set before the call: set afterwards, it could overwrite the clearing by an answer that was
    // already applied, and the request would look pending with nothing left to end it.
    m_FlgRequestPending.store(true, std::memory_order_release);
    if (!m_Client.UserStats().RequestCurrentStats()) m_FlgRequestPending.store(false, std::memory_order_release);
}

void SteamStats::OnUserStatsReceived(const client::UserStatsReceived_t& received)
{
    // An arrival that reads nothing is posted too, because ApplyArrived is what clears the pending
    // mark of a request that went out.
    Arrival arrival;
    if (received.m_eResult == client::kResultOk && m_Client.User().BLoggedOn()) {
        arrival.m_FlgRead = true;
        const client::ClientUserStats& stats = m_Client.UserStats();
        const auto read = [&](const std::string& key) {
            std::int32_t value = 0;
            if (stats.GetStat(key, &value)) arrival.m_Values[key] = value;
        };
        for (const char* key : kReadKeys) read(key);
        for (int weekday = 0; weekday < 7; ++weekday) read(keys::QuitCountOfWeekday(weekday));
        for (int character = 0; character < keys::kCharacterKeyCount; ++character) {
            if (!keys::HasCharacterKeys(character)) continue;
            read(keys::CharacterUsed(character));
            read(keys::CharacterSkill(character));
        }
    }
    const std::lock_guard lock(m_MailboxMutex);
    // The mailbox holds one arrival; a newer one replaces one that no frame has applied yet.
    m_Mailbox = std::move(arrival);
}

void SteamStats::OnRendererEvent(int code)
{
    if (code == kApplyHook) ApplyArrived();
}

void SteamStats::ApplyArrived()
{
    std::optional<Arrival> arrival;
    {
        const std::lock_guard lock(m_MailboxMutex);
        // Taking the arrival out under the lock lets the pump thread post the next one while this
        // one is applied.
        arrival.swap(m_Mailbox);
    }
    if (!arrival) return;
    if (arrival->m_FlgRead) {
        Apply(*arrival);
        // Received rises before pending falls, so CheckReceived never finds both down after a good
        // arrival and asks again. An arrival without values leaves the received flag as it was.
        m_FlgReceived.store(true, std::memory_order_release);
    }
    m_FlgRequestPending.store(false, std::memory_order_release);
}

void SteamStats::Apply(const Arrival& arrival)
{
    GameProgress::OnlineRecord& record = m_Progress.MutableOnlineRecord();
    // Slot 0 is the quit count, slots 1 to 7 are the counts for Sunday to Saturday, and slot 8 is
    // the time of the last quit check.
    auto& block = m_Progress.StatisticsBlock();
    SetIfNonZero(record.m_RankHistory, ValueOf(arrival.m_Values, keys::kMatchHistory));
    SetIfNonZero(block[0], ValueOf(arrival.m_Values, keys::kQuitCount));
    // Must come before ApplyQuitCounts, which reads the check time back from this slot. If the
    // service had none, the time already in the block is used.
    SetIfNonZero(block[8], ValueOf(arrival.m_Values, keys::kLastQuitCheck));
    ApplyQuitCounts(arrival);
    ApplyPlayRecord(arrival);
    ApplyCharacters(arrival);
}

void SteamStats::ApplyQuitCounts(const Arrival& arrival)
{
    auto& block = m_Progress.StatisticsBlock();
    const std::int64_t lastCheck = block[8];
    if (lastCheck <= 0) return;
    // A check time ahead of the server's clock gives a negative value, and then all seven weekdays
    // pass the window test.
    const std::int64_t elapsed = std::int64_t{m_Client.Utils().GetServerRealTime()} - lastCheck;
    const int weekdayOfCheck = WeekdayOfUnixTime(lastCheck);
    // Only the weekdays of the last seven days still count.
    for (int day = 0; day < 7; ++day) {
        // With 216000 seconds (2.5 days) elapsed, day 4 gives 561600 and is within the window of
        // 604800, while day 5 gives 648000 and is skipped. A skipped weekday's slot is not
        // written.
        if (day * kSecondsPerDay + elapsed > kQuitCountWindow) continue;
        // Counts back from the weekday of the check: Monday (1) less 3 days is -2, which wraps to
        // 5, Friday, in slot 6.
        const int weekday = ((weekdayOfCheck - day) % 7 + 7) % 7;
        SetIfNonZero(block[static_cast<std::size_t>(1 + weekday)],
                     ValueOf(arrival.m_Values, keys::QuitCountOfWeekday(weekday)));
    }
}

void SteamStats::ApplyPlayRecord(const Arrival& arrival)
{
    GameProgress::OnlineRecord& record = m_Progress.MutableOnlineRecord();
    const auto value = [&](const char* key) { return ValueOf(arrival.m_Values, key); };
    SetIfNonZero(record.m_Points, value(keys::kPlayerSkill));
    SetIfNonZero(record.m_Level, value(keys::kPlayerLevel));
    SetIfNonZero(record.m_RankWord, value(keys::kPlayerRank));
    // Assigned even when 0, unlike the fields around it, so a missing statistic also sets the
    // points to 0.
    record.m_RankPoints = value(keys::kPlayerRankPoints);
    SetIfNonZero(record.m_RankWins, value(keys::kRankedWins));
    SetIfNonZero(record.m_RankLosses, value(keys::kRankedLosses));
    SetIfNonZero(record.m_PlayWins, value(keys::kPlayerWins));
    SetIfNonZero(record.m_PlayLosses, value(keys::kPlayerLosses));
    SetIfNonZero(record.m_PlayEndCount, value(keys::kPlayerMatchesFinished));
    SetIfNonZero(record.m_RankStartCount, value(keys::kRankedMatchesStarted));
    SetIfNonZero(record.m_RankEndCount, value(keys::kRankedMatchesFinished));
    SetIfNonZero(record.m_RankLongestStreak, value(keys::kConsecutiveWins));
    SetIfNonZero(record.m_RankCurrentStreak, value(keys::kCurrentConsecutiveWins));
}

void SteamStats::ApplyCharacters(const Arrival& arrival)
{
    int bestCharacter = 0;
    std::int32_t bestPoints = 0;
    for (int character = 0; character < keys::kCharacterKeyCount; ++character) {
        if (!keys::HasCharacterKeys(character)) continue;
        const std::int32_t used = ValueOf(arrival.m_Values, keys::CharacterUsed(character));
        // The result is dereferenced unchecked, so FindOnlineCount must know every character that
        // HasCharacterKeys accepts.
        SetIfNonZero(*m_Progress.FindOnlineCount(character, 0), std::min(used, kMaxUseCount));
        const std::int32_t points = ValueOf(arrival.m_Values, keys::CharacterSkill(character));
        if (points != 0) m_Progress.SetCharacterOnlinePoints(character, points);
        // The strict comparison lets the lower character index win a tie. Only values from this
        // arrival compete, not points already in the progress record.
        if (points > bestPoints) {
            bestCharacter = character;
            bestPoints = points;
        }
    }
    GameProgress::OnlineRecord& record = m_Progress.MutableOnlineRecord();
    // Written without a zero check: if no character has points above 0, the top character becomes
    // 0 with 0 points.
    record.m_TopCharacterId = bestCharacter;
    record.m_TopCharacterLevel = GameProgress::OnlineLevelOfPoints(bestPoints);
    record.m_TopCharacterPoints = bestPoints;
}

void SteamStats::StoreAll(const OnlineAccountData* data)
{
    if (data == nullptr) return;
    client::ClientUserStats& stats = m_Client.UserStats();
    const OnlinePlayRecord& record = data->m_PlayRecord;
    const auto set = [&](const std::string& key, std::int32_t value) { stats.SetStat(key, value); };
    set(keys::kMatchHistory, PackMatchHistory(record));
    set(keys::kQuitCount, data->m_QuitCount);
    set(keys::kPlayerSkill, LowWord(record.m_Points));
    set(keys::kPlayerLevel, record.GetLevel());
    set(keys::kPlayerRank, static_cast<std::int32_t>(record.m_RankClass));
    set(keys::kPlayerRankPoints, static_cast<std::int32_t>(record.m_RankPoints));
    set(keys::kRankedWins, static_cast<std::int32_t>(record.m_RankWins));
    set(keys::kRankedLosses, static_cast<std::int32_t>(record.m_RankLosses));
    set(keys::kPlayerWins, static_cast<std::int32_t>(record.m_PlayWins));
    set(keys::kPlayerLosses, static_cast<std::int32_t>(record.m_PlayLosses));
    set(keys::kPlayerMatchesFinished, static_cast<std::int32_t>(record.m_PlayEndCount));
    set(keys::kRankedMatchesStarted, static_cast<std::int32_t>(record.m_RankStartCount));
    set(keys::kRankedMatchesFinished, static_cast<std::int32_t>(record.m_RankEndCount));
    set(keys::kConsecutiveWins, static_cast<std::int32_t>(record.m_RankLongestStreak));
    set(keys::kCurrentConsecutiveWins, static_cast<std::int32_t>(record.m_RankCurrentStreak));
    // Skips the same characters as the read in OnUserStatsReceived, so both directions use one set
    // of keys.
    for (int character = 0; character < keys::kCharacterKeyCount; ++character) {
        if (!keys::HasCharacterKeys(character)) continue;
        set(keys::CharacterUsed(character), *m_Progress.FindOnlineCount(character, 0));
        set(keys::CharacterSkill(character), LowWord(m_Progress.FindCharacterOnline(character)->m_Points));
    }
    stats.StoreStats();
}

bool SteamStats::CheckReceived(bool request)
{
    if (IsReceived()) return true;
    // A pending request holds back a new one only while the user is logged on. Otherwise
    // RequestStats runs again, and clears the pending mark if the request cannot be sent. The
    // answer stays false even when a request has just gone out, so callers ask again later.
    if (request && !(IsRequestPending() && m_Client.User().BLoggedOn())) RequestStats();
    return false;
}

void SteamStats::StoreRankedGameCounts(const OnlinePlayRecord& record)
{
    // Touches only these two keys; the rest of the play record waits for StoreAll.
    client::ClientUserStats& stats = m_Client.UserStats();
    stats.SetStat(keys::kRankedMatchesStarted, static_cast<std::int32_t>(record.m_RankStartCount));
    stats.SetStat(keys::kRankedMatchesFinished, static_cast<std::int32_t>(record.m_RankEndCount));
    stats.StoreStats();
}

std::int32_t SteamStats::PackMatchHistory(const OnlinePlayRecord& record) noexcept
{
    // Four bits of two's complement hold -8 to 7, enough for the momentum. A momentum of -2
    // becomes 0xE, so a history of 0x123 packs to 0xE0000123, and UnpackMomentum turns that back
    // into -2. The history's own top four bits are lost.
    const auto momentum = static_cast<std::uint32_t>(record.m_RankMomentum) & 0xFu;
    return static_cast<std::int32_t>((record.m_RankHistory & 0x0FFF'FFFFu) | (momentum << 28));
}

std::int32_t SteamStats::UnpackMomentum(std::int32_t history) noexcept
{
    // The top four bits, sign-extended.
    const std::int32_t momentum = history >> 28;
    // The four bits can hold values outside the momentum's range, such as 7 or -8, so they are
    // brought back to the nearest limit.
    return std::clamp(momentum, -OnlinePlayRecord::kMaxMomentum, OnlinePlayRecord::kMaxMomentum);
}

} // namespace application
