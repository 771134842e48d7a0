/*
 * Runs the OpenGL device on SDL's offscreen driver and checks its event pump, display changes,
 * letterboxed frame copy, loss and reset, and the passing of its context between threads. Input is
 * faked by pushing SDL events and pumping until the queue is empty. A display change takes steps:
 * a request records it, ApplyDisplayChange carries it out, and CheckAndReset then resets the
 * device. The OpenGL context belongs to one thread at a time, so it must be released before
 * another thread acquires it. Tests of the fixture that give it away take it back before they end.
 */
#include "halde/platform/DeviceImpl.h"

#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "halde/HdDevice.h"
#include "halde/platform/AuxDeviceLostTrackable.h"
#include "halde/platform/DesktopSize.h"
#include "halde/platform/DeviceFactory.h"
#include "halde/platform/GlContext.h"
#include "tarn_test/CapturingLog.h"

namespace halde::platform {
namespace {

using tarn_platform_test::MakeOffscreenDevice;
using tarn_platform_test::ResizeBackBuffer;
using tarn_platform_test::Rgba;

// Gives each test a new device of its own and looks for leftover OpenGL errors afterwards, while
// the device still exists.
class DeviceImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Device = MakeOffscreenDevice();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null device.
        ASSERT_NE(m_Device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
    }
    void TearDown() override { tarn_platform_test::ExpectNoGlErrors(); }

    // Pumps until SDL's queue is empty; true when a quit message came.
    bool PumpAll()
    {
        bool quit = false;
        // The limit ends the loop even if events keep arriving as fast as they are pumped.
        for (int pass = 0; pass < 1000; ++pass) {
            // Remembered across passes, because the events behind a quit message still have to be
            // handled.
            if (m_Device->PumpMessage()) quit = true;
            // Given no buffer, SDL_PeepEvents only counts the waiting events and leaves them in
            // the queue.
            if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) break;
        }
        // When no quit was seen, one more pump is made to catch a quit that is not in SDL's queue.
        return quit || m_Device->PumpMessage();
    }

    void PushWindowEvent(Uint8 windowEvent)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = windowEvent;
        // The event carries the id of the device's own window; the native device is that
        // SDL_Window behind an untyped pointer.
        event.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(m_Device->GetNativeDevice()));
        // SDL copies the event into its queue, so the local one may go out of scope.
        SDL_PushEvent(&event);
    }

    void PushAltEnter(bool repeat = false)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = SDLK_RETURN;
        event.key.keysym.mod = KMOD_LALT;
        // SDL sets repeat on the key-down events that a held key goes on producing; zero marks the
        // first press.
        event.key.repeat = repeat ? 1 : 0;
        SDL_PushEvent(&event);
    }

    std::unique_ptr<DeviceImpl> m_Device;
};

TEST_F(DeviceImplTest, StartsUsableWithTheFrameSizeAndFeatureBits)
{
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckUsable);
    EXPECT_EQ(m_Device->CheckCooperativeLevel(), kDeviceCheckUsable);
    EXPECT_EQ(m_Device->GetFrameWidth(), 1280);
    EXPECT_EQ(m_Device->GetFrameHeight(), 720);
    std::uint8_t bits = 0;
    // The bits are written to the argument, and its address is returned.
    EXPECT_EQ(m_Device->GetFeatureBits(bits), &bits);
    // 0x05 has bits 0 and 2 set; the half-pixel bit must not be among them.
    EXPECT_EQ(bits, 0x05) << "no half-pixel offset on OpenGL";
    EXPECT_EQ(bits & kFeatureHalfPixelOffset, 0);
    EXPECT_GE(m_Device->GetMaxTextureSize(), 1024) << "OpenGL 3.3 promises at least 1024";
    EXPECT_NE(m_Device->GetNativeDevice(), nullptr);
    EXPECT_TRUE(gl_detail::IsLiveContextCurrent()) << "the creating thread holds the context";
}

