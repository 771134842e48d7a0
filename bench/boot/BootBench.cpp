// The program's boot as a player waits for it: the whole program (AppMain)
// in this process on SDL's offscreen video driver and the dummy audio
// driver, on the bundled data, with a fresh user folder. Two spans:
//
//   title: from the start of the process to the first presented frame in
//          which the title scene has drawn;
//   round: from the confirm (a Return key press) on the title to the game
//          script's line "round 1 starts";
//   load:  the part of the round span until the battle scene runs (its
//          files, banks and textures loaded and its nodes set up). The
//          rest of the round span is the bundled game's own wait for a
//          second player (three seconds of frames), then the round call.
//
// Each reports its time and, from a timeline of the run (tests/support's
// LoadTimeline: which threads work, sampled from /proc, the game thread's
// frame phases from Renderer hooks, the debug log's lines), the share of the
// span in which no thread of the process works ("idle_share"). The bench
// adds to the timeline what it can see from outside the program: every
// file the registry opens (through a marking file opener), the boot's steps
// and whether loads are pending at each frame's end, and the calls of the
// game script that start a match (wrapped in the main Lua state). The title
// span also gives that share without the frame loop's 500 ms wait before
// its first present ("idle_share_less_first_wait"). The timelines, with the
// log lines inside them, are printed to standard error.
//
// The program boots once per process: run the benchmark again for another
// sample.

#include <SDL.h>
#include <lua.hpp>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "app/core/Renderer.h"
#include "app/main/AppMain.h"
#include "app/io/FileContentsRegistry.h"
#include "app/script/GameScripter.h"
#include "app/sound/PendingLoads.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/LoadTimeline.h"
#include "tarn_test/ScopedTarnHome.h"

namespace {

using application::Renderer;
using tarn_test::LoadTimeline;

// Frames from the visible title to the confirm: past the title's fade-in.
constexpr int kConfirmAfterFrames = 40;
// Frames between the Enter taps that walk the menus to the battle.
constexpr int kMenuTapFrames = 20;
// A run that has not reached its end by then is stopped and reported.
constexpr std::int64_t kGiveUpMicroseconds = 120'000'000;

// The times of one boot, in microseconds of the timeline (the process start
// lies before its start).
struct BootTimes {
    std::int64_t m_ProcessStart = 0;
    std::int64_t m_FirstPresent = -1;
    std::int64_t m_Title = -1;
    std::int64_t m_Confirm = -1;
    std::int64_t m_RoundStart = -1;
    std::int64_t m_BattleRunning = -1;
    // The frame loop's own wait before its first present.
    std::int64_t m_FirstWaitStart = -1;
    std::int64_t m_FirstWaitEnd = -1;
    int m_ExitCode = 0;
    std::string m_Error;
};

// How long this process had run when asked, from its start time in /proc
// (clock ticks since the machine's boot) and the boot-time clock.
std::int64_t ProcessAgeMicroseconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); the start time is field 22.
    for (int index = 3; index < 22 && fields >> field; ++index) {
    }
    unsigned long long startTicks = 0;
    fields >> startTicks;
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const double started = static_cast<double>(startTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double age = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
    return static_cast<std::int64_t>(age * 1e6);
}

// The program's file opener for the file contents registry, with every
// open marked on the timeline ("file: " and the path): the file reads of the
// load.
class MarkingFileOpener final : public application::GFxFileOpener {
public:
    MarkingFileOpener(halde::HdRefCountablePtr<application::GFxFileOpener> opener, LoadTimeline& timeline)
        : m_Opener(std::move(opener)), m_Timeline(&timeline)
    {
    }
    halde::HdRefCountablePtr<application::GFile> OpenFile(const std::string& path) override
    {
        m_Timeline->Mark("file: " + path);
        return m_Opener->OpenFile(path);
    }
    std::int64_t GetFileModifyTime(const std::string& path) override { return m_Opener->GetFileModifyTime(path); }

private:
    halde::HdRefCountablePtr<application::GFxFileOpener> m_Opener;
    LoadTimeline* m_Timeline;
};

LoadTimeline* g_MarkTimeline = nullptr;

// mark(text): a mark on the timeline from the game's scripts.
int MarkFromScript(lua_State* L)
{
    if (g_MarkTimeline) g_MarkTimeline->Mark(std::string("script: ") + luaL_checkstring(L, 1));
    return 0;
}

