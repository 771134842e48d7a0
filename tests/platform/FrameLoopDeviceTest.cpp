// The frame loop on the OpenGL device: the graphics context handed between
// the main and the game thread, and a simulated device loss running the
// reset path, the device-lost list and the parked passes for real.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "halde/HdDevice.h"
#include "halde/platform/AuxDeviceLostTrackable.h"
#include "halde/platform/GlContext.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using halde::platform::gl_detail::IsLiveContextCurrent;

// Turns a lambda into a renderer hook. The lambdas in these tests capture locals by reference, so
// those locals are declared before the hook and outlive it.
class CallbackHook final : public RendererHook {
public:
    explicit CallbackHook(std::function<void(int)> callback) : m_Callback(std::move(callback)) {}
    void OnRendererEvent(int code) override { m_Callback(code); }

private:
    std::function<void(int)> m_Callback;
};

// Writes its loss and reset callbacks into a log shared with other trackables. It holds plain
// pointers to the log and the mutex, so both must outlive it.
class LoggingTrackable final : public halde::platform::AuxDeviceLostTrackable {
public:
    LoggingTrackable(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : m_Name(std::move(name)), m_Log(&log), m_Mutex(&mutex)
    {
        // Registration comes after the members are set, so a callback finds the name, the log and
        // the mutex ready. The order of construction is also the order of registration, on which
        // the expected log depends.
        TrackDeviceLoss();
    }
    void OnDeviceLost() override { Add("lost " + m_Name); }
    void OnDeviceReset() override { Add("reset " + m_Name); }

private:
    void Add(std::string entry)
    {
        std::lock_guard<std::mutex> lock(*m_Mutex);
        // The suffix makes the entry differ from the expected text, so a callback that runs
        // without the context fails the log comparison with no extra flag.
        m_Log->push_back(std::move(entry) + (IsLiveContextCurrent() ? "" : " without context"));
    }

    std::string m_Name;
    std::vector<std::string>* m_Log;
    std::mutex* m_Mutex;
};

TEST(FrameLoopDeviceTest, ASimulatedLossParksTheGameAndResetsTrackedObjectsNewestFirst)
{
    tarn_test::FakeRendererEnvironment environment;
    Renderer renderer(environment);
    auto device = tarn_platform_test::MakeOffscreenDevice();
    ASSERT_NE(device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
    // Taken before ownership moves to the renderer through HdDevice. The pointer is used by the
    // hooks and the checks up to the shutdown at the end of the test.
    halde::platform::DeviceImpl* impl = device.get();
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));

    std::mutex logMutex;
    std::vector<std::string> log;
    LoggingTrackable older("older", log, logMutex);
    LoggingTrackable newer("newer", log, logMutex);

    // The game thread writes the frame counters while hooks on the main thread read them, so they
    // are atomic.
    std::atomic<int> frames{0};
    std::atomic<int> framesWithoutContext{0};
    std::atomic<int> resets{0};
    std::atomic<int> resetsWithoutContext{0};
    // Minus one means that the moment has not come yet. The main-pass hook relies on it to start
    // the loss a single time.
    std::atomic<int> framesAtLoss{-1};
    std::atomic<int> framesAtSecondReset{-1};
    std::atomic<bool> ranWhileParked{false};

