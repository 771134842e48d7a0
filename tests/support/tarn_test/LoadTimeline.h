#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "halde/HdDebuggerLog.h"

namespace tarn_test {

// A timeline of a load in this process, taken from outside the program's
// code: a sampler thread reads the state of every thread of the process from
// /proc every period (a thread that runs or is ready to run works; one that
// sleeps or waits does not), the game thread's frame phases come from
// Renderer hooks, and every debug-log line is kept with its time. From it a
// span of time splits into the share in which no thread works (the process
// waits) and what worked: the game thread by frame phase, the main thread,
// the graphics driver's threads and all others (the I/O threads with their
// file reads, the inflating I/O worker pool, the sound engine).
class LoadTimeline {
public:
    using Clock = std::chrono::steady_clock;

    // Where the game thread is in its frame, set by the phase hook.
    enum Phase : std::uint8_t {
        kPhaseNone = 0,
        kPhaseScript,       // frame start: the input hooks and the main updater (the scripts)
        kPhaseScenes,       // after the update: the scenes' updates and the drawing
        kPhaseDeviceTasks,  // after drawing: pause, load polls, the queued device tasks
        kPhaseFrameEnd,     // end of frame: the hooks of audio, AI and online play
        kPhasePresent,      // after them: the present (or the first frame's wait) and the pacing
        kPhaseCount
    };
    static constexpr std::array<const char*, kPhaseCount> kPhaseNames = {
        "outside frames", "input and script", "scenes and draw", "device tasks", "end-of-frame hooks",
        "present and pacing"};

    // What worked in one sample.
    struct Sample {
        std::int64_t m_Microseconds = 0;
        Phase m_GamePhase = kPhaseNone;
        bool m_FlgGameWorks = false;
        bool m_FlgMainWorks = false;
        std::uint16_t m_DriverThreads = 0;  // the GL driver's worker threads
        std::uint16_t m_OtherThreads = 0;   // I/O, fill, sound and every other thread
        bool IsIdle() const noexcept { return !m_FlgGameWorks && !m_FlgMainWorks && !m_DriverThreads && !m_OtherThreads; }
    };

    // One span summarised: times in milliseconds.
    struct Summary {
        double m_TotalMs = 0.0;
        double m_IdleMs = 0.0;
        int m_Frames = 0;
        std::array<double, kPhaseCount> m_GameMsByPhase{};   // game thread working, by phase
        std::array<double, kPhaseCount> m_IdleMsByPhase{};   // nothing working, by the game thread's phase
        double m_MainMs = 0.0;
        double m_DriverThreadMs = 0.0;
        double m_OtherThreadMs = 0.0;
    };

    // Frame phases of the program's Renderer. Joins the game thread's start
    // list now (before the game thread runs) and the frame lists from the
    // game thread itself, as hooks must.
    class PhaseHook final : public application::RendererHook {
    public:
        explicit PhaseHook(LoadTimeline& timeline) : m_Timeline(&timeline)
        {
            JoinRendererList(application::Renderer::kHookGameThreadStart);
        }
        void OnRendererEvent(int code) override
        {
            using application::Renderer;
            switch (code) {
            case Renderer::kHookGameThreadStart:
                m_Timeline->SetGameThread(CurrentThreadId());
                JoinRendererList(Renderer::kHookFrameStart);
                JoinRendererList(Renderer::kHookAfterUpdate);
                JoinRendererList(Renderer::kHookAfterDraw);
                JoinRendererList(Renderer::kHookEndOfFrame);
                break;
            case Renderer::kHookFrameStart:
                m_Timeline->EnterPhase(kPhaseScript);
                m_Timeline->CountFrame();
                // Hooks that joined the end of the frame since stay before
                // the present mark.
                m_PresentMark.LeaveRendererLists();
                m_PresentMark.JoinRendererList(Renderer::kHookEndOfFrame);
                break;
            case Renderer::kHookAfterUpdate: m_Timeline->EnterPhase(kPhaseScenes); break;
            case Renderer::kHookAfterDraw: m_Timeline->EnterPhase(kPhaseDeviceTasks); break;
            case Renderer::kHookEndOfFrame: m_Timeline->EnterPhase(kPhaseFrameEnd); break;
            default: break;
            }
            if (m_OnEvent) m_OnEvent(code);
        }
        // Called after each event on the game thread: the bench's own steps.
        std::function<void(int)> m_OnEvent;

