#include "app/core/Renderer.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using tarn_test::FakeDevice;
using tarn_test::FakeRendererEnvironment;

// A hook that writes "hook<code>" into a shared log for every call.
class LoggingHook final : public RendererHook {
public:
    LoggingHook(std::vector<std::string>& log, std::string name = "hook") : m_Log(&log), m_Name(std::move(name)) {}
    void OnRendererEvent(int code) override { m_Log->push_back(m_Name + std::to_string(code)); }

private:
    std::vector<std::string>* m_Log;
    std::string m_Name;
};

class LoggingUpdater final : public FrameUpdater {
public:
    LoggingUpdater(std::vector<std::string>& log, std::string name) : m_Log(&log), m_Name(std::move(name)) {}
    void Update(halde::HdDevice*) override { m_Log->push_back(m_Name); }
    void CatchUpStep() override { m_Log->push_back(m_Name + ".catchup"); }

private:
    std::vector<std::string>* m_Log;
    std::string m_Name;
};

class RendererTest : public ::testing::Test {
protected:
    RendererTest()
    {
        auto device = std::make_unique<FakeDevice>();
        m_Device = device.get();
        m_Renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        m_Device->TakeCalls();
    }

    // Joins one hook to every list that the game thread calls in a frame.
    void JoinFrameLists(LoggingHook& hook)
    {
        for (int code : {2, 3, 4, 5, 13}) hook.JoinRendererList(m_Renderer, code);
    }

    // Device calls interleaved with the hook log: the fake's own record is
    // separate, so the test reads both.
    std::vector<std::string> m_Log;
    FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    FakeDevice* m_Device = nullptr;
};

TEST_F(RendererTest, SetDeviceClearsAndCallsListZero)
{
    Renderer renderer(m_Environment);
    LoggingHook hook(m_Log);
    hook.JoinRendererList(renderer, Renderer::kHookDeviceReady);
    auto device = std::make_unique<FakeDevice>();
    FakeDevice* fake = device.get();
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));

    EXPECT_EQ(m_Log, std::vector<std::string>{"hook0"});
    ASSERT_EQ(fake->GetClears().size(), 1u);
    EXPECT_EQ(fake->GetClears()[0].m_Colour, 0u);
    EXPECT_EQ(fake->GetClears()[0].m_Flags, halde::kClearColour | halde::kClearDepth);
    EXPECT_EQ(renderer.GetDeviceFeatureBits(), 0x05) << "value 8, the half-pixel offset, is clear";
    EXPECT_EQ(renderer.GetMaxTextureSize(), fake->GetMaxTextureSize());
}

TEST_F(RendererTest, FrameCallsHooksAndUpdatersInPhaseOrder)
{
    LoggingHook hook(m_Log);
    JoinFrameLists(hook);
    m_Renderer.SetMainUpdater(halde::MakeRefCounted<LoggingUpdater>(m_Log, "main"));
    m_Renderer.SetDrawUpdater(halde::MakeRefCounted<LoggingUpdater>(m_Log, "draw"));
    m_Renderer.SetDebugUpdater(halde::MakeRefCounted<LoggingUpdater>(m_Log, "debug"));
    // A task posted from another thread runs between lists 4 and 5.
    std::thread([this] {
        m_Renderer.Call(MakeRendererCallable([this](halde::HdDevice*) { m_Log.push_back("task"); }));
    }).join();

    m_Renderer.StepFrame();

    const std::vector<std::string> expected = {"hook2", "main", "hook3", "draw", "debug", "hook4", "task", "hook5"};
    EXPECT_EQ(m_Log, expected);
    EXPECT_EQ(m_Device->TakeCalls(), (std::vector<std::string>{"BeginScene", "EndScene"}));
}

TEST_F(RendererTest, FirstFrameDueIsNotPresentedThenFramesPresent)
{
    m_Renderer.StepFrame();
    EXPECT_EQ(m_Device->GetPresentCount(), 0);
    EXPECT_EQ(m_Environment.GetSleptMilliseconds(), Renderer::kFirstFrameWaitMs);

    m_Renderer.StepFrame();
    m_Renderer.StepFrame();
    EXPECT_EQ(m_Device->GetPresentCount(), 2);
}

