/*
 * Drives BookKeeping through a clock the tests advance by hand, then reads the counts back through
 * its slots and log entries. Counters and timers land in the current day slot and the current
 * month slot together, while log times build up in a per-side current entry that joins a ring when
 * the side's play time ends. Time passes only where a test adds to the shared clock value, so
 * durations are exact. Other cases cover out-of-range indexes, unmatched starts and ends, name
 * lookup and clearing.
 */
#include "app/save/BookKeeping.h"

#include <memory>

#include <gtest/gtest.h>

namespace application {
namespace {

// In microseconds, and global because the clock is handed over as a plain function; the fixture's
// constructor sets it again so no test inherits another's time.
std::uint64_t g_Now = 0;
std::uint64_t FakeClock() { return g_Now; }

constexpr int kDay = BookKeeping::kPeriodDay;
constexpr int kMonth = BookKeeping::kPeriodMonth;

// Statistics of their own on a clock the test sets.
class BookKeepingTest : public ::testing::Test {
protected:
    BookKeepingTest()
    {
        g_Now = 5'000'000;
        m_Books->SetClock(&FakeClock);
    }

    // Times one occurrence of a log kind of side 0 lasting microseconds.
    void TimeLog(int kind, std::uint64_t microseconds)
    {
        m_Books->StartLogTime(0, kind);
        g_Now += microseconds;
        m_Books->EndLogTime(0, kind);
    }

    // Dereferences without a check, so pass only day or month; an unknown period makes FindSlot
    // return null.
    const BookKeepingSlot& Slot(int period, int offset) { return *m_Books->FindSlot(period, offset); }

