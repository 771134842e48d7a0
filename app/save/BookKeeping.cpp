/*
 * Turns pairs of start and end calls and single events into counters and game log entries. A timer
 * is just its stored start tick, with 0 for stopped, so an end without a start changes nothing.
 * Counts and time totals pass through CountToday, which applies one change to a day slot and a
 * month slot alike. The log timers of each side instead fill that side's current entry, which is
 * copied into the log ring when its play time ends. Play time must therefore be the first log
 * timer started and the last one ended.
 */
#include "app/save/BookKeeping.h"

#include <chrono>

namespace application {

namespace {

// A name's position is its TimeKind value, so the order here must follow the enum.
constexpr std::array<std::string_view, BookKeeping::kTimeKindCount> kTimeKindNames = {
    "play1P",
    "play2P",
    "operating",
    "idle",
    "vsHuman",
    "vsCpu",
    "charaSele",
    "orderSele",
    "battleOpeningHuman",
    "battleOpeningCpu",
    "roundEnd",
    "intrudePossible1PHuman",
    "intrudePossible2PHuman",
    "intrudePossible1PCpu",
    "intrudePossible2PCpu",
    "fromIntrudeToBeginBattle",
};

// Log kinds have a numbering of their own, in LogKind's order: "charaSele" is 1 here but 6 among
// the time kinds, so an index found in one table must not be used for the other.
constexpr std::array<std::string_view, BookKeeping::kLogKindCount> kLogKindNames = {
    "playTime",   "charaSele", "intrudePossibleHuman", "intrudePossibleCpu", "fromIntrudeToBeginBattle",
    "fightTime",  "orderSele", "battleOpeningCpu",     "roundEnd",
};

template <std::size_t Count>
int FindName(const std::array<std::string_view, Count>& names, std::string_view name) noexcept
{
    for (std::size_t index = 0; index < Count; ++index) {
        if (names[index] == name) return static_cast<int>(index);
    }
    return -1;
}

// Steady microseconds, one more so that the first tick is never 0.
std::uint64_t SteadyMicroseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + 1;
}

bool InRange(int value, int count) noexcept { return value >= 0 && value < count; }

// The non-negative remainder of current + offset in a ring of count slots.
std::size_t RingIndex(std::uint32_t current, int offset, int count) noexcept
{
    // The sum is made in signed 64 bits because current is unsigned and a negative offset would
    // wrap. The remainder takes the sign of the sum: current 0 and offset -1 in 28 slots give -1,
    // which the next line turns into slot 27.
    const std::int64_t index = (static_cast<std::int64_t>(current) + offset) % count;
    return static_cast<std::size_t>(index < 0 ? index + count : index);
}

} // namespace

BookKeeping& BookKeeping::GetInstance()
{
    static BookKeeping instance;
    return instance;
}

int BookKeeping::FindTimeKind(std::string_view name) noexcept { return FindName(kTimeKindNames, name); }
int BookKeeping::FindLogKind(std::string_view name) noexcept { return FindName(kLogKindNames, name); }

BookKeeping::BookKeeping() : m_Clock(&SteadyMicroseconds)
{
    Reset();
    ClearLog();
}

// Start ticks already stored are kept, so the clock should change only while no timer runs;
// otherwise EndTime subtracts a tick of one source from a tick of another.
void BookKeeping::SetClock(Clock clock) noexcept { m_Clock = clock ? clock : &SteadyMicroseconds; }

void BookKeeping::Reset() noexcept
{
    // The fresh record also zeroes the header and both current indexes, so version and size have
    // to be filled in afterwards.
    m_Record = Record{};
    m_Record.m_Version = kVersion;
    m_Record.m_Size = kRecordSize;
}

void BookKeeping::ClearLog() noexcept
{
    m_Log = Log{};
    m_Log.m_Version = kLogVersion;
    m_Log.m_Size = kLogSize;
}

// The callable runs twice, once for each ring, so it should do nothing but change the slot it is
// given. Whatever must happen once, such as reading the clock, belongs before the call.
template <typename Count>
void BookKeeping::CountToday(Count count) noexcept
{
    m_Record.m_Days.m_Reserved = 0;
    m_Record.m_Months.m_Reserved = 0;
    count(m_Record.m_Days.m_Slots[RingIndex(m_Record.m_Days.m_Current, 0, kDayCount)]);
    count(m_Record.m_Months.m_Slots[RingIndex(m_Record.m_Months.m_Current, 0, kMonthCount)]);
}

void BookKeeping::StartTime(int kind) noexcept
{
    if (InRange(kind, kTimeKindCount)) m_TimeStart[Index(kind)] = Now();
}

void BookKeeping::EndTime(int kind) noexcept
{
    if (!InRange(kind, kTimeKindCount)) return;
    std::uint64_t& start = m_TimeStart[Index(kind)];
    if (start == 0) return;
    // Measured once, so that the day and the month receive the same amount.
    const std::uint64_t elapsed = Now() - start;
    CountToday([kind, elapsed](BookKeepingSlot& slot) {
        BookKeepingSlot::TimeCell& cell = slot.m_Time[Index(kind)];
        cell.m_Total += elapsed;
        ++cell.m_Count;
    });
    // Without this a second EndTime would count the same stretch again.
    start = 0;
}

void BookKeeping::CancelTime(int kind) noexcept
{
    if (InRange(kind, kTimeKindCount)) m_TimeStart[Index(kind)] = 0;
}

void BookKeeping::StartLogTime(int side, int kind) noexcept
{
    if (!InRange(side, kSideCount) || !InRange(kind, kLogKindCount)) return;
    PlayerLog& log = m_PlayerLogs[Index(side)];
    // The clearing has to come before the start tick is stored, or it would erase that tick too.
    // It also stops log timers of this side that were started earlier.
    if (kind == kLogPlayTime) log = PlayerLog{};
    log.m_Start[Index(kind)] = Now();
}