    // Game thread: every frame draws with the context held.
    CallbackHook frame([&](int) {
        if (!IsLiveContextCurrent()) ++framesWithoutContext;
        // Records a frame that starts although the pause was both requested and reported as
        // reached.
        if (impl->IsPaused() && impl->IsPauseRequested()) ranWhileParked = true;
        ++frames;
    });
    frame.JoinRendererList(renderer, Renderer::kHookFrameStart);
    // Main thread: hook 6 runs after each reset, with the context.
    CallbackHook afterReset([&](int) {
        if (!IsLiveContextCurrent()) ++resetsWithoutContext;
        // The second reset is the one caused by the simulated loss. The frame count is kept at
        // that moment, both to measure how many frames ran while the device was lost and to know
        // when enough have run afterwards.
        if (++resets == 2) framesAtSecondReset = frames.load();
    });
    afterReset.JoinRendererList(renderer, Renderer::kHookAfterReset);
    // The first reset applies the framed window's style; once frames run
    // after it, the device loses itself; once frames run again, quit.
    CallbackHook mainPass([&](int) {
        // Without the check on framesAtLoss, later passes could start another loss while the reset
        // count is still one. More than five frames must have run, which shows that the game
        // thread was drawing before the loss.
        if (resets == 1 && framesAtLoss < 0 && !impl->IsPaused() && frames > 5) {
            framesAtLoss = frames.load();
            impl->SimulateDeviceLoss(3);
        }
        // If the second reset came at frame 9, the quit is posted once the count reaches 15. The
        // posted code 0 is what RunMainLoop is expected to return.
        if (resets == 2 && !impl->IsPaused() && frames > framesAtSecondReset + 5) impl->PostQuit(0);
    });
    mainPass.JoinRendererList(renderer, Renderer::kHookMainPass);

    EXPECT_EQ(renderer.RunMainLoop(), 0);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(resetsWithoutContext, 0);
    EXPECT_EQ(framesWithoutContext, 0) << "the game thread draws with the context";
    EXPECT_GT(frames, framesAtSecondReset + 5) << "frames ran again after the reset";
    EXPECT_GE(framesAtLoss, 0);
    // With the loss noted at frame 6, a count of 8 at the second reset passes and 9 fails.
    EXPECT_LE(framesAtSecondReset - framesAtLoss, 2) << "at most the frame in flight ran while lost";
    EXPECT_EQ(impl->GetResetCount(), 2);
    {
        std::lock_guard<std::mutex> lock(logMutex);
        // Within one reset both lost callbacks come before the first reset callback, and each pair
        // runs newest first. The sequence is expected twice, once for the window style and once
        // for the loss, making eight entries.
        const std::vector<std::string> oneReset = {"lost newer", "lost older", "reset newer", "reset older"};
        std::vector<std::string> expected = oneReset;
        expected.insert(expected.end(), oneReset.begin(), oneReset.end());
        EXPECT_EQ(log, expected);
    }
    EXPECT_TRUE(IsLiveContextCurrent()) << "the main thread takes the context back for shutdown";
    EXPECT_FALSE(ranWhileParked);
    // Comes before the shutdown because pending errors can be read from OpenGL only while this
    // thread holds the context.
    tarn_platform_test::ExpectNoGlErrors();
    renderer.Shutdown().reset();
}

TEST(FrameLoopDeviceTest, ClosingTheWindowEndsTheLoopWithZero)
{
    tarn_test::FakeRendererEnvironment environment;
    Renderer renderer(environment);
    auto device = tarn_platform_test::MakeOffscreenDevice();
    ASSERT_NE(device, nullptr);
    halde::platform::DeviceImpl* impl = device.get();
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
    std::atomic<int> frames{0};
    CallbackHook frame([&](int) { ++frames; });
    frame.JoinRendererList(renderer, Renderer::kHookFrameStart);
    // Keeps the callback from pushing a second close event in later passes. Nothing but that
    // callback uses it, so unlike the frame counter it is not atomic.
    bool closed = false;
    CallbackHook mainPass([&](int) {
        if (frames >= 3 && !closed) {
            closed = true;
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            // The event names the device's own window, whose SDL handle is what GetNativeDevice
            // returns here.
            event.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(impl->GetNativeDevice()));
            SDL_PushEvent(&event);
        }
    });
    mainPass.JoinRendererList(renderer, Renderer::kHookMainPass);
    // The test posts no quit itself, so the loop can end with zero here only through the close
    // event.
    EXPECT_EQ(renderer.RunMainLoop(), 0);
    EXPECT_GE(frames, 3);
    tarn_platform_test::ExpectNoGlErrors();
    renderer.Shutdown().reset();
}

} // namespace
} // namespace application