// Wraps the game's functions that start a match with marks before and after
// each call, so that the timeline shows where the confirm frame's work goes.
void MarkMatchStartFunctions()
{
    lua_State* L = application::GameScripter::GetMainLuaState()->GetState();
    lua_pushcfunction(L, &MarkFromScript);
    lua_setglobal(L, "bench_mark");
    const char* wrap = R"(
        local function wrap(t, tname, name)
          local f = t[name]
          t[name] = function(...)
            bench_mark(tname .. "." .. name .. " begins")
            local r = { f(...) }
            bench_mark(tname .. "." .. name .. " ends")
            return unpack(r)
          end
        end
        for _, name in ipairs({ "InitializeArcadeGame", "TeamAppendMember", "TeamRestoreRetiredMember",
                                "InitializeRound", "InitializeStage", "GameState" }) do
          wrap(Battle, "Battle", name)
        end
        wrap(SceneConfig.battle_scene, "battle_scene", "Start")
        wrap(TARN, "TARN", "SetSceneMode")
    )";
    if (luaL_dostring(L, wrap) != 0) {
        std::fprintf(stderr, "bench: marks not installed: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// The offscreen window never gains the keyboard focus by itself: the press
// comes with the focus, as a player's click into the window gives it.
void PushReturnKey(bool down)
{
    if (down) {
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&focus);
    }
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    event.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&event);
}

application::GameScripter* GetHost()
{
    return dynamic_cast<application::GameScripter*>(&Renderer::GetInstance().GetMainUpdater());
}

// An expression in the game's main state, once the game script runs; false
// before.
bool AskGame(const char* expression)
{
    application::GameScripter* host = GetHost();
    if (!host || host->GetStep() != application::GameScripter::Step::kRunScript) return false;
    lua_State* L = application::GameScripter::GetMainLuaState()->GetState();
    if (luaL_dostring(L, (std::string("return ") + expression).c_str()) != 0) {
        lua_pop(L, 1);
        return false;
    }
    const bool answer = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return answer;
}

// The boot's steps that the timeline marks when they are first seen at the
// end of a frame: the host's steps, then the game script's waits.
struct BootStep {
    const char* m_Name;
    bool (*m_IsReached)();
};
const BootStep kBootSteps[] = {
    {"boot: host waits for input", [] { return GetHost() && GetHost()->GetStep() >= application::GameScripter::Step::kWaitForInput; }},
    {"boot: host registers the libraries", [] { return GetHost() && GetHost()->GetStep() >= application::GameScripter::Step::kRegisterLibraries; }},
    {"boot: host starts the game", [] { return GetHost() && GetHost()->GetStep() >= application::GameScripter::Step::kStartGame; }},
    {"boot: game script runs", [] { return GetHost() && GetHost()->GetStep() >= application::GameScripter::Step::kRunScript; }},
    {"boot: owner settings ready", [] { return AskGame("TARN.OwnerSettingIsReady()"); }},
    {"boot: game resources ready", [] { return AskGame("TARN.GameResourcesIsReady()"); }},
    {"boot: palettes ready", [] { return AskGame("TARN.PlayerClutIsReady()"); }},
    {"boot: title", [] { return AskGame("TARN.IsSceneMode('title')"); }},
    {"match: battle scene runs", [] { return AskGame("SceneConfig.battle_scene.IsRunning()"); }},
};

// The bench's steps on the game thread, from the phase hook: notes the
// first present and the title's, confirms on the title and stops the
// program once the first round has started.
class BootDriver {
public:
    BootDriver(LoadTimeline& timeline, BootTimes& times) : m_Timeline(&timeline), m_Times(&times) {}

    void OnRendererEvent(int code)
    {
        if (code == Renderer::kHookDeviceReady) MarkFileOpens();
        if (code == Renderer::kHookFrameStart) OnFrameStart();
        if (code == Renderer::kHookEndOfFrame) OnFrameEnd();
    }

private:
    // Main thread, once the device is set: start-up has given the registry
    // its opener and the I/O threads have not started.
    void MarkFileOpens()
    {
        application::FileContentsRegistry& registry = application::FileContentsRegistry::GetInstance();
        registry.SetFileOpener(halde::MakeRefCounted<MarkingFileOpener>(registry.GetFileOpener(), *m_Timeline));
    }