    std::unique_ptr<BookKeeping> m_Books = std::make_unique<BookKeeping>();
};

TEST_F(BookKeepingTest, CountsGoToTodayAndThisMonthOnly)
{
    EXPECT_EQ(m_Books->GetVersion(), 8u);
    EXPECT_EQ(m_Books->GetRecordSize(), 74608u);
    EXPECT_EQ(m_Books->GetLogVersion(), 4u);
    EXPECT_EQ(m_Books->GetLogSize(), 96016u);

    // The arguments 0 and 1 select element 1 of the four coin counters, and 3 is the amount added.
    m_Books->AddCoinIn(0, 1, 3);
    m_Books->AddPlayCount(1);
    m_Books->AddContinue(0);
    m_Books->AddService(2);
    m_Books->AddTimeUp(1);
    m_Books->AddEndRound(0, 5);
    m_Books->AddCharacterUse(37, 9);
    for (const int period : {kDay, kMonth}) {
        const BookKeepingSlot& today = Slot(period, 0);
        EXPECT_EQ(today.m_CoinIn, (std::array<std::uint32_t, 4>{0, 3, 0, 0}));
        EXPECT_EQ(today.m_PlayCount[1], 1u);
        EXPECT_EQ(today.m_ContinueCount[0], 1u);
        EXPECT_EQ(today.m_ServiceCount, 2u);
        EXPECT_EQ(today.m_TimeUpCount[1], 1u);
        EXPECT_EQ(m_Books->GetEndRoundCount(period, 0, 0, 5), 1u);
        EXPECT_EQ(today.m_CharacterUse[37][9], 1u);
        // The neighbouring slot must stay empty, or a count has leaked into another day or month.
        EXPECT_EQ(Slot(period, 1).m_CoinIn[1], 0u);
    }
    // The offset runs round the ring both ways.
    EXPECT_EQ(&Slot(kDay, 28), &Slot(kDay, 0));
    // Days wrap at 28 and months at 12, so offset -1 lands on slot 27 or 11.
    EXPECT_EQ(&Slot(kDay, -1), &Slot(kDay, 27));
    EXPECT_EQ(&Slot(kMonth, -1), &Slot(kMonth, 11));
    EXPECT_EQ(m_Books->FindSlot(2, 0), nullptr);

    m_Books->Reset();
    EXPECT_EQ(Slot(kDay, 0).m_CoinIn[1], 0u);
    EXPECT_EQ(Slot(kMonth, 0).m_CharacterUse[37][9], 0u);
    EXPECT_EQ(m_Books->GetVersion(), 8u);
}

// Indexes outside their tables count nothing anywhere.
TEST_F(BookKeepingTest, IndexesOutsideTheirTablesCountNothing)
{
    // The indexes sit just past an edge: sides and coin slots run 0 to 1, rounds 1 to 5,
    // characters 0 to 37 with a second index of 0 to 9, and time kinds 0 to 15.
    m_Books->AddCoinIn(2, 0, 1);
    m_Books->AddCoinIn(0, 2, 1);
    m_Books->AddCoinIn(-1, 1, 1);
    m_Books->AddPlayCount(2);
    m_Books->AddContinue(-1);
    m_Books->AddTimeUp(2);
    m_Books->AddEndRound(0, 0);
    m_Books->AddEndRound(0, 6);
    m_Books->AddEndRound(2, 1);
    m_Books->AddCharacterUse(38, 0);
    m_Books->AddCharacterUse(0, 10);
    m_Books->AddCharacterUse(-1, 0);
    m_Books->StartTime(16);
    m_Books->EndTime(16);
    m_Books->StartLogTime(2, 0);
    m_Books->EndLogTime(2, 0);
    // Log kind 0 is the play time, whose end would append an entry, so an unmoved write index
    // shows that side 2 was refused.
    EXPECT_EQ(m_Books->GetLogWriteIndex(), 0u);
    const BookKeepingSlot empty{};
    const BookKeepingSlot& today = Slot(kDay, 0);
    EXPECT_EQ(today.m_CoinIn, empty.m_CoinIn);
    EXPECT_EQ(today.m_PlayCount, empty.m_PlayCount);
    EXPECT_EQ(today.m_ContinueCount, empty.m_ContinueCount);
    EXPECT_EQ(today.m_TimeUpCount, empty.m_TimeUpCount);
    EXPECT_EQ(today.m_RoundEndCount, empty.m_RoundEndCount);
    EXPECT_EQ(today.m_CharacterUse, empty.m_CharacterUse);
}

TEST_F(BookKeepingTest, TimersCountOnlyWhatRanAndRestartOnStart)
{
    const int idle = BookKeeping::FindTimeKind("idle");
    ASSERT_EQ(idle, BookKeeping::kTimeIdle);
    m_Books->EndTime(idle);
    EXPECT_EQ(m_Books->GetTimeCount(kDay, 0, idle), 0u);

    m_Books->StartTime(idle);
    g_Now += 7'000'000;
    m_Books->StartTime(idle); // the first seven seconds are lost
    g_Now += 2'000'000;
    m_Books->EndTime(idle);
    // The first end stopped the timer, so this one adds neither time nor a second count.
    m_Books->EndTime(idle);
    for (const int period : {kDay, kMonth}) {
        EXPECT_EQ(m_Books->GetTotalTime(period, 0, idle), 2'000'000u);
        EXPECT_EQ(m_Books->GetTimeCount(period, 0, idle), 1u);
    }
    m_Books->StartTime(idle);
    g_Now += 1'000'000;
    // Cancelling drops the running second, so the end after it finds nothing to count.
    m_Books->CancelTime(idle);
    m_Books->EndTime(idle);
    EXPECT_EQ(m_Books->GetTimeCount(kDay, 0, idle), 1u);
    EXPECT_EQ(m_Books->GetTotalTime(3, 0, idle), 0u);
}

TEST_F(BookKeepingTest, NamesAreExactAndCaseSensitive)
{
    // Time kinds and log kinds are numbered separately, so one name can have two numbers
    // (charaSele is 6 and 1), and -1 means the table lacks that name.
    const struct {
        const char* m_Name;
        int m_Time;
        int m_Log;
    } cases[] = {
        {"play1P", 0, -1},
        {"charaSele", 6, 1},
        {"orderSele", 7, 6},
        {"roundEnd", 10, 8},
        {"fromIntrudeToBeginBattle", 15, 4},
        {"battleOpeningCpu", 9, 7},
        {"fightTime", -1, 5},
        {"playTime", -1, 0},
        {"Play1P", -1, -1},
        {"idle ", -1, -1},
        {"", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BookKeeping::FindTimeKind(c.m_Name), c.m_Time) << c.m_Name;
        EXPECT_EQ(BookKeeping::FindLogKind(c.m_Name), c.m_Log) << c.m_Name;
    }
}

// Whole seconds truncate a float-constant product: an exact second reads
// one less.
TEST_F(BookKeepingTest, LogTimesAreTruncatedSeconds)
{
    const struct {
        std::uint64_t m_Microseconds;
        std::uint32_t m_Seconds;
    } cases[] = {{999'999, 0}, {1'000'000, 0}, {1'500'000, 1}, {30'000'000, 29}, {30'500'000, 30}};
    // All five times go to the same entry, yet it reads 29 and then 30, so a new time is not added
    // to the earlier ones.
    for (const auto& c : cases) {
        TimeLog(BookKeeping::kLogCharaSele, c.m_Microseconds);
        EXPECT_EQ(m_Books->GetCurrentEntry(0).Get(BookKeeping::kLogCharaSele, 0), c.m_Seconds) << c.m_Microseconds;
    }
}

TEST_F(BookKeepingTest, StatisticsTakeAZeroMinimumAsUnset)
{
    const int fight = BookKeeping::kLogFightTime;
    m_Books->StartLogTime(0, BookKeeping::kLogPlayTime);
    TimeLog(fight, 500'000); // 0 seconds
    // A reference to the live entry, so the checks below see each later time without fetching it
    // again.
    const BookKeepingLogEntry& entry = m_Books->GetCurrentEntry(0);
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kMinimum), 0u);
    TimeLog(fight, 7'500'000);
    // The stored 0 counts as unset, so 7 replaces it although 0 is smaller; the 3 that follows
    // then wins as a true minimum.
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kMinimum), 7u);
    TimeLog(fight, 3'500'000);
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kCount), 3u);
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kTotal), 10u);
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kMaximum), 7u);
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kMinimum), 3u);
    // There are four statistics and nine log kinds, so index 4 and kind 9 are both out of range
    // and read 0.
    EXPECT_EQ(entry.Get(fight, 4), 0u);
    EXPECT_EQ(entry.Get(9, 0), 0u);
    // Ending a kind that does not run changes nothing.
    m_Books->EndLogTime(0, fight);
    EXPECT_EQ(entry.Get(fight, BookKeepingLogEntry::kCount), 3u);
}