    private:
        // The last hook of the end of the frame: what follows it is the
        // present and the pacing.
        class PresentMark final : public application::RendererHook {
        public:
            explicit PresentMark(LoadTimeline& timeline) : m_Timeline(&timeline) {}
            void OnRendererEvent(int) override { m_Timeline->EnterPhase(kPhasePresent); }

        private:
            LoadTimeline* m_Timeline;
        };

        LoadTimeline* m_Timeline;
        PresentMark m_PresentMark{*m_Timeline};
    };

    // Stands in for the debug log while it lives: every line is kept with
    // its time, nothing is printed.
    class LogRecorder final : public halde::HdDebuggerLog {
    public:
        explicit LogRecorder(LoadTimeline& timeline) : m_Timeline(&timeline), m_Previous(SetInstanceForTesting(this)) {}
        ~LogRecorder() override { SetInstanceForTesting(m_Previous); }
        LogRecorder(const LogRecorder&) = delete;
        LogRecorder& operator=(const LogRecorder&) = delete;
        void Write(std::string_view utf8Text) override { m_Timeline->Mark(utf8Text); }

    private:
        LoadTimeline* m_Timeline;
        halde::HdDebuggerLog* m_Previous;
    };

    explicit LoadTimeline(std::chrono::microseconds period = std::chrono::microseconds(1000))
        : m_Period(period), m_Start(Clock::now())
    {
    }
    ~LoadTimeline() { Stop(); }
    LoadTimeline(const LoadTimeline&) = delete;
    LoadTimeline& operator=(const LoadTimeline&) = delete;

    static pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

    // Microseconds since the timeline was made.
    std::int64_t Now() const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_Start).count();
    }
    Clock::time_point GetStart() const noexcept { return m_Start; }

    void Start()
    {
        m_MainThread = CurrentThreadId();
        m_FlgRunning = true;
        m_Sampler = std::thread([this] { RunSampler(); });
    }
    void Stop()
    {
        m_FlgRunning = false;
        if (m_Sampler.joinable()) m_Sampler.join();
    }

    void SetGameThread(pid_t thread) { m_GameThread.store(thread); }
    void EnterPhase(Phase phase)
    {
        m_Phase.store(phase);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_PhaseChanges.emplace_back(Now(), phase);
    }
    void CountFrame()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FrameStarts.push_back(Now());
    }
    void Mark(std::string_view text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Marks.emplace_back(Now(), std::string(text));
    }
    // The time of the first mark holding the text, or -1.
    std::int64_t FindMark(std::string_view text) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [time, line] : m_Marks) {
            if (line.find(text) != std::string::npos) return time;
        }
        return -1;
    }
    std::vector<std::pair<std::int64_t, std::string>> GetMarks() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Marks;
    }

    // The span [from, to) in microseconds of the timeline; call after Stop.
    Summary Summarise(std::int64_t from, std::int64_t to) const
    {
        Summary summary;
        summary.m_TotalMs = static_cast<double>(to - from) / 1000.0;
        for (std::int64_t start : m_FrameStarts) summary.m_Frames += (start >= from && start < to) ? 1 : 0;
        for (std::size_t i = 0; i < m_Samples.size(); ++i) {
            const Sample& sample = m_Samples[i];
            if (sample.m_Microseconds < from || sample.m_Microseconds >= to) continue;
            // Each sample stands for the time up to the next one.
            const std::int64_t next = i + 1 < m_Samples.size() ? m_Samples[i + 1].m_Microseconds : to;
            const double ms = static_cast<double>(std::min(next, to) - sample.m_Microseconds) / 1000.0;
            if (sample.IsIdle()) {
                summary.m_IdleMs += ms;
                summary.m_IdleMsByPhase[sample.m_GamePhase] += ms;
            }
            if (sample.m_FlgGameWorks) summary.m_GameMsByPhase[sample.m_GamePhase] += ms;
            if (sample.m_FlgMainWorks) summary.m_MainMs += ms;
            summary.m_DriverThreadMs += ms * sample.m_DriverThreads;
            summary.m_OtherThreadMs += ms * sample.m_OtherThreads;
        }
        return summary;
    }

    // Prints the game thread's frames that start inside the span, at most
    // `limit`: the milliseconds of each phase.
    void PrintFrames(std::FILE* out, std::int64_t from, std::int64_t to, int limit) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::fprintf(out, "  frame    start  script  scenes   tasks   hooks present   (ms)\n");
        int printed = 0;
        for (std::size_t i = 0; i < m_PhaseChanges.size() && printed < limit; ++i) {
            const auto [start, phase] = m_PhaseChanges[i];
            if (phase != kPhaseScript || start < from || start >= to) continue;
            std::array<double, kPhaseCount> ms{};
            std::size_t j = i;
            for (; j + 1 < m_PhaseChanges.size(); ++j) {
                ms[m_PhaseChanges[j].second] +=
                    static_cast<double>(m_PhaseChanges[j + 1].first - m_PhaseChanges[j].first) / 1000.0;
                if (m_PhaseChanges[j + 1].second == kPhaseScript) break;
            }
            std::fprintf(out, "  %5d %8.1f %7.1f %7.1f %7.1f %7.1f %7.1f\n", printed,
                         static_cast<double>(start - from) / 1000.0, ms[kPhaseScript], ms[kPhaseScenes],
                         ms[kPhaseDeviceTasks], ms[kPhaseFrameEnd], ms[kPhasePresent]);
            ++printed;
        }
    }

    // Prints a span's summary and the debug-log lines inside it.
    void Print(std::FILE* out, const char* title, std::int64_t from, std::int64_t to) const
    {
        const Summary s = Summarise(from, to);
        std::fprintf(out, "%s: %.1f ms, %d frames, no thread works %.1f ms (%.0f %%)\n", title, s.m_TotalMs,
                     s.m_Frames, s.m_IdleMs, s.m_TotalMs > 0 ? 100.0 * s.m_IdleMs / s.m_TotalMs : 0.0);
        for (int phase = 0; phase < kPhaseCount; ++phase) {
            std::fprintf(out, "  game thread in %-28s works %8.1f ms, all wait %8.1f ms\n", kPhaseNames[phase],
                         s.m_GameMsByPhase[phase], s.m_IdleMsByPhase[phase]);
        }
        std::fprintf(out, "  main thread works %.1f ms; driver threads %.1f thread-ms; other threads %.1f thread-ms\n",
                     s.m_MainMs, s.m_DriverThreadMs, s.m_OtherThreadMs);
        for (const auto& [time, line] : GetMarks()) {
            if (time < from || time >= to) continue;
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            std::fprintf(out, "  %9.1f ms  %s\n", static_cast<double>(time - from) / 1000.0, text.c_str());
        }
    }