TEST_F(DeviceImplTest, AFramedWindowHasItsStyleChangePendingAtTheFirstPass)
{
    // Pending although the requested mode is already the window: the frame style is still to be
    // applied.
    EXPECT_TRUE(m_Device->IsModeChangePending());
    EXPECT_EQ(m_Device->GetRequestedDisplayMode(), kDisplayModeWindow);
    EXPECT_FALSE(m_Device->IsExclusiveFullScreen());
    m_Device->ApplyDisplayChange();
    EXPECT_FALSE(m_Device->IsModeChangePending());
    // The change left the device to be reset, as a display change does.
    EXPECT_EQ(m_Device->CheckCooperativeLevel(), kDeviceCheckReset);
    // CheckAndReset returns the state it found, not the one it leaves. The first call finds the
    // reset due and performs it; the second finds the device usable. CheckCooperativeLevel above
    // only reports and resets nothing.
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckReset);
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckUsable);
}

TEST(DeviceImplExclusiveTest, AnExclusiveFullScreenDeviceHasNoChangePending)
{
    auto device = MakeOffscreenDevice(kDisplayModeExclusiveFullScreen);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->IsModeChangePending());
    EXPECT_TRUE(device->IsExclusiveFullScreen());
}

TEST_F(DeviceImplTest, AltEnterTogglesBetweenFramedAndBorderless)
{
    struct Case {
        int m_From;
        int m_To;
    };
    // Not a plain swap: exclusive full screen goes to borderless as well, so from there a second
    // press would lead to the framed window.
    for (const Case entry : {Case{kDisplayModeWindow, kDisplayModeBorderless}, Case{kDisplayModeBorderless, kDisplayModeWindow},
                             Case{kDisplayModeExclusiveFullScreen, kDisplayModeBorderless}}) {
        m_Device->RequestDisplayMode(entry.m_From);
        // Drops whatever request the set-up left behind, so that the one checked below must come
        // from the key press.
        m_Device->ClearModeChangeRequest();
        PushAltEnter();
        PumpAll();
        EXPECT_EQ(m_Device->GetRequestedDisplayMode(), entry.m_To) << "from mode " << entry.m_From;
        EXPECT_TRUE(m_Device->IsModeChangeRequested());
    }
    // A held key repeats; only the press toggles.
    m_Device->RequestDisplayMode(kDisplayModeWindow);
    PushAltEnter(true);
    PumpAll();
    EXPECT_EQ(m_Device->GetRequestedDisplayMode(), kDisplayModeWindow);
}

TEST_F(DeviceImplTest, ModeRequestsAreRefusedWhilePaused)
{
    m_Device->RequestDisplayMode(kDisplayModeWindow);
    // Paused alone is enough to refuse the key's request.
    m_Device->SetPaused(true);
    PushAltEnter();
    PumpAll();
    EXPECT_EQ(m_Device->GetRequestedDisplayMode(), kDisplayModeWindow) << "Alt+Enter during a device loss";
    m_Device->SetPaused(false);
    // Now only a pause request is set, with the device no longer paused; that refuses a mode
    // request too, here one made by a direct call.
    m_Device->SetPauseRequested(true);
    m_Device->RequestDisplayMode(kDisplayModeExclusiveFullScreen);
    EXPECT_EQ(m_Device->GetRequestedDisplayMode(), kDisplayModeWindow);
}

TEST_F(DeviceImplTest, ClosingTheWindowPostsQuitZero)
{
    // Shows that no quit is waiting beforehand, so the one found below comes from the close event.
    EXPECT_FALSE(PumpAll());
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(PumpAll());
    EXPECT_EQ(m_Device->GetExitCode(), 0);
}

TEST_F(DeviceImplTest, TheExitCodeKeepsTheLowSixteenBitsSignExtended)
{
    // The low sixteen bits of 0x1FFFF are 0xFFFF, which read as a signed 16-bit number is -1.
    m_Device->PostQuit(0x1FFFF);
    EXPECT_TRUE(m_Device->PumpMessage());
    EXPECT_EQ(m_Device->GetExitCode(), -1);
}

