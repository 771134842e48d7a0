#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using tarn_test::FakeDevice;
using tarn_test::FakeRendererEnvironment;

constexpr std::int64_t kRefreshMicroseconds = 16'667; // a 60 Hz display

// A device whose present waits for the next refresh of a 60 Hz display, as
// one with vertical sync does.
class VerticalSyncDevice final : public FakeDevice {
public:
    explicit VerticalSyncDevice(FakeRendererEnvironment& environment) : m_Environment(&environment) {}
    int Present() override
    {
        const std::int64_t now = m_Environment->GetMicroseconds();
        m_Environment->AdvanceMicroseconds(kRefreshMicroseconds - now % kRefreshMicroseconds);
        return FakeDevice::Present();
    }

private:
    FakeRendererEnvironment* m_Environment;
};

class FrameStartHook final : public RendererHook {
public:
    explicit FrameStartHook(std::function<void()> callback) : m_Callback(std::move(callback)) {}
    void OnRendererEvent(int) override { m_Callback(); }

private:
    std::function<void()> m_Callback;
};

struct DisplayCase {
    std::string m_Name;
    bool m_FlgExclusive;
    bool m_FlgVerticalSync;
    bool m_FlgSelfPacingSwitch; // "-r"
};

// The game thread's body runs on the test thread, so that the fake clock
// moves only with the frame loop's own sleeps, yields and presents.
class RendererPacingTest : public ::testing::TestWithParam<DisplayCase> {
protected:
    static constexpr int kFrames = 600;

    RendererPacingTest()
    {
        const DisplayCase& display = GetParam();
        std::unique_ptr<FakeDevice> device;
        if (display.m_FlgVerticalSync) {
            device = std::make_unique<VerticalSyncDevice>(m_Environment);
        } else {
            device = std::make_unique<FakeDevice>();
        }
        device->SetExclusiveFullScreen(display.m_FlgExclusive);
        m_Renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        m_Renderer.SetSelfPacing(display.m_FlgSelfPacingSwitch);
        m_Hook.JoinRendererList(m_Renderer, Renderer::kHookFrameStart);
    }

    // Runs frames until the given number have started; the start time of
    // each, in fake milliseconds.
    void RunFrames(int count)
    {
        m_Target = count;
        m_Renderer.Run(m_Renderer.GetGameThread());
    }

    std::int64_t TimeOfFrames(int first, int count) const
    {
        return m_FrameStarts.at(first + count) - m_FrameStarts.at(first);
    }

    FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    std::vector<std::int64_t> m_FrameStarts;
    int m_Target = 0;
    // The work of a frame, given its index, at its start.
    std::function<void(int)> m_FrameWork;
    FrameStartHook m_Hook{[this] {
        m_FrameStarts.push_back(m_Environment.GetMilliseconds());
        if (m_FrameWork) m_FrameWork(static_cast<int>(m_FrameStarts.size()) - 1);
        if (static_cast<int>(m_FrameStarts.size()) >= m_Target) m_Renderer.RequestStop();
    }};
};