    // The previous frame has been presented (or not) and paced by now.
    void OnFrameStart()
    {
        const std::int64_t now = m_Timeline->Now();
        if (m_Times->m_FirstWaitStart >= 0 && m_Times->m_FirstWaitEnd < 0) m_Times->m_FirstWaitEnd = now;
        if (m_FlgPresentsThisFrame && m_Times->m_FirstPresent < 0) m_Times->m_FirstPresent = now;
        if (m_FlgPresentsThisFrame && m_FlgTitleThisFrame && m_Times->m_Title < 0) m_Times->m_Title = now;
        if (m_Times->m_Title >= 0 && m_Times->m_Confirm < 0 && ++m_FramesOnTitle == kConfirmAfterFrames) {
            g_MarkTimeline = m_Timeline;
            MarkMatchStartFunctions();
            PushReturnKey(true);
            m_Times->m_Confirm = m_Timeline->Now();
        }
        // The confirm walks on through the front end's menus (the mode
        // select's first item, the first fighter, its colour): Enter again
        // every kMenuTapFrames frames until the battle runs.
        if (m_Times->m_Confirm >= 0 && m_Times->m_BattleRunning < 0) {
            const int phase = ++m_FramesAfterConfirm % kMenuTapFrames;
            if (phase == 3) PushReturnKey(false);
            if (phase == 0) PushReturnKey(true);
        }
    }

    void OnFrameEnd()
    {
        // A frame of a fixed frame rate is presented unless it is the one
        // the frame loop waits in instead.
        m_FlgPresentsThisFrame = Renderer::GetInstance().IsPresented();
        if (!m_FlgPresentsThisFrame && m_Times->m_FirstWaitStart < 0) m_Times->m_FirstWaitStart = m_Timeline->Now();
        const bool pending = application::IsAnyLoadPending();
        if (pending != m_FlgLoadsPending) m_Timeline->Mark(pending ? "loads pending" : "no load pending");
        m_FlgLoadsPending = pending;
        m_FlgTitleThisFrame = m_Times->m_Title < 0 && AskGame("TARN.IsSceneMode('title')");
        while (m_NextStep < std::size(kBootSteps) && kBootSteps[m_NextStep].m_IsReached()) {
            m_Timeline->Mark(kBootSteps[m_NextStep++].m_Name);
        }
        if (m_Times->m_Confirm >= 0 && m_Times->m_BattleRunning < 0 &&
            AskGame("SceneConfig.battle_scene.IsRunning()")) {
            m_Times->m_BattleRunning = m_Timeline->Now();
        }
        if (m_Times->m_Confirm >= 0 && m_Times->m_RoundStart < 0) {
            m_Times->m_RoundStart = m_Timeline->FindMark("lua:round 1 starts");
            if (m_Times->m_RoundStart >= 0) Renderer::GetInstance().RequestStop();
        }
        if (m_Timeline->Now() > kGiveUpMicroseconds && m_Times->m_RoundStart < 0) {
            m_Times->m_Error = m_Times->m_Title < 0 ? "the title did not show" : "round 1 did not start";
            m_Times->m_RoundStart = m_Timeline->Now();
            Renderer::GetInstance().RequestStop();
        }
    }

    LoadTimeline* m_Timeline;
    BootTimes* m_Times;
    bool m_FlgPresentsThisFrame = false;
    bool m_FlgTitleThisFrame = false;
    int m_FramesOnTitle = 0;
    int m_FramesAfterConfirm = 0;
    std::size_t m_NextStep = 0;
    bool m_FlgLoadsPending = false;
};

// The program's run in this process, once.
struct BootRun {
    LoadTimeline m_Timeline;
    BootTimes m_Times;

