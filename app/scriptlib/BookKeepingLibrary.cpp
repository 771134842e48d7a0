/*
 * Lets Lua scripts record play statistics and read them back, mostly as text ready to print.
 * Recording functions pass their arguments straight to the single BookKeeping instance. Most
 * readers turn arguments 1 and 2 into a slot, take counters or timer totals from it, and format
 * them through PushCount or PushMicroseconds; a null slot reads as zeros. The log has its own
 * path: SummariseLog folds all log entries into one summary for each call, without a slot.
 * Registration at the end ties the script names to these functions.
 */
#include "app/scriptlib/BookKeepingLibrary.h"

#include <cinttypes>
#include <cstdio>

#include "app/save/BookKeeping.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaResults.h"

namespace application {

namespace {

using Slot = BookKeepingSlot;

BookKeeping& Books() { return BookKeeping::GetInstance(); }

// --- Arguments ---------------------------------------------------------------

// Absent or nil: the default; otherwise a number or a numeric string,
// truncated and saturated; anything else raises "number expected".
std::int32_t Int(LuaStack& stack, int index, std::int32_t defaultValue)
{
    lua_State* L = stack.GetState();
    if (lua_isnoneornil(L, index)) return defaultValue;
    return LuaNumberToInt32(luaL_checknumber(L, index));
}

// A string, or a number as its text; anything else raises.
const char* Name(LuaStack& stack, int index) { return luaL_checkstring(stack.GetState(), index); }

// The slot that the period and offset arguments (1 and 2, both absent -> 1)
// name; null for a period other than day or month.
const Slot* ReadSlot(LuaStack& stack)
{
    const std::int32_t period = Int(stack, 1, 1);
    const std::int32_t offset = Int(stack, 2, 1);
    return Books().FindSlot(period, offset);
}

// The value at index of an array, or 0 outside it.
template <typename Array>
auto At(const Array& array, std::int32_t index) -> std::remove_cvref_t<decltype(array[0])>
{
    // The empty braces give a zeroed element, which may itself be an array. This lets calls nest:
    // At(At(table, 99), 0) with no row 99 first yields a row of zeros and then 0.
    if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return {};
    return array[static_cast<std::size_t>(index)];
}

// --- Results -------------------------------------------------------------------

int PushText(LuaStack& stack, const char* text)
{
    // Lua makes its own copy of the string, so callers may pass a local buffer.
    lua_pushstring(stack.GetState(), text);
    return 1;
}

int PushCount(LuaStack& stack, std::uint32_t count)
{
    // The longest count has 10 digits; with the newline and the terminator that is 12 characters.
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIu32 "\n", count);
    return PushText(stack, text);
}

// Whole seconds as hours, minutes and seconds of at least two digits.
int PushSeconds(LuaStack& stack, std::uint64_t seconds)
{
    // For example 3725 seconds become "01:02:05" and a newline. Hours are not wrapped into days,
    // so they can grow past two digits; even the largest 64-bit input needs only 16 digits for
    // them, which fits.
    char text[40];
    std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 "\n", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return PushText(stack, text);
}

int PushMicroseconds(LuaStack& stack, std::uint64_t microseconds)
{
    // Timer totals come through here in microseconds, while log values are handed to PushSeconds
    // directly.
    return PushSeconds(stack, BookKeepingLogEntry::ToSeconds(microseconds));
}

// --- Time sums -------------------------------------------------------------------

std::uint64_t Total(const Slot* slot, int kind) { return slot ? slot->m_Time[kind].m_Total : 0; }
// As in Total, the kind indexes m_Time without a check, so callers must pass one of the named
// kTime constants.
std::uint64_t Count(const Slot* slot, int kind) { return slot ? slot->m_Time[kind].m_Count : 0; }

// The total divided by the count when something was counted, else the
// total.
std::uint64_t Average(std::uint64_t total, std::uint64_t count) { return count >= 1 ? total / count : total; }

// --- Counters --------------------------------------------------------------------

int GetCoinIn(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    // The remainder folds large numbers back into the counters instead of reading 0 for them. It
    // keeps the sign of the argument, so the next line adds the counter count to a negative
    // result: -1 reads the last counter.
    const std::int32_t index = Int(stack, 3, 0) % Slot::kCoinCounterCount;
    return PushCount(stack, slot ? At(slot->m_CoinIn, index < 0 ? index + Slot::kCoinCounterCount : index) : 0);
}

// The counter is a member pointer fixed at compile time, so one body can serve each plain 32-bit
// counter of a slot.
template <std::uint32_t Slot::*Counter>
int GetCounter(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    return PushCount(stack, slot ? slot->*Counter : 0);
}

// Member names an array in the slot and Index its element, both set at registration: 0 and 1 are
// the 1P and 2P sides for plays and continues, but human and CPU for time-ups. Index is not
// checked here.
template <auto Member, int Index>
int GetSideCounter(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    return PushCount(stack, slot ? (slot->*Member)[Index] : 0);
}

int SetContinue(LuaStack& stack)
{
    Books().AddContinue(Int(stack, 1, 1));
    return 0;
}

int SetService(LuaStack& stack)
{
    Books().AddService(static_cast<std::uint32_t>(Int(stack, 1, 1)));
    return 0;
}

int SetTimeUp(LuaStack& stack)
{
    Books().AddTimeUp(Int(stack, 1, 1));
    return 0;
}

int SetEndRound(LuaStack& stack)
{
    const std::int32_t playerKind = Int(stack, 1, 1);
    Books().AddEndRound(playerKind, Int(stack, 2, 1));
    return 0;
}

std::uint32_t EndRound(const Slot* slot, int playerKind, int endKind)
{
    // End kinds count from 1 and the table's columns from 0, so end kind 3 reads column 2. There
    // is no range check: callers must keep to player kinds 0 (human) and 1 (CPU) and to end kinds
    // 1 to 5.
    return slot ? slot->m_RoundEndCount[playerKind][endKind - 1] : 0;
}

int GetHumanEndRound(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    // Only end kinds 3 to 5 are shown for humans, while the CPU text has all five. Three 10-digit
    // counts with separators, newline and terminator take 38 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIu32 ",  %" PRIu32 ",  %" PRIu32 "\n", EndRound(slot, 0, 3),
                  EndRound(slot, 0, 4), EndRound(slot, 0, 5));
    return PushText(stack, text);
}