void BookKeeping::EndLogTime(int side, int kind) noexcept
{
    if (!InRange(side, kSideCount) || !InRange(kind, kLogKindCount)) return;
    PlayerLog& log = m_PlayerLogs[Index(side)];
    std::uint64_t& start = log.m_Start[Index(kind)];
    if (start == 0) return;
    log.m_Current.AddTime(kind, Now() - start);
    start = 0;
    if (kind != kLogPlayTime) return;
    // The entry is copied, so GetCurrentEntry still shows the finished game until the next play
    // time starts. A log timer ended after this point changes only the current entry, not the copy
    // in the ring.
    m_Log.m_Entries[m_Log.m_WriteIndex] = log.m_Current;
    // After entry 999 the index returns to 0 and the oldest entry is overwritten next.
    m_Log.m_WriteIndex = (m_Log.m_WriteIndex + 1) % kLogEntryCount;
}

void BookKeeping::AddCoinIn(int side, int coinSlot, std::uint32_t coins) noexcept
{
    if (!InRange(side, kSideCount) || !InRange(coinSlot, 2)) return;
    // Each side owns two neighbouring counters: side 1 with coin slot 0 adds to counter 1 x 2 + 0
    // = 2.
    CountToday([index = Index(side * 2 + coinSlot), coins](BookKeepingSlot& slot) { slot.m_CoinIn[index] += coins; });
}

void BookKeeping::AddService(std::uint32_t count) noexcept
{
    CountToday([count](BookKeepingSlot& slot) { slot.m_ServiceCount += count; });
}

void BookKeeping::AddPlayCount(int side) noexcept
{
    if (!InRange(side, kSideCount)) return;
    CountToday([side](BookKeepingSlot& slot) { ++slot.m_PlayCount[Index(side)]; });
}

void BookKeeping::AddContinue(int side) noexcept
{
    if (!InRange(side, kSideCount)) return;
    CountToday([side](BookKeepingSlot& slot) { ++slot.m_ContinueCount[Index(side)]; });
}

void BookKeeping::AddCharacterUse(int character, int colour) noexcept
{
    if (!InRange(character, BookKeepingSlot::kCharacterCount) || !InRange(colour, BookKeepingSlot::kColorCount)) return;
    CountToday([character, colour](BookKeepingSlot& slot) { ++slot.m_CharacterUse[Index(character)][Index(colour)]; });
}

void BookKeeping::AddTimeUp(int playerKind) noexcept
{
    if (!InRange(playerKind, BookKeepingSlot::kPlayerKindCount)) return;
    CountToday([playerKind](BookKeepingSlot& slot) { ++slot.m_TimeUpCount[Index(playerKind)]; });
}

// End kinds count from 1 and their columns from 0, so kinds 1 to 5 use columns 0 to 4, and kind 0
// becomes -1 and is refused.
void BookKeeping::AddEndRound(int playerKind, int endKind) noexcept
{
    if (!InRange(playerKind, BookKeepingSlot::kPlayerKindCount) ||
        !InRange(endKind - 1, BookKeepingSlot::kEndKindCount)) {
        return;
    }
    CountToday([playerKind, endKind](BookKeepingSlot& slot) {
        ++slot.m_RoundEndCount[Index(playerKind)][Index(endKind - 1)];
    });
}

// The pointer leads into the live record: later counts show through it, and Reset empties the slot
// it points to.
const BookKeepingSlot* BookKeeping::FindSlot(int period, int offset) const noexcept
{
    if (period == kPeriodDay) {
        return &m_Record.m_Days.m_Slots[RingIndex(m_Record.m_Days.m_Current, offset, kDayCount)];
    }
    if (period == kPeriodMonth) {
        return &m_Record.m_Months.m_Slots[RingIndex(m_Record.m_Months.m_Current, offset, kMonthCount)];
    }
    return nullptr;
}

std::uint64_t BookKeeping::GetTotalTime(int period, int offset, int kind) const noexcept
{
    const BookKeepingSlot* slot = FindSlot(period, offset);
    return slot && InRange(kind, kTimeKindCount) ? slot->m_Time[Index(kind)].m_Total : 0;
}

std::uint32_t BookKeeping::GetTimeCount(int period, int offset, int kind) const noexcept
{
    const BookKeepingSlot* slot = FindSlot(period, offset);
    return slot && InRange(kind, kTimeKindCount) ? slot->m_Time[Index(kind)].m_Count : 0;
}

std::uint32_t BookKeeping::GetEndRoundCount(int period, int offset, int playerKind, int endKind) const noexcept
{
    const BookKeepingSlot* slot = FindSlot(period, offset);
    if (!slot || !InRange(playerKind, BookKeepingSlot::kPlayerKindCount) ||
        !InRange(endKind - 1, BookKeepingSlot::kEndKindCount)) {
        return 0;
    }
    return slot->m_RoundEndCount[Index(playerKind)][Index(endKind - 1)];
}

const BookKeepingLogEntry& BookKeeping::GetLogEntry(int index) const noexcept
{
    // Static, so that the returned reference outlives the call.
    static const BookKeepingLogEntry kEmpty{};
    return InRange(index, kLogEntryCount) ? m_Log.m_Entries[Index(index)] : kEmpty;
}

const BookKeepingLogEntry& BookKeeping::GetCurrentEntry(int side) const noexcept
{
    // A side other than 1 reads side 0, which keeps the index inside the array.
    return m_PlayerLogs[Index(side == 1 ? 1 : 0)].m_Current;
}

} // namespace application
