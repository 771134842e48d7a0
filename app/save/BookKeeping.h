#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/save/BookKeepingLogEntry.h"
#include "app/save/BookKeepingSlot.h"

namespace application {

// The operator's statistics of an arcade cabinet: coins, service credits,
// games started and continued, time-ups, round endings, the characters and
// colours chosen, and how long the machine and the players spent in each
// phase of play. Counters are kept per day and per month; timers run in
// microseconds; a ring of the last 1,000 finished games holds the phase
// durations of each.
//
// The statistics live in memory only and start empty at every program
// start. There is no calendar: the current index of both rings is 0 after a
// reset and nothing advances it, so every count goes to slot 0 of each ring
// and earlier days and months read zero.
//
// Determinism: the timers read a steady clock of their own and nothing in
// the simulation reads the statistics. Game thread only, no lock.
class BookKeeping {
public:
    static constexpr int kDayCount = 28;
    static constexpr int kMonthCount = 12;
    static constexpr int kLogEntryCount = 1000;
    static constexpr int kSideCount = 2;
    static constexpr int kPeriodDay = 0;
    static constexpr int kPeriodMonth = 1;

    static constexpr std::uint32_t kVersion = 8;
    static constexpr std::uint32_t kRecordSize = 74608;
    static constexpr std::uint32_t kLogVersion = 4;
    static constexpr std::uint32_t kLogSize = 96016;

    // Time kinds, by the names the scripts use.
    enum TimeKind : int {
        kTimePlay1P = 0,
        kTimePlay2P = 1,
        kTimeOperating = 2,
        kTimeIdle = 3,
        kTimeVsHuman = 4,
        kTimeVsCpu = 5,
        kTimeCharaSele = 6,
        kTimeOrderSele = 7,
        kTimeBattleOpeningHuman = 8,
        kTimeBattleOpeningCpu = 9,
        kTimeRoundEnd = 10,
        kTimeIntrudePossible1PHuman = 11,
        kTimeIntrudePossible2PHuman = 12,
        kTimeIntrudePossible1PCpu = 13,
        kTimeIntrudePossible2PCpu = 14,
        kTimeFromIntrudeToBeginBattle = 15,
        kTimeKindCount = 16,
    };
    // Log kinds: 0 to 4 are durations of an entry, 5 to 8 statistics.
    enum LogKind : int {
        kLogPlayTime = 0,
        kLogCharaSele = 1,
        kLogIntrudePossibleHuman = 2,
        kLogIntrudePossibleCpu = 3,
        kLogFromIntrudeToBeginBattle = 4,
        kLogFightTime = 5,
        kLogOrderSele = 6,
        kLogBattleOpeningCpu = 7,
        kLogRoundEnd = 8,
        kLogKindCount = 9,
    };

    // The source of the timers: steady microseconds, never 0 while the
    // program runs (0 marks a timer that is not running).
    using Clock = std::uint64_t (*)();

    // The program's statistics, built empty on first use.
    static BookKeeping& GetInstance();

    // Exact, case-sensitive lookups of the scripts' names; -1 for others.
    static int FindTimeKind(std::string_view name) noexcept;
    static int FindLogKind(std::string_view name) noexcept;

    // Empty statistics on the program's steady clock.
    BookKeeping();
    BookKeeping(const BookKeeping&) = delete;
    BookKeeping& operator=(const BookKeeping&) = delete;

    // Another time source (tests); null restores the steady clock.
    void SetClock(Clock clock) noexcept;

    // Clears the day and month rings and the record header; timers, the
    // log and the players' entries stay.
    void Reset() noexcept;
    // Clears the log and its write index.
    void ClearLog() noexcept;