int GetCpuEndRound(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    // Five 10-digit counts with their separators, the newline and the terminator take 63
    // characters.
    char text[96];
    std::snprintf(text, sizeof text, "%" PRIu32 ",  %" PRIu32 ", %" PRIu32 ",  %" PRIu32 ",  %" PRIu32 "\n",
                  EndRound(slot, 1, 1), EndRound(slot, 1, 2), EndRound(slot, 1, 3), EndRound(slot, 1, 4),
                  EndRound(slot, 1, 5));
    return PushText(stack, text);
}

// No calendar is kept.
int GetDateYYMMDD(LuaStack& stack) { return PushText(stack, "XX/XX/XX"); }
int GetDateYYMM(LuaStack& stack) { return PushText(stack, "XX/XX"); }

// Arguments 1 and 2 are the character and the colour here, not a period and an offset: the sum
// always runs over all kept days. The result is a number, not a text.
int GetUsedAvatarAndColor(LuaStack& stack)
{
    const std::int32_t character = Int(stack, 1, 1);
    const std::int32_t colour = Int(stack, 2, 1);
    std::uint32_t sum = 0;
    for (int day = 0; day < BookKeeping::kDayCount; ++day) {
        // The pointer is used without a null check, which relies on FindSlot having a slot for
        // each day from 0 to kDayCount - 1.
        const Slot* slot = Books().FindSlot(BookKeeping::kPeriodDay, day);
        sum += At(At(slot->m_CharacterUse, character), colour);
    }
    return PushNumber(stack, sum);
}

// --- Timers ----------------------------------------------------------------------

int StartTime(LuaStack& stack)
{
    // The kind found for the name is passed on unchecked, so StartTime must itself accept what
    // FindTimeKind returns for an unknown name. EndTime depends on the same.
    Books().StartTime(BookKeeping::FindTimeKind(Name(stack, 1)));
    return 0;
}

int EndTime(LuaStack& stack)
{
    Books().EndTime(BookKeeping::FindTimeKind(Name(stack, 1)));
    return 0;
}

int GetAveragePlayTime(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    // Both sides are added up before dividing, so each counted play weighs the same. One play of
    // 10 minutes on one side and three totalling 6 on the other give 16 / 4 = 4 minutes, not the
    // mean of the two sides' averages, which is 6.
    const std::uint64_t total = Total(slot, BookKeeping::kTimePlay1P) + Total(slot, BookKeeping::kTimePlay2P);
    const std::uint64_t count = Count(slot, BookKeeping::kTimePlay1P) + Count(slot, BookKeeping::kTimePlay2P);
    return PushMicroseconds(stack, Average(total, count));
}