TEST_P(RendererPacingTest, SixHundredFramesTakeTenSecondsWhateverTheDisplayDoes)
{
    RunFrames(2 * kFrames + 1);

    EXPECT_GE(TimeOfFrames(0, kFrames), 10'000) << "from the first frame on, never faster";
    // Once the loop has settled, 60 frames a second: no faster, and no
    // slower by more than a frame.
    EXPECT_GE(TimeOfFrames(kFrames, kFrames), 10'000);
    EXPECT_LE(TimeOfFrames(kFrames, kFrames), 10'017);
}

// The boot loads scripts and resources for seconds, in frames far longer
// than a period. Those frames say nothing about the display: after them the
// loop still runs at 60 frames per second.
TEST_P(RendererPacingTest, AfterABootThatLoadsSixHundredFramesTakeTenSeconds)
{
    constexpr int kBootFrames = 40;
    m_FrameWork = [this](int frame) {
        const bool booting = frame < kBootFrames;
        m_Environment.SetLoadsPending(booting);
        if (booting) m_Environment.Advance(120);
    };
    RunFrames(kBootFrames + 2 * kFrames + 1);

    // Until presents are measured the loop spins to the period less the
    // spin's tolerance after each present.
    EXPECT_GE(TimeOfFrames(kBootFrames, kFrames), 9'990);
    EXPECT_GE(TimeOfFrames(kBootFrames + kFrames, kFrames), 10'000);
    EXPECT_LE(TimeOfFrames(kBootFrames + kFrames, kFrames), 10'017);
    const DisplayCase& display = GetParam();
    EXPECT_EQ(m_Renderer.IsPacingItself(), !display.m_FlgVerticalSync || display.m_FlgSelfPacingSwitch);
}

TEST_P(RendererPacingTest, TheLoopPacesItselfOnlyWhenPresentsDoNot)
{
    const DisplayCase& display = GetParam();
    RunFrames(kFrames);

    const bool presentsPace = display.m_FlgVerticalSync && !display.m_FlgSelfPacingSwitch;
    EXPECT_EQ(m_Renderer.IsPacingItself(), !presentsPace);
    if (presentsPace) {
        EXPECT_EQ(m_Environment.GetSleptMilliseconds(), Renderer::kFirstFrameWaitMs) << "the display paces alone";
    }
    if (presentsPace && display.m_FlgExclusive) {
        // Exclusive full screen spins only while presents are measured, and
        // then never more than the millisecond the clock's resolution hides.
        EXPECT_LE(m_Environment.GetYieldCount(), (PresentPacingCheck::kWindowFrames + 1) * 10);
    }
    if (!display.m_FlgVerticalSync && !display.m_FlgSelfPacingSwitch) {
        // Paced by sleeps, not by spinning on the clock after presents: the
        // loop spins (a frame period in steps of 0.1 ms) only until presents
        // are measured.
        EXPECT_LE(m_Environment.GetYieldCount(), (PresentPacingCheck::kWindowFrames + 1) * 170);
    }
}

// A display whose presents start or stop waiting for a 60 Hz refresh across
// a device reset, as Alt+Enter between a composited window and exclusive
// full screen may do.
class SwitchingDevice final : public FakeDevice {
public:
    SwitchingDevice(FakeRendererEnvironment& environment, bool verticalSync)
        : m_Environment(&environment), m_FlgVerticalSync(verticalSync)
    {
    }
    // The device is lost once, then comes back with presents that wait or not.
    void ResetInto(bool verticalSync)
    {
        m_FlgVerticalSync = verticalSync;
        m_FlgLostOnce = true;
    }
    // No main thread runs here to release the parked game thread: the
    // device is back at once.
    void SetPaused(bool) override {}
    int CheckCooperativeLevel() override
    {
        if (m_FlgLostOnce) {
            m_FlgLostOnce = false;
            return halde::kDeviceCheckLost;
        }
        return FakeDevice::CheckCooperativeLevel();
    }
    int Present() override
    {
        if (m_FlgVerticalSync) {
            const std::int64_t now = m_Environment->GetMicroseconds();
            m_Environment->AdvanceMicroseconds(kRefreshMicroseconds - now % kRefreshMicroseconds);
        }
        return FakeDevice::Present();
    }

private:
    FakeRendererEnvironment* m_Environment;
    bool m_FlgVerticalSync;
    bool m_FlgLostOnce = false;
};

struct SwitchCase {
    std::string m_Name;
    bool m_FlgVerticalSyncBefore;
    bool m_FlgVerticalSyncAfter;
};

class RendererPacingSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(RendererPacingSwitchTest, AResetThatChangesPresentsChangesThePacing)
{
    constexpr int kSwitchFrame = 300;
    constexpr int kFrames = 900;
    const SwitchCase& entry = GetParam();
    tarn_test::CapturingLog log;
    FakeRendererEnvironment environment;
    Renderer renderer{environment};
    auto owned = std::make_unique<SwitchingDevice>(environment, entry.m_FlgVerticalSyncBefore);
    SwitchingDevice& device = *owned;
    device.SetExclusiveFullScreen(true);
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(owned)));

    std::vector<std::int64_t> starts;
    bool pacingItselfBefore = false;
    FrameStartHook hook{[&] {
        starts.push_back(environment.GetMilliseconds());
        if (static_cast<int>(starts.size()) == kSwitchFrame) {
            pacingItselfBefore = renderer.IsPacingItself();
            device.ResetInto(entry.m_FlgVerticalSyncAfter);
        }
        if (static_cast<int>(starts.size()) >= kFrames) renderer.RequestStop();
    }};
    hook.JoinRendererList(renderer, Renderer::kHookFrameStart);
    renderer.Run(renderer.GetGameThread());

    EXPECT_EQ(pacingItselfBefore, !entry.m_FlgVerticalSyncBefore);
    EXPECT_EQ(renderer.IsPacingItself(), !entry.m_FlgVerticalSyncAfter);
    // The last 300 frames, well after the reset, run at 60 per second.
    const std::int64_t last = starts.at(kFrames - 1) - starts.at(kFrames - 301);
    EXPECT_GE(last, 5'000);
    EXPECT_LE(last, 5'017);
    int lines = 0;
    for (const std::string& line : log.GetLines()) lines += line.starts_with("> Renderer: presents ") ? 1 : 0;
    EXPECT_EQ(lines, 2) << log.GetText();
}

INSTANTIATE_TEST_SUITE_P(Resets, RendererPacingSwitchTest,
                         ::testing::Values(SwitchCase{"IntoVerticalSync", false, true},
                                           SwitchCase{"OutOfVerticalSync", true, false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.m_Name; });

INSTANTIATE_TEST_SUITE_P(
    Displays, RendererPacingTest,
    ::testing::Values(DisplayCase{"ExclusiveWithoutVerticalSync", true, false, false},
                      DisplayCase{"WindowWithoutVerticalSync", false, false, false},
                      DisplayCase{"ExclusiveWithVerticalSync", true, true, false},
                      DisplayCase{"WindowWithVerticalSync", false, true, false},
                      DisplayCase{"SelfPacingSwitchWithoutVerticalSync", true, false, true}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.m_Name; });

} // namespace
} // namespace application