    // --- Timers --------------------------------------------------------------
    // Starts (or restarts, losing the earlier part) the timer of a kind.
    void StartTime(int kind) noexcept;
    // Adds the elapsed time and one count to today's and this month's slot
    // and stops the timer; nothing when it is not running.
    void EndTime(int kind) noexcept;
    // Stops the timer without counting it.
    void CancelTime(int kind) noexcept;
    // A side's log timers. Starting kind 0 begins a new entry (all the
    // side's log timers cleared); ending a running kind adds its time to the
    // entry, and ending kind 0 then appends the entry to the log ring.
    void StartLogTime(int side, int kind) noexcept;
    void EndLogTime(int side, int kind) noexcept;

    // --- Counting (today's and this month's slot) ----------------------------
    // Indexes outside their tables count nothing.
    void AddCoinIn(int side, int coinSlot, std::uint32_t coins) noexcept;
    void AddService(std::uint32_t count) noexcept;
    void AddPlayCount(int side) noexcept;
    void AddContinue(int side) noexcept;
    // A character chosen at select in a fixed colour (0 to 9).
    void AddCharacterUse(int character, int colour) noexcept;
    // Player kind 0 human, 1 computer.
    void AddTimeUp(int playerKind) noexcept;
    void AddEndRound(int playerKind, int endKind) noexcept;

    // --- Readers -------------------------------------------------------------
    // The slot offset slots after the current one (modulo the ring, a
    // negative offset taken as its non-negative remainder) of the day ring
    // (period 0) or the month ring (period 1); null for other periods.
    const BookKeepingSlot* FindSlot(int period, int offset) const noexcept;
    // 0 for another period or kind.
    std::uint64_t GetTotalTime(int period, int offset, int kind) const noexcept;
    std::uint32_t GetTimeCount(int period, int offset, int kind) const noexcept;
    std::uint32_t GetEndRoundCount(int period, int offset, int playerKind, int endKind) const noexcept;

    // Entry index of the log ring (0 to 999); an empty entry for others.
    const BookKeepingLogEntry& GetLogEntry(int index) const noexcept;
    std::uint32_t GetLogWriteIndex() const noexcept { return m_Log.m_WriteIndex; }
    // The side's entry being recorded (side 0 or 1).
    const BookKeepingLogEntry& GetCurrentEntry(int side) const noexcept;
    std::uint32_t GetVersion() const noexcept { return m_Record.m_Version; }
    std::uint32_t GetRecordSize() const noexcept { return m_Record.m_Size; }
    std::uint32_t GetLogVersion() const noexcept { return m_Log.m_Version; }
    std::uint32_t GetLogSize() const noexcept { return m_Log.m_Size; }

private:
    template <int Count>
    struct Ring {
        std::uint64_t m_Reserved = 0;
        std::uint32_t m_Current = 0;
        std::uint32_t m_Reserved2 = 0;
        std::array<BookKeepingSlot, Count> m_Slots{};
    };
    struct Record {
        std::uint32_t m_Version = 0;
        std::uint32_t m_Reserved = 0;
        std::uint32_t m_Size = 0;
        std::uint32_t m_Reserved2 = 0;
        Ring<kDayCount> m_Days;
        Ring<kMonthCount> m_Months;
    };
    struct Log {
        std::uint32_t m_Version = 0;
        std::uint32_t m_Reserved = 0;
        std::uint32_t m_Size = 0;
        std::uint32_t m_WriteIndex = 0;
        std::array<BookKeepingLogEntry, kLogEntryCount> m_Entries{};
    };
    struct PlayerLog {
        std::array<std::uint64_t, kLogKindCount> m_Start{};
        BookKeepingLogEntry m_Current;
    };

    static std::size_t Index(int index) noexcept { return static_cast<std::size_t>(index); }
    std::uint64_t Now() const noexcept { return m_Clock(); }
    // Calls count on today's slot and on this month's slot.
    template <typename Count>
    void CountToday(Count count) noexcept;

    Clock m_Clock;
    Record m_Record;
    std::array<std::uint64_t, kTimeKindCount> m_TimeStart{};
    Log m_Log;
    std::array<PlayerLog, kSideCount> m_PlayerLogs{};

    static_assert(sizeof(Record) == kRecordSize);
    static_assert(sizeof(Log) == kLogSize);
};

} // namespace application