int GetPlayTime(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    return PushMicroseconds(stack, Total(slot, BookKeeping::kTimePlay1P) + Total(slot, BookKeeping::kTimePlay2P));
}

// The time during which both sides played.
int GetVsHumanTime(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    const std::uint64_t played = Total(slot, BookKeeping::kTimePlay1P) + Total(slot, BookKeeping::kTimePlay2P);
    const std::uint64_t operating = Total(slot, BookKeeping::kTimeOperating);
    // Time played by both sides is in the sum twice but in the operating time once, provided that
    // timer covers the time when at least one side plays. With 10 and 6 minutes played and 12
    // operating, 4 were shared. The comparison keeps the unsigned subtraction from wrapping when
    // the timers disagree.
    return PushMicroseconds(stack, played > operating ? played - operating : 0);
}

template <int Kind>
int GetTotal(LuaStack& stack)
{
    return PushMicroseconds(stack, Total(ReadSlot(stack), Kind));
}

// When nothing was counted, Average hands back the total itself, so a timer with a total but no
// count still shows its time.
template <int Kind>
int GetAverage(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    return PushMicroseconds(stack, Average(Total(slot, Kind), Count(slot, Kind)));
}

// The average over the two sides' timers of one kind.
template <int Side1, int Side2>
int GetSidesAverage(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    const std::uint64_t total = Total(slot, Side1) + Total(slot, Side2);
    return PushMicroseconds(stack, Average(total, Count(slot, Side1) + Count(slot, Side2)));
}

int GetActiveRates(LuaStack& stack)
{
    const Slot* slot = ReadSlot(stack);
    const std::uint64_t operating = Total(slot, BookKeeping::kTimeOperating);
    const std::uint64_t all = operating + Total(slot, BookKeeping::kTimeIdle);
    char text[32];
    // 30 units operating and 10 idle give 3000 / 40 = 75%; fractions are cut off. The zero test
    // avoids a division by zero before any time is recorded. This text has no newline, unlike
    // those of PushCount and PushSeconds.
    std::snprintf(text, sizeof text, "%" PRIu64 "%%", all == 0 ? 0 : operating * 100 / all);
    return PushText(stack, text);
}

// --- Log ---------------------------------------------------------------------------

int StartLogTime(LuaStack& stack)
{
    // The side defaults to 0, whereas the slot arguments default to 1.
    const std::int32_t side = Int(stack, 1, 0);
    Books().StartLogTime(side, BookKeeping::FindLogKind(Name(stack, 2)));
    return 0;
}

int EndLogTime(LuaStack& stack)
{
    const std::int32_t side = Int(stack, 1, 0);
    Books().EndLogTime(side, BookKeeping::FindLogKind(Name(stack, 2)));
    return 0;
}

// Any other statistic number gives the minimum in GetLogTime.
enum LogStatistic : int { kLogAverage = 0, kLogMaximum = 1 };

// Over the entries that hold the kind: durations (kinds 0 to 4) or
// statistics (5 to 8) summed, their largest and their smallest value.
struct LogSummary {
    std::uint64_t m_Sum = 0;
    std::uint64_t m_Count = 0;
    std::uint32_t m_Maximum = 0;
    std::uint32_t m_Minimum = 0;
    bool m_FlgAny = false;

    // The first entry sets both extremes whatever its values. Without m_FlgAny the minimum would
    // stay at its initial 0, since no unsigned value is below it.
    void Take(std::uint32_t sum, std::uint32_t count, std::uint32_t maximum, std::uint32_t minimum)
    {
        m_Sum += sum;
        m_Count += count;
        if (!m_FlgAny || maximum > m_Maximum) m_Maximum = maximum;
        if (!m_FlgAny || minimum < m_Minimum) m_Minimum = minimum;
        m_FlgAny = true;
    }
};

LogSummary SummariseLog(int kind)
{
    LogSummary summary;
    for (int index = 0; index < BookKeeping::kLogEntryCount; ++index) {
        const BookKeepingLogEntry& entry = Books().GetLogEntry(index);
        if (kind < BookKeepingLogEntry::kDurationCount) {
            // A zero duration means that the entry does not hold the kind; counting it would pull
            // the average and the minimum down to it.
            const std::uint32_t duration = entry.Get(kind, 0);
            if (duration != 0) summary.Take(duration, 1, duration, duration);
        } else if (const std::uint32_t total = entry.Get(kind, BookKeepingLogEntry::kTotal); total != 0) {
            using Item = BookKeepingLogEntry::Item;
            // The entry adds its own count, so the average is weighted: totals of 30 over 3 and 10
            // over 1 give 40 / 4 = 10.
            summary.Take(total, entry.Get(kind, Item::kCount), entry.Get(kind, Item::kMaximum),
                         entry.Get(kind, Item::kMinimum));
        }
    }
    return summary;
}