TEST_F(DeviceImplTest, JoystickEventsRaiseTheArrivalAndRemovalFlagsOnce)
{
    // SDL may already have queued events for attached joysticks. They are pumped, and both flags
    // taken, so that the test starts with them cleared.
    PumpAll();
    m_Device->TakeDeviceArrival();
    m_Device->TakeDeviceRemoval();
    for (Uint32 type : {SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED}) {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
    }
    PumpAll();
    EXPECT_TRUE(m_Device->TakeDeviceArrival());
    EXPECT_FALSE(m_Device->TakeDeviceArrival()) << "reading clears the flag";
    EXPECT_TRUE(m_Device->TakeDeviceRemoval());
    EXPECT_FALSE(m_Device->TakeDeviceRemoval());
}

// The deactivation handler waits for the game thread to park, but only while
// a game thread runs: with none started it returns at once.
TEST_F(DeviceImplTest, DeactivationWithoutAGameThreadDoesNotWait)
{
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PumpAll();
    EXPECT_TRUE(m_Device->IsPauseRequested());
    // Nothing sets the paused state here: as the next test shows, the game thread does that itself
    // when it parks.
    EXPECT_FALSE(m_Device->IsPaused());
}

TEST_F(DeviceImplTest, DeactivationWaitsUntilTheRunningGameThreadParks)
{
    // The context must be let go here before the game thread can acquire it.
    m_Device->ReleaseContext();
    std::atomic<bool> holding{false};
    std::atomic<bool> sawRequest{false};
    std::thread game([&] {
        m_Device->AcquireContext();
        // Tells the main thread that the context is taken, so the focus event is not pushed before
        // the game thread is running with it.
        holding = true;
        while (!m_Device->IsPauseRequested()) std::this_thread::yield();
        // Set before SetPaused, so a pump that waits for the pause cannot return with this still
        // false.
        sawRequest = true;
        // Released before the pause is announced, because the thread that waits for the pause may
        // go on as soon as it sees it.
        m_Device->ReleaseContext();
        m_Device->SetPaused(true);
    });
    while (!holding) std::this_thread::yield();
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PumpAll();
    // Checked before the join: afterwards it would be true even if the pump had not waited.
    EXPECT_TRUE(sawRequest);
    game.join();
    m_Device->AcquireContext();
    EXPECT_TRUE(gl_detail::IsLiveContextCurrent());
}

TEST_F(DeviceImplTest, SizeQueriesComeFromTheDisplayModes)
{
    const std::uint32_t sizes = m_Device->GetSupportedDisplaySizes();
    // The set depends on the machine's display, so only the sizes that are always offered are
    // compared exactly.
    EXPECT_EQ(sizes & kAlwaysSupportedDisplaySizes, kAlwaysSupportedDisplaySizes);
    EXPECT_GE(m_Device->GetBestDisplaySize(), kDefaultBestDisplaySize);
    EXPECT_LE(m_Device->GetBestDisplaySize(), 11);
}

TEST_F(DeviceImplTest, AWindowSizeRequestIsPendingUntilApplied)
{
    EXPECT_FALSE(m_Device->IsWindowSizeChangePending());
    m_Device->RequestWindowSize(1920, 1200);
    EXPECT_TRUE(m_Device->IsWindowSizeChangePending());
    m_Device->ApplyDisplayChange();
    EXPECT_FALSE(m_Device->IsWindowSizeChangePending());
    // Applying the size leaves no mode change request behind.
    EXPECT_FALSE(m_Device->IsModeChangeRequested());
    int width = 0;
    int height = 0;
    // The new size shows straight after ApplyDisplayChange, with no CheckAndReset in between.
    m_Device->GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1200);
    // (-1, -1) asks for the desktop and gives the framed window 1280x720.
    ResizeBackBuffer(*m_Device, -1, -1);
    m_Device->GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST_F(DeviceImplTest, TheBorderlessWindowCoversTheDesktopAndTheFramedOneGetsItsSizeBack)
{
    // Gets the first style change out of the way, so that the pending change seen below belongs to
    // the borderless request.
    m_Device->ApplyDisplayChange();
    m_Device->CheckAndReset();
    m_Device->RequestDisplayMode(kDisplayModeBorderless);
    EXPECT_TRUE(m_Device->IsModeChangePending());
    m_Device->ApplyDisplayChange();
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckReset);
    int width = 0;
    int height = 0;
    m_Device->GetBackBufferSize(width, height);
    // The desktop's size differs between machines, so the expected size is asked for rather than
    // written down.
    const DesktopSize desktop = QueryDesktopSize();
    EXPECT_EQ(width, desktop.m_Width);
    EXPECT_EQ(height, desktop.m_Height);

    // The request names only a mode; the device itself has to remember the framed window's
    // 1280x720.
    m_Device->RequestDisplayMode(kDisplayModeWindow);
    m_Device->ApplyDisplayChange();
    m_Device->GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