TEST_F(RendererTest, PresentedFramesAreSpacedByAFramePeriod)
{
    m_Renderer.StepFrame(); // the skipped first presentation
    m_Renderer.StepFrame();
    const std::int64_t before = m_Environment.GetMilliseconds();
    m_Renderer.StepFrame();
    const std::int64_t spacing = m_Environment.GetMilliseconds() - before;
    EXPECT_GE(spacing, 15);
    EXPECT_LE(spacing, 17);
}

// Records, at each frame's main update, when the frame started and the
// sleeps since the previous one, then takes its duration off the fake clock.
class PacedUpdater final : public FrameUpdater {
public:
    PacedUpdater(FakeRendererEnvironment& environment, std::int64_t duration)
        : m_Environment(&environment), m_Duration(duration)
    {
    }
    void Update(halde::HdDevice*) override
    {
        m_Sleeps.push_back(m_Environment->TakeSleeps());
        m_Starts.push_back(m_Environment->GetMilliseconds());
        m_Environment->Advance(m_Duration);
    }

    std::vector<std::vector<std::int64_t>> m_Sleeps;
    std::vector<std::int64_t> m_Starts;

private:
    FakeRendererEnvironment* m_Environment;
    std::int64_t m_Duration;
};

TEST(RendererSelfPacingTest, FrameDurationsGiveTheirSleepsAndFrameStarts)
{
    // Self-paced frames take 17, 17 and 16 ms in turn: 60 frames a second.
    struct Phase {
        std::vector<std::int64_t> m_Sleeps; // between two frames' updates
        std::int64_t m_Period;              // from one frame's start to the next
    };
    struct Case {
        std::int64_t m_Duration;
        std::array<Phase, 3> m_Phases; // after a frame of each of the three periods
    };
    const Case cases[] = {
        // On to 10 ms after the start, then the rest of the period.
        {4, {Phase{{6, 7}, 17}, Phase{{6, 7}, 17}, Phase{{6, 6}, 16}}},
        {9, {Phase{{1, 7}, 17}, Phase{{1, 7}, 17}, Phase{{1, 6}, 16}}},
        {10, {Phase{{7}, 17}, Phase{{7}, 17}, Phase{{6}, 16}}},
        {12, {Phase{{5}, 17}, Phase{{5}, 17}, Phase{{4}, 16}}},
        {16, {Phase{{1}, 17}, Phase{{1}, 17}, Phase{{}, 16}}},
        {17, {Phase{{}, 17}, Phase{{}, 17}, Phase{{}, 17}}},
        {25, {Phase{{}, 25}, Phase{{}, 25}, Phase{{}, 25}}}, // a slow frame starts the next one at once
    };
    constexpr int kFrames = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Duration);
        FakeRendererEnvironment environment;
        Renderer renderer(environment);
        auto device = std::make_unique<FakeDevice>();
        // Presents wait for the retrace: only the self-pacing sleeps.
        device->SetExclusiveFullScreen(true);
        renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        renderer.SetSelfPacing(true);
        auto updater = halde::MakeRefCounted<PacedUpdater>(environment, c.m_Duration);
        renderer.SetMainUpdater(updater);
        int frames = 0;
        class StopHook final : public RendererHook {
        public:
            StopHook(Renderer& renderer, int& frames) : m_Renderer(&renderer), m_Frames(&frames) {}
            void OnRendererEvent(int) override
            {
                if (++*m_Frames == kFrames) m_Renderer->RequestStop();
            }

        private:
            Renderer* m_Renderer;
            int* m_Frames;
        } stop(renderer, frames);
        stop.JoinRendererList(renderer, Renderer::kHookEndOfFrame);
        halde::HdThread thread;
        renderer.Run(thread);

        // The first frame is not presented (it sleeps instead), so the
        // steady pattern holds from the third frame on. The sleeps before a
        // frame follow the period of the frame before it.
        ASSERT_EQ(updater->m_Starts.size(), static_cast<std::size_t>(kFrames));
        for (int frame = 3; frame < kFrames; ++frame) {
            const Phase& phase = c.m_Phases[(frame - 1) % 3];
            EXPECT_EQ(updater->m_Sleeps[frame], phase.m_Sleeps) << "frame " << frame;
            EXPECT_EQ(updater->m_Starts[frame] - updater->m_Starts[frame - 1], phase.m_Period) << "frame " << frame;
        }
    }
}

