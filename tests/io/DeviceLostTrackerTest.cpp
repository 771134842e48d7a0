// The device-lost tracker and the vertex-buffer ring as Renderer hooks, on a
// local Renderer.
#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application::pcsdata_detail {
namespace {

// A resource that counts its calls and plays a refill that takes a chosen number of checks. With
// the default of 0 it is settled at once.
class CountingResource final : public PCSTexResourceBase {
public:
    void OnDeviceReset() override
    {
        ++m_Resets;
        m_ChecksUntilSettled = m_ChecksAfterReset;
    }
    void Stop() override { ++m_Stops; }
    // Settled once asked this many times after a reset.
    bool IsFillSettled() const override
    {
        ++m_Checks;
        // With m_ChecksAfterReset at 4, a reset sets the counter to 4. The next three checks count
        // down to 1 and return false, and the fourth reaches 0 and returns true. The first half of
        // the condition then keeps it true and stops the counter from going below zero.
        return m_ChecksUntilSettled == 0 || --m_ChecksUntilSettled == 0;
    }
    int m_Resets = 0;
    int m_Stops = 0;
    int m_ChecksAfterReset = 0;
    // Mutable because the check is const but has to count down.
    mutable int m_ChecksUntilSettled = 0;
    mutable int m_Checks = 0;
};

TEST(DeviceLostTrackerTest, HookCodesResetOrStopEveryLinkedResource)
{
    tarn_test::FakeRendererEnvironment environment;
    Renderer renderer(environment);
    // Held by pointer so that the test can end the tracker while the renderer and the resources
    // live on.
    auto tracker = std::make_unique<DeviceLostTracker>(renderer);
    for (int code : {Renderer::kHookAfterReset, Renderer::kHookGameThreadEnd, Renderer::kHookShutdown,
                     Renderer::kHookFrameStart}) {
        EXPECT_EQ(renderer.CountHooks(code), 1) << code;
    }
    CountingResource first, second;
    tracker->LinkResource(first);
    {
        // Leaves the list by itself at the end of its scope, from between the two others, and the
        // count drops from 3 to 2.
        CountingResource gone;
        tracker->LinkResource(gone);
        tracker->LinkResource(second);
        EXPECT_EQ(tracker->CountResources(), 3);
    }
    EXPECT_EQ(tracker->CountResources(), 2);

    struct Case {
        int m_Code;
        int m_Resets;
        int m_Stops;
    };
    // The counts add up over the rows, as the resources are not cleared in between. The reset
    // gives one reset, the two end codes one stop each, and the frame start changes neither count.
    const Case cases[] = {{Renderer::kHookAfterReset, 1, 0},
                          {Renderer::kHookGameThreadEnd, 1, 1},
                          {Renderer::kHookShutdown, 1, 2},
                          {Renderer::kHookFrameStart, 1, 2}};
    for (const Case& c : cases) {
        tracker->OnRendererEvent(c.m_Code);
        for (const CountingResource* resource : {&first, &second}) {
            EXPECT_EQ(resource->m_Resets, c.m_Resets) << c.m_Code;
            EXPECT_EQ(resource->m_Stops, c.m_Stops) << c.m_Code;
        }
    }

    // Its end stops every resource, leaves the hook lists and the list.
    tracker.reset();
    // Two stops came from the hook codes and the third from the tracker's end.
    EXPECT_EQ(first.m_Stops, 3);
    EXPECT_FALSE(first.IsLinked());
    EXPECT_FALSE(second.IsLinked());
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookAfterReset), 0);
}

// The first frame after a reset waits until every resource's refill has
// settled; frames without a reset before them do not look.
TEST(DeviceLostTrackerTest, TheFrameAfterAResetWaitsForTheRefills)
{
    tarn_test::FakeRendererEnvironment environment;
    Renderer renderer(environment);
    DeviceLostTracker tracker(renderer);
    CountingResource quick, slow;
    quick.m_ChecksAfterReset = 1;
    // The two resources settle at different times, so a tracker that waited only for the first one
    // would fail the checks below.
    slow.m_ChecksAfterReset = 4;
    tracker.LinkResource(quick);
    tracker.LinkResource(slow);

    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(slow.m_Checks, 0) << "no reset, no wait";

    renderer.CallHooks(Renderer::kHookAfterReset);
    // The reset hook only marks the refill as pending. The waiting happens in the next frame
    // start, which also clears the mark.
    EXPECT_TRUE(tracker.IsRefillPending());
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_FALSE(tracker.IsRefillPending());
    EXPECT_EQ(slow.m_ChecksUntilSettled, 0) << "the frame went on only once the slow refill settled";
    // Four checks are the least that can settle it, and asking again after that does no harm, so
    // the exact count is left open.
    EXPECT_GE(slow.m_Checks, 4);

    const int checks = slow.m_Checks;
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(slow.m_Checks, checks) << "the next frame does not wait again";
}

TEST(DynamicVArrayTest, RingIsMadeWhenTheGameThreadStartsAndReleasedAtShutdown)
{
    tarn_test::FakeRendererEnvironment environment;
    Renderer renderer(environment);
    DynamicVArray ring(renderer);
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookGameThreadStart), 1);
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookShutdown), 1);

    // Without a device there is nothing to make the buffers with.
    renderer.CallHooks(Renderer::kHookGameThreadStart);
    EXPECT_EQ(ring.GetBufferCount(), 0);

    auto owned = std::make_unique<tarn_test::FakeDevice>();
    // The reference is taken before ownership moves into the renderer's device, so the fake's
    // counters can still be read. It holds as long as the renderer keeps that device.
    tarn_test::FakeDevice& device = *owned;
    renderer.SetDevice(std::make_unique<halde::HdDevice>(std::move(owned)));
    renderer.CallHooks(Renderer::kHookGameThreadStart);
    EXPECT_EQ(ring.GetBufferCount(), DynamicVArray::kBufferCount);
    const int created = device.GetCreatedResourceCount();
    // A second start finds the buffers already made, so the number of created resources must not
    // grow.
    renderer.CallHooks(Renderer::kHookGameThreadStart);
    EXPECT_EQ(device.GetCreatedResourceCount(), created);

    const std::vector<PCSImageData::Vertex> vertices(8, PCSImageData::Vertex{1.0f, 2.0f, 3, 4, 5, 6, 7, 8, 9, 10});
    ring.DrawPrimitive(*renderer.GetDevice(), vertices, 4);
    // A draw moves the ring on to its next buffer, from index 0 to 1. The shutdown then has to set
    // the index back as well as release the buffers.
    EXPECT_EQ(ring.GetNextIndex(), 1);
    renderer.CallHooks(Renderer::kHookShutdown);
    EXPECT_EQ(ring.GetBufferCount(), 0);
    EXPECT_EQ(ring.GetNextIndex(), 0);
    // With no buffers left, the draw must do nothing. The one draw counted below is the one made
    // before the shutdown.
    ring.DrawPrimitive(*renderer.GetDevice(), vertices, 4);
    EXPECT_EQ(device.GetDraws().size(), 1u);
}

} // namespace
} // namespace application::pcsdata_detail