// --- The frame copy --------------------------------------------------------

struct LetterboxCase {
    // The back buffer's size. The extent below is in its pixels, with right and bottom one past
    // the last pixel of the frame.
    int m_Width;
    int m_Height;
    // The frame's extent in the back buffer.
    int m_Left, m_Top, m_Right, m_Bottom;
};

class DeviceLetterboxTest : public ::testing::TestWithParam<LetterboxCase> {
protected:
    void TearDown() override { tarn_platform_test::ExpectNoGlErrors(); }
};

TEST_P(DeviceLetterboxTest, TheFrameKeepsItsAspectWithBlackBars)
{
    const LetterboxCase& entry = GetParam();
    const auto device = MakeOffscreenDevice(kDisplayModeWindow, entry.m_Width, entry.m_Height);
    ASSERT_NE(device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
    // The framed window's style is applied at the first pass, with a reset.
    device->ApplyDisplayChange();
    // The reset has to be over before anything is drawn, or the frame would be drawn on a device
    // still waiting for it.
    ASSERT_EQ(device->CheckAndReset(), kDeviceCheckReset);
    device->BeginScene();
    // A white frame with a red top row: the copy must show it at the top.
    device->Clear({0xFFFFFFFFu, 1.0f, 0, kClearColour});
    // Covers the top 8 rows over the full width of 1280. Each case scales the frame by 1.5, so the
    // red band is 12 rows high in the back buffer and the sample two rows below the top lies well
    // inside it.
    const HdScissorRect topRow{1280, 8, 0, 0};
    device->SetScissor(&topRow);
    // The colour word holds red in its lowest byte and alpha in its highest, so 0xFF0000FF is
    // opaque red.
    device->Clear({0xFF0000FFu, 1.0f, 0, kClearColour});
    // A null rectangle takes the limit away again.
    device->SetScissor(nullptr);
    device->EndScene();

    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> pixels = device->ReadBackBufferPixels(width, height);
    ASSERT_EQ(width, entry.m_Width);
    ASSERT_EQ(height, entry.m_Height);
    auto at = [&](int x, int y) {
        // Four bytes a pixel, rows from the top. In a buffer 1920 wide, (2, 1) starts at byte
        // (1920 + 2) * 4 = 7688.
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    const Rgba black{0, 0, 0, 255};
    const Rgba white{255, 255, 255, 255};
    const Rgba red{255, 0, 0, 255};
    const int middleX = (entry.m_Left + entry.m_Right) / 2;
    const int middleY = (entry.m_Top + entry.m_Bottom) / 2;
    EXPECT_EQ(at(middleX, middleY), white);
    EXPECT_EQ(at(middleX, entry.m_Top + 2), red) << "row 0 of the frame is the top of the window";
    EXPECT_EQ(at(middleX, entry.m_Bottom - 3), white);
    // Two pixels inside each edge of the frame, and outside it in the bars.
    EXPECT_EQ(at(entry.m_Left + 2, middleY), white);
    // The right edge is exclusive: with 2240 the last frame column is 2239, and 2237 lies two
    // inside it. Going outwards, 2242 lies two beyond the first bar column, 2240.
    EXPECT_EQ(at(entry.m_Right - 3, middleY), white);
    // Only cases with bars get these checks. With a top of 0 the sample at -3 would index outside
    // the pixels.
    if (entry.m_Top > 0) {
        EXPECT_EQ(at(middleX, entry.m_Top - 3), black);
        EXPECT_EQ(at(middleX, entry.m_Bottom + 2), black);
        EXPECT_EQ(at(middleX, 0), black);
        EXPECT_EQ(at(middleX, height - 1), black);
    }
    if (entry.m_Left > 0) {
        EXPECT_EQ(at(entry.m_Left - 3, middleY), black);
        EXPECT_EQ(at(entry.m_Right + 2, middleY), black);
        EXPECT_EQ(at(0, middleY), black);
        EXPECT_EQ(at(width - 1, middleY), black);
    }
}

// The 1280x720 frame grows by the smaller of the two ratios and is centred. At 1920x1200 that is
// 1.5, giving 1920x1080 and bars of (1200 - 1080) / 2 = 60 rows. At 2560x1080 it is 1.5 again, and
// the bars are (2560 - 1920) / 2 = 320 columns wide.
INSTANTIATE_TEST_SUITE_P(BackBuffers, DeviceLetterboxTest,
                         ::testing::Values(LetterboxCase{1920, 1080, 0, 0, 1920, 1080},
                                           LetterboxCase{1920, 1200, 0, 60, 1920, 1140},
                                           LetterboxCase{2560, 1080, 320, 0, 2240, 1080}),
                         [](const ::testing::TestParamInfo<LetterboxCase>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // which forms such as 1920x1080 satisfy.
                             return std::to_string(info.param.m_Width) + "x" + std::to_string(info.param.m_Height);
                         });

// --- Device loss --------------------------------------------------------------

// Records the order in which the device walks the tracked objects.
class RecordingTrackable final : public AuxDeviceLostTrackable {
public:
    RecordingTrackable(std::string name, std::vector<std::string>& log) : m_Name(std::move(name)), m_Log(&log)
    {
        // Registering in the constructor makes the order of construction the order of tracking.
        TrackDeviceLoss();
    }
    void OnDeviceLost() override { m_Log->push_back("lost " + m_Name); }
    void OnDeviceReset() override { m_Log->push_back("reset " + m_Name); }

private:
    std::string m_Name;
    // Not owned: the log has to outlive the object, so the test declares it first.
    std::vector<std::string>* m_Log;
};

TEST_F(DeviceImplTest, ASimulatedLossReleasesAndRebuildsTrackedObjectsNewestFirst)
{
    ASSERT_EQ(m_Device->CheckAndReset(), kDeviceCheckUsable);
    std::vector<std::string> log;
    RecordingTrackable first("first", log);
    RecordingTrackable second("second", log);
    // The device's own resources are created between the recording objects, so the walk has to
    // pass through a mixed list.
    TexturePtr dynamic = m_Device->CreateDynamicTexture(16, 16, kColourFormatARGB8, kDefaultSamplerWord, false);
    RenderTargetPtr target = m_Device->CreateRenderTarget(32, 32, 1, kColourFormatARGB8, kDepthFormatD24S8);
    VertexBufferPtr buffer = m_Device->CreateDynamicVertexBuffer(256);
    RecordingTrackable third("third", log);

    // With 2, two checks answer lost, the CheckCooperativeLevel and the CheckAndReset below, and
    // the next one answers that a reset is due.
    m_Device->SimulateDeviceLoss(2);
    EXPECT_EQ(m_Device->CheckCooperativeLevel(), kDeviceCheckLost);
    EXPECT_EQ(m_Device->Present(), kDeviceResultLost);
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckLost);
    EXPECT_EQ(m_Device->CheckCooperativeLevel(), kDeviceCheckReset);
    EXPECT_TRUE(log.empty()) << "nothing is released before the reset";

    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckReset);
    // Every object is told of the loss before any is told of the reset, and both walks go from the
    // newest to the oldest.
    EXPECT_EQ(log, (std::vector<std::string>{"lost third", "lost second", "lost first", "reset third", "reset second",
                                              "reset first"}));
    // The earlier CheckAndReset that answered lost did not count as a reset.
    EXPECT_EQ(m_Device->GetResetCount(), 1);
    EXPECT_EQ(m_Device->CheckCooperativeLevel(), kDeviceCheckUsable);
    EXPECT_EQ(m_Device->Present(), kDeviceResultOk);
    // Lost-on-reset objects keep their interface objects and work again.
    EXPECT_FALSE(dynamic->IsNull());
    EXPECT_FALSE(target->IsNull());
    EXPECT_TRUE(target->HasDepth());
    EXPECT_EQ(buffer->GetSize(), 256);
    // Drawing into the target and reading it back shows that its storage was really rebuilt, not
    // just that the object is still there.
    m_Device->SetRenderTarget(target.Get());
    m_Device->Clear({0xFF00FF00u, 1.0f, 0, kClearColour | kClearDepth | kClearStencil});
    EXPECT_EQ(tarn_platform_test::ReadTargetPixel(*m_Device, 5, 5), (Rgba{0, 255, 0, 255}));
}

