#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using tarn_test::FakeDevice;
using tarn_test::FakeRendererEnvironment;

// Runs a callback for every call of the lists it joined.
class CallbackHook final : public RendererHook {
public:
    explicit CallbackHook(std::function<void(int)> callback) : m_Callback(std::move(callback)) {}
    void OnRendererEvent(int code) override { m_Callback(code); }

private:
    std::function<void(int)> m_Callback;
};

// The main loop and the game thread on a scripted device and a clock that
// moves only when they sleep, so hundreds of passes take no real time.
class RendererMainLoopTest : public ::testing::Test {
protected:
    RendererMainLoopTest()
    {
        auto device = std::make_unique<FakeDevice>();
        m_Device = device.get();
        m_Renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        m_FrameHook.JoinRendererList(m_Renderer, Renderer::kHookFrameStart);
    }

    // Main-loop passes seen by hook 9, and frames started on the game thread.
    std::atomic<int> m_Frames{0};
    CallbackHook m_FrameHook{[this](int) { ++m_Frames; }};
    FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    FakeDevice* m_Device = nullptr;
};

TEST_F(RendererMainLoopTest, QuitMessageEndsTheLoopWithItsValue)
{
    std::atomic<bool> gameThreadStarted{false};
    std::atomic<bool> gameThreadEnded{false};
    CallbackHook lifecycle([&](int code) {
        if (code == Renderer::kHookGameThreadStart) gameThreadStarted = true;
        if (code == Renderer::kHookGameThreadEnd) gameThreadEnded = true;
    });
    lifecycle.JoinRendererList(m_Renderer, Renderer::kHookGameThreadStart);
    lifecycle.JoinRendererList(m_Renderer, Renderer::kHookGameThreadEnd);
    CallbackHook mainPass([&](int) {
        if (m_Frames >= 10) m_Device->PostQuit(7);
    });
    mainPass.JoinRendererList(m_Renderer, Renderer::kHookMainPass);

    EXPECT_EQ(m_Renderer.RunMainLoop(), 7);
    EXPECT_TRUE(gameThreadStarted);
    EXPECT_TRUE(gameThreadEnded);
    EXPECT_TRUE(m_Renderer.IsStopRequested());
    EXPECT_EQ(m_Environment.GetMainLoopEndCount(), 1) << "online play hears of the end once";
    EXPECT_FALSE(m_Renderer.GetGameThread().IsStarted()) << "joined and flags cleared";
    EXPECT_GE(m_Device->GetPresentCount(), 1);
}

TEST_F(RendererMainLoopTest, GameThreadThatCannotBeStartedEndsWithMinusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // No thread can get a stack of this size.
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, std::size_t{1} << 46);
            pthread_setattr_default_np(&attributes);
            const int exitCode = m_Renderer.RunMainLoop();
            std::exit(exitCode == Renderer::kExitGameThreadNotStarted && m_Frames == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "the game thread could not be started");
}

TEST_F(RendererMainLoopTest, FailedDeviceCheckEndsWithMinusOne)
{
    CallbackHook mainPass([&](int) {
        if (m_Frames >= 3) m_Device->FailChecks();
    });
    mainPass.JoinRendererList(m_Renderer, Renderer::kHookMainPass);
    EXPECT_EQ(m_Renderer.RunMainLoop(), -1);
}

TEST_F(RendererMainLoopTest, LostDeviceIsResetAndTheGameStaysParkedToSettle)
{
    std::atomic<int> resets{0};
    int pass = 0;
    int passAtReset = -1;
    int framesAtReset = -1;
    int lastParkedPass = -1;
    int framesAtLastParkedPass = -1;
    CallbackHook reset([&](int) {
        ++resets;
        passAtReset = pass;
        framesAtReset = m_Frames;
    });
    reset.JoinRendererList(m_Renderer, Renderer::kHookAfterReset);
    CallbackHook mainPass([&](int) {
        ++pass;
        if (pass == 20) m_Device->Lose(5);
        if (passAtReset < 0) return;
        if (m_Device->IsPaused()) {
            lastParkedPass = pass;
            framesAtLastParkedPass = m_Frames;
        } else if (m_Frames > framesAtReset + 5) {
            m_Device->PostQuit(0);
        }
    });
    mainPass.JoinRendererList(m_Renderer, Renderer::kHookMainPass);

    EXPECT_EQ(m_Renderer.RunMainLoop(), 0);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(m_Device->GetResetCount(), 1);
    EXPECT_GE(lastParkedPass - passAtReset, Renderer::kSettlePasses);
    EXPECT_EQ(framesAtLastParkedPass, framesAtReset) << "no frame ran while parked";
    ASSERT_GE(m_Device->GetClears().size(), 2u) << "cleared again after the reset";
}

TEST_F(RendererMainLoopTest, InputDeviceArrivalAndRemovalReachListsTenAndEleven)
{
    std::atomic<int> arrivals{0};
    std::atomic<int> removals{0};
    CallbackHook devices([&](int code) { ++(code == Renderer::kHookDeviceArrived ? arrivals : removals); });
    devices.JoinRendererList(m_Renderer, Renderer::kHookDeviceArrived);
    devices.JoinRendererList(m_Renderer, Renderer::kHookDeviceRemoved);
    bool signalled = false;
    CallbackHook mainPass([&](int) {
        if (!signalled && m_Frames >= 2) {
            m_Device->SignalDeviceArrival();
            m_Device->SignalDeviceRemoval();
            signalled = true;
        }
        if (removals == 1) m_Device->PostQuit(0);
    });
    mainPass.JoinRendererList(m_Renderer, Renderer::kHookMainPass);

    EXPECT_EQ(m_Renderer.RunMainLoop(), 0);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(removals, 1);
}