    BootRun()
    {
        const char* data = std::getenv("TARN_DATA");
        const std::filesystem::path folder = data && *data ? data : TARN_DATA_DIR;
        const tarn_test::ScopedTarnHome home;
        // SDL_VIDEODRIVER=x11 with a DISPLAY runs it in a window instead.
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::filesystem::current_path(folder);

        m_Times.m_ProcessStart = -ProcessAgeMicroseconds();
        const LoadTimeline::LogRecorder log(m_Timeline);
        LoadTimeline::PhaseHook hook(m_Timeline);
        hook.JoinRendererList(Renderer::kHookDeviceReady);
        BootDriver driver(m_Timeline, m_Times);
        hook.m_OnEvent = [&driver](int code) { driver.OnRendererEvent(code); };
        m_Timeline.Start();
        m_Times.m_ExitCode = application::AppMain({(folder / "tarn").string()});
        m_Timeline.Stop();
        if (m_Times.m_Error.empty() && m_Times.m_RoundStart < 0) m_Times.m_Error = "the program ended early";
        if (!m_Times.m_Error.empty()) {
            std::fprintf(stderr, "title at %.1f ms, confirm at %.1f ms\n", m_Times.m_Title / 1000.0,
                         m_Times.m_Confirm / 1000.0);
            m_Timeline.Print(stderr, "the whole run", 0, m_Timeline.Now());
            return;
        }
        m_Timeline.Print(stderr, "process start to the title", 0, m_Times.m_Title);
        std::fprintf(stderr, "  (before the timeline: %.1f ms of process start-up)\n",
                     static_cast<double>(-m_Times.m_ProcessStart) / 1000.0);
        m_Timeline.PrintFrames(stderr, 0, m_Times.m_Title, 60);
        m_Timeline.Print(stderr, "confirm to round 1", m_Times.m_Confirm, m_Times.m_RoundStart);
        m_Timeline.PrintFrames(stderr, m_Times.m_Confirm, m_Times.m_RoundStart, 20);
    }

    static BootRun& Get()
    {
        static BootRun run;
        return run;
    }
};

// The span's time and the share of it in which no thread works; with an
// excluded interval inside it, the same without that interval.
void ReportSpan(benchmark::State& state, const BootRun& run, std::int64_t from, std::int64_t to,
                std::int64_t excludedFrom = 0, std::int64_t excludedTo = 0)
{
    // The timeline starts in this process: time before it counts as work.
    const LoadTimeline::Summary summary = run.m_Timeline.Summarise(std::max<std::int64_t>(from, 0), to);
    const double totalMs = static_cast<double>(to - from) / 1000.0;
    for (auto _ : state) state.SetIterationTime(totalMs / 1000.0);
    state.counters["ms"] = totalMs;
    state.counters["frames"] = summary.m_Frames;
    state.counters["idle_ms"] = summary.m_IdleMs;
    state.counters["idle_share"] = totalMs > 0 ? summary.m_IdleMs / totalMs : 0.0;
    if (excludedTo > excludedFrom) {
        const LoadTimeline::Summary excluded = run.m_Timeline.Summarise(excludedFrom, excludedTo);
        const double total = totalMs - excluded.m_TotalMs;
        state.counters["idle_share_less_first_wait"] = total > 0 ? (summary.m_IdleMs - excluded.m_IdleMs) / total : 0.0;
    }
}

void BM_BootToTitle(benchmark::State& state)
{
    const BootRun& run = BootRun::Get();
    if (!run.m_Times.m_Error.empty()) {
        state.SkipWithError(run.m_Times.m_Error.c_str());
        return;
    }
    ReportSpan(state, run, run.m_Times.m_ProcessStart, run.m_Times.m_Title, run.m_Times.m_FirstWaitStart,
               run.m_Times.m_FirstWaitEnd);
    state.counters["first_present_ms"] =
        static_cast<double>(run.m_Times.m_FirstPresent - run.m_Times.m_ProcessStart) / 1000.0;
}
BENCHMARK(BM_BootToTitle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConfirmToRoundStart(benchmark::State& state)
{
    const BootRun& run = BootRun::Get();
    if (!run.m_Times.m_Error.empty()) {
        state.SkipWithError(run.m_Times.m_Error.c_str());
        return;
    }
    ReportSpan(state, run, run.m_Times.m_Confirm, run.m_Times.m_RoundStart);
}
BENCHMARK(BM_ConfirmToRoundStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConfirmToBattleSceneRunning(benchmark::State& state)
{
    const BootRun& run = BootRun::Get();
    if (!run.m_Times.m_Error.empty()) {
        state.SkipWithError(run.m_Times.m_Error.c_str());
        return;
    }
    ReportSpan(state, run, run.m_Times.m_Confirm, run.m_Times.m_BattleRunning);
}
BENCHMARK(BM_ConfirmToBattleSceneRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