TEST(RendererFrameSkipTest, SlowFramesArePresentedInTheirRatesExactPattern)
{
    struct Case {
        std::int64_t m_StepMs;
        std::string m_Pattern; // P presented, S simulated only
    };
    const Case cases[] = {
        {16, "P"},   // 60 frames per second or more: every frame
        {25, "PS"},  // 40 snaps to 30: every second frame
        {50, "PSS"}, // 20: one frame of three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_StepMs);
        FakeRendererEnvironment environment;
        environment.SetFrameRateMethod(0); // variable frame rate: skipping allowed
        Renderer renderer(environment);
        auto device = std::make_unique<FakeDevice>();
        FakeDevice* fake = device.get();
        // Presents wait for the retrace: the clock moves only by the steps.
        device->SetExclusiveFullScreen(true);
        renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        std::string presents;
        for (int frame = 0; frame < 120; ++frame) {
            environment.Advance(c.m_StepMs);
            const int before = fake->GetPresentCount();
            renderer.StepFrame();
            presents += fake->GetPresentCount() > before ? 'P' : 'S';
        }
        // The first frame's 500 ms wait stays in the estimate's ring for ten
        // estimates; once it has left, the pattern repeats exactly.
        const std::string settled = presents.substr(presents.find('P', 90));
        std::string expected;
        while (expected.size() < settled.size()) expected += c.m_Pattern;
        EXPECT_EQ(settled, expected.substr(0, settled.size())) << presents;
    }
}

TEST_F(RendererTest, CatchUpPassesRunOnlyWhileAWatchedGameRuns)
{
    LoggingHook hook(m_Log);
    JoinFrameLists(hook);
    m_Renderer.SetMainUpdater(halde::MakeRefCounted<LoggingUpdater>(m_Log, "main"));

    m_Environment.SetPendingCatchUpPasses(2);
    m_Renderer.StepFrame();
    EXPECT_EQ(m_Log.front(), "hook2") << "no watched game: no catch-up";
    EXPECT_EQ(m_Environment.GetPendingCatchUpPasses(), 2);

    m_Log.clear();
    m_Environment.SetWatchGameRunning(true);
    m_Renderer.StepFrame();
    m_Environment.SetWatchGameRunning(false);
    // While the watched game runs, catch-up passes call list 13 but not the
    // script's catch-up step.
    const std::vector<std::string> expected = {"hook13", "hook13", "hook2", "main", "hook3", "hook4", "hook5"};
    EXPECT_EQ(m_Log, expected);
    EXPECT_EQ(m_Environment.GetPendingCatchUpPasses(), 0);

    m_Log.clear();
    m_Renderer.StepCatchUp();
    EXPECT_EQ(m_Log, (std::vector<std::string>{"hook13", "main.catchup"}));
}

TEST_F(RendererTest, FixedFrameRatePresentsEveryFrameHoweverSlow)
{
    m_Environment.SetFrameRateMethod(RendererEnvironment::kFixedFrameRateMethod);
    for (int i = 0; i < 20; ++i) {
        m_Environment.Advance(50); // 20 frames per second
        m_Renderer.StepFrame();
    }
    EXPECT_EQ(m_Device->GetPresentCount(), 19);

    m_Environment.SetFrameSkipAllowed(true);
    const int before = m_Device->GetPresentCount();
    for (int i = 0; i < 60; ++i) {
        m_Environment.Advance(50);
        m_Renderer.StepFrame();
    }
    EXPECT_LT(m_Device->GetPresentCount() - before, 40) << "the online layer allows skipping";
}

// A hook that leaves its list during its own call.
class LeavingHook final : public RendererHook {
public:
    explicit LeavingHook(std::vector<std::string>& log) : m_Log(&log) {}
    void OnRendererEvent(int code) override
    {
        m_Log->push_back("leaving" + std::to_string(code));
        LeaveRendererLists();
    }

private:
    std::vector<std::string>* m_Log;
};

TEST_F(RendererTest, HooksRunInJoiningOrderAndMayLeaveDuringTheirCall)
{
    LoggingHook first(m_Log, "first");
    LeavingHook leaving(m_Log);
    LoggingHook last(m_Log, "last");
    first.JoinRendererList(m_Renderer, 9);
    leaving.JoinRendererList(m_Renderer, 9);
    last.JoinRendererList(m_Renderer, 9);

    m_Renderer.CallHooks(9);
    m_Renderer.CallHooks(9);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"first9", "leaving9", "last9", "first9", "last9"}));
}