TEST_F(DeviceImplTest, TheResetNeedsTheContextOnTheCallingThread)
{
    m_Device->SimulateDeviceLoss(1);
    // Takes the single lost answer asked for above, so the missing context is what keeps the
    // device lost further down.
    EXPECT_EQ(m_Device->CheckCooperativeLevel(), kDeviceCheckLost);
    m_Device->ReleaseContext();
    EXPECT_FALSE(gl_detail::IsLiveContextCurrent());
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckLost) << "without the context the device stays lost";
    m_Device->AcquireContext();
    EXPECT_EQ(m_Device->CheckAndReset(), kDeviceCheckReset);
}

TEST_F(DeviceImplTest, TheContextMovesBetweenThreads)
{
    m_Device->ReleaseContext();
    EXPECT_FALSE(gl_detail::IsLiveContextCurrent());
    // Written by the game thread and read only after the join, which orders the two accesses, so
    // it needs no atomic.
    Rgba seen{};
    std::thread game([&] {
        m_Device->AcquireContext();
        m_Device->BeginScene();
        // The lowest byte is red: 0xFF804020 reads back as 0x20, 0x40, 0x80, 0xFF.
        m_Device->Clear({0xFF804020u, 1.0f, 0, kClearColour});
        seen = tarn_platform_test::ReadTargetPixel(*m_Device, 100, 100);
        m_Device->ReleaseContext();
    });
    game.join();
    EXPECT_EQ(seen, (Rgba{0x20, 0x40, 0x80, 0xFF})) << "bytes red, green, blue, alpha from the lowest address";
    m_Device->AcquireContext();
    // The same pixel read from this thread shows that the drawn contents stay with the context as
    // it moves.
    EXPECT_EQ(tarn_platform_test::ReadTargetPixel(*m_Device, 100, 100), seen);
}