// Closing a side's play time appends its entry to the ring; the 1,001st
// overwrites the first, and the entry stays until the side starts anew.
TEST_F(BookKeepingTest, ThePlayLogIsARingOfAThousandGames)
{
    const int play = BookKeeping::kLogPlayTime;
    for (int game = 1; game <= 1001; ++game) {
        m_Books->StartLogTime(0, play);
        // Game n lasts n and a half seconds, which truncates to n, so each entry's play time tells
        // which game wrote it.
        g_Now += static_cast<std::uint64_t>(game) * 1'000'000 + 500'000;
        m_Books->EndLogTime(0, play);
    }
    EXPECT_EQ(m_Books->GetLogWriteIndex(), 1u);
    EXPECT_EQ(m_Books->GetLogEntry(0).Get(play, 0), 1001u);
    EXPECT_EQ(m_Books->GetLogEntry(1).Get(play, 0), 2u);
    EXPECT_EQ(m_Books->GetLogEntry(999).Get(play, 0), 1000u);
    // Unlike the slot offsets, a log index past the end does not wrap; it reads as an empty entry.
    EXPECT_EQ(m_Books->GetLogEntry(1000).Get(play, 0), 0u);
    EXPECT_EQ(m_Books->GetCurrentEntry(0).Get(play, 0), 1001u);

    // A new game clears the side's entry and its running log kinds.
    m_Books->StartLogTime(0, BookKeeping::kLogOrderSele);
    // Starting the play time also stops the order selection timer started just before, so ending
    // that one two seconds later must leave 0.
    m_Books->StartLogTime(0, play);
    EXPECT_EQ(m_Books->GetCurrentEntry(0).Get(play, 0), 0u);
    g_Now += 2'000'000;
    m_Books->EndLogTime(0, BookKeeping::kLogOrderSele);
    EXPECT_EQ(m_Books->GetCurrentEntry(0).Get(BookKeeping::kLogOrderSele, 0), 0u);

    m_Books->ClearLog();
    EXPECT_EQ(m_Books->GetLogWriteIndex(), 0u);
    EXPECT_EQ(m_Books->GetLogEntry(0).Get(play, 0), 0u);
    EXPECT_EQ(m_Books->GetLogSize(), 96016u);
}

} // namespace
} // namespace application
