// One frame's command search of two fighters, each with a 64-slot table over
// a full 4096-frame history. Compare the time per iteration with the 16.67 ms
// of a frame at 60 per second.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandEventListener.h"
#include "app/command/CommandTable.h"
#include "app/command/CommandTableFactory.h"
#include "app/script/LuaState.h"

namespace application {
namespace {

class CountingListener final : public CommandEventListener {
public:
    void OnCommandEvent(const CommandTable::Entry&) override { ++m_Count; }
    std::uint64_t m_Count = 0;
};

// A 64-entry table mixing the stroke shapes of a real cast; every fourth
// entry searches the widest window (255 frames).
std::string MakeCommandFile()
{
    const char* strokes[] = {
        "2,3,6,p", "2,1,4,k", "6,2,3,P", "4,1,2,3,6,K", "[40]^4,6p", "[40]^2,8k", "[10]/p", "[10]%k",
        "pk", "PK", "6|6", "4|4", "2,3,6,2,3,6,p", "<6p>", "(2p)(3k)", "d,f,p",
    };
    std::string text = "command_table_common = {\n";
    for (int i = 0; i < 16; ++i) {
        text += "{ NAME = 'c" + std::to_string(i) + "', stroke = '" + strokes[i] + "', event = " +
                std::to_string(i + 1) + ", JudgeTime = " + (i % 4 == 0 ? "255" : "12") + " },\n";
    }
    text += "}\ncommand_table_00 = {\n";
    for (int i = 16; i < 64; ++i) {
        text += "{ NAME = 'c" + std::to_string(i) + "', stroke = '" + strokes[i % 16] + "', event = " +
                std::to_string(i + 1) + ", JudgeTime = " + (i % 4 == 0 ? "255" : "12") + " },\n";
    }
    return text + "}\n";
}

// A busy player: a new direction or button every few frames.
void FillHistory(AvatarOpHistory& history, std::uint32_t seed)
{
    const std::uint32_t directions[] = {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    std::uint32_t word = 0;
    for (std::uint32_t frame = 0; frame < AvatarOpHistory::kLength; ++frame) {
        seed = seed * 1664525u + 1013904223u;
        if ((seed >> 28) < 5) {
            const std::uint32_t direction = directions[(seed >> 8) % 9];
            word = direction | (direction << 8) | (((seed >> 20) & 0xF) << 16);
        }
        history.Push(word);
    }
}

// A stick rolled round and round without a button: the direction steps run
// their whole walks, and nothing is reported.
void FillRollingStick(AvatarOpHistory& history, std::uint32_t offset)
{
    const std::uint32_t directions[] = {0x40, 0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
    for (std::uint32_t frame = 0; frame < AvatarOpHistory::kLength; ++frame) {
        const std::uint32_t direction = directions[(frame / 2 + offset) % 8];
        history.Push(direction | (direction << 8));
    }
}

void RunSearch(benchmark::State& state, bool rollingStick)
{
    const auto luaState = LuaState::Create();
    CommandTableFactory factory(luaState);
    factory.Install(MakeCommandFile());
    const auto table = CommandTable::Build(factory, 0, {});
    if (table->GetSlots().size() != 64) state.SkipWithError("the table has not 64 slots");

    AvatarOpHistory first;
    AvatarOpHistory second;
    if (rollingStick) {
        FillRollingStick(first, 0);
        FillRollingStick(second, 3);
    } else {
        FillHistory(first, 1);
        FillHistory(second, 2);
    }
    CountingListener listener;
    for (auto _ : state) {
        table->Search(first, false, 6, listener);
        table->Search(second, true, 6, listener);
        benchmark::DoNotOptimize(listener.m_Count);
    }
    state.counters["reports_per_frame"] =
        benchmark::Counter(static_cast<double>(listener.m_Count), benchmark::Counter::kAvgIterations);
}

void BM_SearchTwoFightersOneFrame(benchmark::State& state) { RunSearch(state, false); }
void BM_SearchTwoFightersOneFrameRollingStick(benchmark::State& state) { RunSearch(state, true); }
BENCHMARK(BM_SearchTwoFightersOneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchTwoFightersOneFrameRollingStick)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace application

BENCHMARK_MAIN();