int GetLogTime(LuaStack& stack)
{
    const int kind = BookKeeping::FindLogKind(Name(stack, 1));
    const std::int32_t statistic = Int(stack, 2, kLogAverage);
    // This must come before SummariseLog, which would take a negative kind for a duration and use
    // it as an index. With a known kind but no matching entries, the result is a time of zero
    // instead.
    if (kind < 0) return PushText(stack, "");
    const LogSummary summary = SummariseLog(kind);
    if (statistic == kLogAverage) return PushSeconds(stack, Average(summary.m_Sum, summary.m_Count));
    return PushSeconds(stack, statistic == kLogMaximum ? summary.m_Maximum : summary.m_Minimum);
}

int Delete(LuaStack&)
{
    Books().Reset();
    return 0;
}

int DeleteLog(LuaStack&)
{
    Books().ClearLog();
    return 0;
}

} // namespace

// GetOperatingTime and GetIdleTime give totals, whereas the names bound to GetAverage and
// GetSidesAverage give averages even where the name does not say so.
void RegisterBookKeepingLibrary(LuaState& state)
{
    using B = BookKeeping;
    RegisterLuaLibrary(
        state, "BookKeeping",
        {
            {"GetCoinIn", &GetCoinIn},
            {"GetPlayCount1P", &GetSideCounter<&Slot::m_PlayCount, 0>},
            {"GetPlayCount2P", &GetSideCounter<&Slot::m_PlayCount, 1>},
            {"SetContinue", &SetContinue},
            {"GetContinue1P", &GetSideCounter<&Slot::m_ContinueCount, 0>},
            {"GetContinue2P", &GetSideCounter<&Slot::m_ContinueCount, 1>},
            {"SetService", &SetService},
            {"GetService", &GetCounter<&Slot::m_ServiceCount>},
            {"SetTimeUp", &SetTimeUp},
            {"GetHumanTimeUp", &GetSideCounter<&Slot::m_TimeUpCount, 0>},
            {"GetCpuTimeUp", &GetSideCounter<&Slot::m_TimeUpCount, 1>},
            {"SetEndRound", &SetEndRound},
            {"GetHumanEndRound", &GetHumanEndRound},
            {"GetCpuEndRound", &GetCpuEndRound},
            {"GetDateYYMMDD", &GetDateYYMMDD},
            {"GetDateYYMM", &GetDateYYMM},
            {"GetUsedAvatarAndColor", &GetUsedAvatarAndColor},
            {"StartTime", &StartTime},
            {"EndTime", &EndTime},
            {"GetAveragePlayTime", &GetAveragePlayTime},
            {"GetPlayTime", &GetPlayTime},
            {"GetVsHumanTime", &GetVsHumanTime},
            {"GetOperatingTime", &GetTotal<B::kTimeOperating>},
            {"GetIdleTime", &GetTotal<B::kTimeIdle>},
            {"GetHumanBattleTime", &GetAverage<B::kTimeVsHuman>},
            {"GetCpuBattleTime", &GetAverage<B::kTimeVsCpu>},
            {"GetCharacterSelectTime", &GetAverage<B::kTimeCharaSele>},
            {"GetOrderSelectTime", &GetAverage<B::kTimeOrderSele>},
            {"GetActiveRates", &GetActiveRates},
            {"GetHumanBattleOpening", &GetAverage<B::kTimeBattleOpeningHuman>},
            {"GetCpuBattleOpening", &GetAverage<B::kTimeBattleOpeningCpu>},
            {"GetRoundEnd", &GetAverage<B::kTimeRoundEnd>},
            {"GetIntrudePossibleHuman",
             &GetSidesAverage<B::kTimeIntrudePossible1PHuman, B::kTimeIntrudePossible2PHuman>},
            {"GetIntrudePossibleCpu", &GetSidesAverage<B::kTimeIntrudePossible1PCpu, B::kTimeIntrudePossible2PCpu>},
            {"GetFromIntrudeToBeginBattle", &GetAverage<B::kTimeFromIntrudeToBeginBattle>},
            {"StartLogTime", &StartLogTime},
            {"EndLogTime", &EndLogTime},
            {"GetLogTime", &GetLogTime},
            {"Delete", &Delete},
            {"DeleteLog", &DeleteLog},
        });
}

} // namespace application