TEST_F(RendererMainLoopTest, DesktopSizeChangeIsActedOnAfterItsDebounce)
{
    std::atomic<int> frameOfChange{-1};
    std::atomic<int> frameOfReapply{-1};
    CallbackHook frames([&](int) {
        const int frame = m_Frames;
        if (frame == 30) {
            m_Environment.SetDesktopSize(2560, 1440);
            frameOfChange = frame;
        }
        if (frameOfReapply < 0 && m_Device->GetReapplyWindowCount() > 0) frameOfReapply = frame;
    });
    frames.JoinRendererList(m_Renderer, Renderer::kHookFrameStart);
    CallbackHook mainPass([&](int) {
        if (frameOfReapply >= 0) m_Device->PostQuit(0);
    });
    mainPass.JoinRendererList(m_Renderer, Renderer::kHookMainPass);

    EXPECT_EQ(m_Renderer.RunMainLoop(), 0);
    ASSERT_GE(frameOfReapply, 0);
    // Seen at the next once-a-second check, acted on 59 passes later.
    const int delay = frameOfReapply - frameOfChange;
    EXPECT_GE(delay, Renderer::kDesktopDebouncePasses);
    EXPECT_LE(delay, Renderer::kDesktopDebouncePasses + 70);
    EXPECT_EQ(m_Device->GetReapplyWindowCount(), 1);
}

// ---------------------------------------------------------------------------
// Fatal stops

TEST_F(RendererMainLoopTest, AFatalStopEndsTheGameThreadInOrderWithTheFatalCode)
{
    std::atomic<bool> gameThreadEnded{false};
    CallbackHook ending([&](int) { gameThreadEnded = true; });
    ending.JoinRendererList(m_Renderer, Renderer::kHookGameThreadEnd);
    CallbackHook frames([&](int) {
        if (m_Frames == 3) m_Renderer.RequestFatalStop();
    });
    frames.JoinRendererList(m_Renderer, Renderer::kHookFrameStart);

    // The window would have ended with 0.
    EXPECT_EQ(m_Renderer.RunMainLoop(), Renderer::kFatalExitCode);
    EXPECT_TRUE(m_Renderer.IsFatalStopRequested());
    EXPECT_TRUE(gameThreadEnded);
    EXPECT_EQ(m_Frames, 3);
}

// Whatever leaves a hook on the game thread ends up in the game thread's
// last catch: logged, and the program stops through its shutdown with the
// fatal code instead of std::terminate.
TEST_F(RendererMainLoopTest, AnExceptionLeavingTheGameThreadIsLoggedAndStopsWithTheFatalCode)
{
    struct Case {
        const char* m_Name;
        int m_List;
        void (*m_Throw)();
        const char* m_Line;
        // Frames started; -1 when the quit ends them.
        int m_Frames;
    };
    const Case cases[] = {
        {"exception at the thread's start", Renderer::kHookGameThreadStart, [] { throw std::runtime_error("start"); },
         "> Renderer: Run: an exception left the game thread's start: start\n", 0},
        {"standard exception in a frame", Renderer::kHookFrameStart,
         [] { throw std::runtime_error("broken data"); },
         "> Renderer: Run: an exception left the frame loop: broken data\n", 5},
        {"other exception in a frame", Renderer::kHookAfterDraw, [] { throw 42; },
         "> Renderer: Run: an exception of unknown type left the frame loop\n", 5},
        {"exception at the thread's end", Renderer::kHookGameThreadEnd, [] { throw std::runtime_error("end"); },
         "> Renderer: Run: an exception left the game thread's end: end\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        tarn_test::CapturingLog log;
        FakeRendererEnvironment environment;
        Renderer renderer(environment);
        auto device = std::make_unique<FakeDevice>();
        FakeDevice& fake = *device;
        renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        std::atomic<int> frames{0};
        std::atomic<bool> gameThreadEnded{false};
        CallbackHook counter([&](int code) {
            if (code == Renderer::kHookFrameStart) ++frames;
            if (code == Renderer::kHookGameThreadEnd) gameThreadEnded = true;
        });
        counter.JoinRendererList(renderer, Renderer::kHookFrameStart);
        counter.JoinRendererList(renderer, Renderer::kHookGameThreadEnd);
        CallbackHook thrower([&](int) {
            if (frames >= 5 || c.m_List == Renderer::kHookGameThreadStart || c.m_List == Renderer::kHookGameThreadEnd) {
                c.m_Throw();
            }
        });
        thrower.JoinRendererList(renderer, c.m_List);
        // A loop that was not stopped ends with 0 once it ran long enough.
        CallbackHook mainPass([&](int) {
            if (frames >= 20) fake.PostQuit(0);
        });
        mainPass.JoinRendererList(renderer, Renderer::kHookMainPass);

        EXPECT_EQ(renderer.RunMainLoop(), Renderer::kFatalExitCode);
        EXPECT_TRUE(renderer.IsFatalStopRequested());
        EXPECT_TRUE(gameThreadEnded) << "the thread's end runs after a frame that threw";
        if (c.m_Frames >= 0) {
            EXPECT_EQ(frames, c.m_Frames) << "no frame after the one that threw";
        }
        EXPECT_TRUE(log.Contains(c.m_Line)) << log.GetText();
    }
}

} // namespace
} // namespace application