private:
    void RunSampler()
    {
        const pid_t self = CurrentThreadId();
        while (m_FlgRunning) {
            Sample sample;
            sample.m_Microseconds = Now();
            sample.m_GamePhase = m_Phase.load();
            const pid_t game = m_GameThread.load();
            if (DIR* tasks = ::opendir("/proc/self/task")) {
                while (const dirent* entry = ::readdir(tasks)) {
                    if (entry->d_name[0] == '.') continue;
                    const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
                    if (thread == self) continue;
                    std::string name;
                    if (!IsWorking(entry->d_name, name)) continue;
                    if (thread == game) {
                        sample.m_FlgGameWorks = true;
                    } else if (thread == m_MainThread) {
                        sample.m_FlgMainWorks = true;
                    } else if (name.rfind("llvmpipe", 0) == 0 || name.rfind("gallium", 0) == 0) {
                        ++sample.m_DriverThreads;
                    } else {
                        ++sample.m_OtherThreads;
                    }
                }
                ::closedir(tasks);
            }
            m_Samples.push_back(sample);
            std::this_thread::sleep_for(m_Period);
        }
    }

    // Whether the thread runs or is ready to run ("R" in its stat line); its
    // name comes with the answer.
    static bool IsWorking(const char* thread, std::string& name)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", thread);
        std::FILE* file = std::fopen(path, "r");
        if (!file) return false;
        char line[512];
        const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[length] = '\0';
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        if (!open || !close || close[1] == '\0' || close[2] == '\0') return false;
        name.assign(open + 1, close);
        return close[2] == 'R';
    }

    std::chrono::microseconds m_Period;
    Clock::time_point m_Start;
    pid_t m_MainThread = 0;
    std::atomic<pid_t> m_GameThread{0};
    std::atomic<Phase> m_Phase{kPhaseNone};
    std::atomic<bool> m_FlgRunning{false};
    std::thread m_Sampler;
    // Written by the sampler only; read after Stop.
    std::vector<Sample> m_Samples;
    mutable std::mutex m_Mutex;
    std::vector<std::int64_t> m_FrameStarts;
    std::vector<std::pair<std::int64_t, Phase>> m_PhaseChanges;
    std::vector<std::pair<std::int64_t, std::string>> m_Marks;
};

} // namespace tarn_test