TEST_F(RendererTest, DestroyedHookIsInNoList)
{
    {
        LoggingHook hook(m_Log);
        for (int code = 0; code < Renderer::kHookCount; ++code) hook.JoinRendererList(m_Renderer, code);
        EXPECT_EQ(m_Renderer.CountHooks(12), 1);
    }
    for (int code = 0; code < Renderer::kHookCount; ++code) EXPECT_EQ(m_Renderer.CountHooks(code), 0);
}

TEST_F(RendererTest, CallRunsAtOnceOnTheMainThreadAndQueuesElsewhere)
{
    bool ran = false;
    m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice* device) { ran = device != nullptr; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(m_Renderer.GetQueuedCallCount(), 0);

    std::atomic<int> runs{0};
    std::thread([&] { m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice*) { ++runs; })); }).join();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(m_Renderer.GetQueuedCallCount(), 1);
    m_Renderer.RunQueuedCalls();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(m_Renderer.GetQueuedCallCount(), 0);
}

TEST_F(RendererTest, MainThreadCallIsQueuedWhileAnotherThreadHoldsTheContext)
{
    m_Device->HoldContextElsewhere();
    bool ran = false;
    m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice*) { ran = true; }));
    EXPECT_FALSE(ran) << "only the context's holder may touch the device";
    EXPECT_EQ(m_Renderer.GetQueuedCallCount(), 1);
}

TEST_F(RendererTest, TaskPostedByARunningTaskWhileTheQueueIsFullRunsAtOnce)
{
    std::atomic<int> runs{0};
    std::thread([&] {
        for (int i = 0; i < RendererTaskQueue::kSlotCount; ++i) {
            m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice*) {
                if (runs++ == 0) m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice*) { ++runs; }));
            }));
        }
    }).join();
    ASSERT_EQ(m_Renderer.GetQueuedCallCount(), RendererTaskQueue::kSlotCount);

    // The game thread holds the context while it drains the queue.
    m_Device->ReleaseContext();
    std::thread gameThread([&] {
        m_Device->AcquireContext();
        m_Renderer.RunQueuedCalls();
        m_Device->ReleaseContext();
    });
    gameThread.join();
    EXPECT_EQ(runs, RendererTaskQueue::kSlotCount + 1);
    EXPECT_EQ(m_Device->GetRefusedAcquireCount(), 0);
}

TEST_F(RendererTest, The257thPosterWaitsForTheGameThreadToDrain)
{
    std::atomic<int> posted{0};
    std::atomic<int> runs{0};
    std::thread poster([&] {
        for (int i = 0; i < RendererTaskQueue::kSlotCount + 1; ++i) {
            m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice*) { ++runs; }));
            ++posted;
        }
    });
    while (posted < RendererTaskQueue::kSlotCount) std::this_thread::yield();
    // The poster now waits for a slot: give it time to (wrongly) get one.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_EQ(posted, RendererTaskQueue::kSlotCount);
    EXPECT_EQ(m_Renderer.GetQueuedCallCount(), RendererTaskQueue::kSlotCount);

    m_Renderer.RunQueuedCalls();
    poster.join();
    m_Renderer.RunQueuedCalls();
    EXPECT_EQ(runs, RendererTaskQueue::kSlotCount + 1);
}

TEST_F(RendererTest, ShutdownDiscardsPendingTasksAndHandsTheDeviceBack)
{
    LoggingHook hook(m_Log);
    hook.JoinRendererList(m_Renderer, Renderer::kHookShutdown);
    std::atomic<int> runs{0};
    std::thread([&] { m_Renderer.Call(MakeRendererCallable([&](halde::HdDevice*) { ++runs; })); }).join();

    std::unique_ptr<halde::HdDevice> device = m_Renderer.Shutdown();
    EXPECT_EQ(device->GetImpl(), m_Device);
    EXPECT_EQ(m_Renderer.GetDevice(), nullptr);
    EXPECT_EQ(m_Log, std::vector<std::string>{"hook8"});
    EXPECT_EQ(m_Renderer.GetQueuedCallCount(), 0);
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace application