// An error a thread leaves in the context is reported as it lets go, before
// the next holder's calls could be blamed for it.
TEST_F(DeviceImplTest, OpenGLErrorsLeftInTheContextAreReportedAtItsRelease)
{
    tarn_test::CapturingLog log;
    tarn_platform_test::ExpectedGlErrors expected;
    glBindTexture(GL_TEXTURE_2D, 0x7FFFFFFF); // a name never made: refused
    // The report names the call that found the error. Reading an error with glGetError also clears
    // it, so the next holder starts without it.
    m_Device->ReleaseContext();
    EXPECT_TRUE(log.Contains("DeviceImpl: ReleaseContext: OpenGL error GL_INVALID_OPERATION")) << log.GetText();
    std::thread game([&] {
        m_Device->AcquireContext();
        m_Device->ReleaseContext();
    });
    game.join();
    // An error still present at the hand-over would have been logged under AcquireContext instead.
    EXPECT_FALSE(log.Contains("AcquireContext")) << "the game thread found the context clean";
    m_Device->AcquireContext();
    EXPECT_TRUE(m_Device->IsContextHeldByThisThread());
}

TEST(DeviceFactoryTest, WithoutAUsableVideoDriverThereIsNoDevice)
{
    // SDL reads this variable when its video part starts, so it must be set before a device is
    // created.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    HdDeviceDesc desc;
    EXPECT_EQ(CreateDeviceImpl(desc), nullptr);
    // The two levels report the failure differently: CreateDeviceImpl returns null, while
    // HdDevice::Create still gives an object, one that has no implementation behind it.
    const std::unique_ptr<HdDevice> device = HdDevice::Create(desc);
    EXPECT_FALSE(device->HasImpl());
}

} // namespace
} // namespace halde::platform
