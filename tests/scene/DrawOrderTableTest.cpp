/*
 * Checks the table that queues scene draws by target layer and priority and replays them as a
 * frame. The fixture declares two draw methods and reserves a run of target indices; a test then
 * fills the table with numbered draws and compares the text log of one replay, line for line, with
 * the expected one. The factories are singletons that outlive a test, so SetUp installs the
 * recording device in them, TearDown takes it out again, and names and indices are chosen so that
 * tests do not collide.
 */
#include "app/scene/DrawOrderTable.h"

#include <climits>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/RTFeature.h"

namespace application {
namespace {

using scene_test::DataFolder;
using scene_test::MakeDraw;
using scene_test::RecordingHdDevice;
using scene_test::SettleLoads;
using Log = std::vector<std::string>;

struct BucketCase {
    std::int32_t m_Priority;
    int m_Bucket;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its priority instead
// of raw bytes.
void PrintTo(const BucketCase& c, std::ostream* out) { *out << "priority_" << c.m_Priority; }

class DrawOrderBucketTest : public ::testing::TestWithParam<BucketCase> {};

TEST_P(DrawOrderBucketTest, PriorityPlusSixteenClampedToTheBuckets)
{
    // Bucket is priority plus 16, held within 0 to 31: -15 gives 1 and 15 gives 31, while -17
    // would give -1 and becomes 0, and 16 would give 32 and becomes 31.
    EXPECT_EQ(DrawOrderTable::GetBucketIndex(GetParam().m_Priority), GetParam().m_Bucket);
}

// The two INT limits guard the order of the arithmetic: INT_MAX plus 16 does not fit in 32 bits,
// so a plain 32-bit addition before the clamp would overflow instead of ending in bucket 31.
INSTANTIATE_TEST_SUITE_P(Cases, DrawOrderBucketTest,
                         ::testing::Values(BucketCase{-100, 0}, BucketCase{-17, 0}, BucketCase{-16, 0},
                                           BucketCase{-15, 1}, BucketCase{0, 16}, BucketCase{3, 19},
                                           BucketCase{15, 31}, BucketCase{16, 31}, BucketCase{100, 31},
                                           BucketCase{INT_MIN, 0}, BucketCase{INT_MAX, 31}));

// Draw methods A and B (one vertex shader, two pixel shaders, different
// words) declared through the factory, and live named targets made through
// the render-target factory on the recording device. The targets take
// indices Index(1) to Index(7), reserved from the process's feature ids so
// that no other declaration shares them.
class DrawOrderTableTest : public ::testing::Test {
protected:
    // The words are blend, depth and write mask, in the order kBindA lists them. A and B differ in
    // all three, so a wrong binding shows in the log.
    static constexpr DrawMethod::Words kWordsA{0xA300A3u, 4, 0x1F};
    static constexpr DrawMethod::Words kWordsB{0x200020u, 0, 0xF};

    void SetUp() override
    {
        // The first id taken becomes Index(1), hence the minus one. If it is 10, m_Base is 9, the
        // loop takes 11 to 16, and Index(7) is 16.
        m_Base = RTFeature::TakeNextFeatureId() - 1;
        for (int i = 1; i < 7; ++i) RTFeature::TakeNextFeatureId();
        DrawMethodFactory& methods = DrawMethodFactory::GetInstance();
        methods.SetDevice(&m_Device.Get());
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        // The test's own name goes into the method names, so declarations left in the factory by
        // one test do not meet those of the next.
        const std::string prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_NameA = prefix + ".A";
        m_NameB = prefix + ".B";
        std::string error;
        methods.Declare(error, m_NameA, 0, "shader/vs_a.vso", "p4t2", "shader/ps_a.pso", kWordsA);
        ASSERT_EQ(error, "");
        methods.Declare(error, m_NameB, 0, "shader/vs_a.vso", "p4t2", "shader/ps_b.pso", kWordsB);
        ASSERT_EQ(error, "");
        // The expected logs have the shaders bound in the very first frame, so loading has to be
        // finished before a test draws.
        SettleLoads();
    }
    void TearDown() override
    {
        // The targets are released while the device is still installed in the factories; m_Device
        // itself is destroyed only after TearDown.
        m_Targets.clear();
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        NamedRTFactory::GetInstance().SetDevice(nullptr);
    }

    // Target 0 is the main target, so A() and B() without an argument give draws for layer 0.
    DrawMethodPtr A(std::int32_t target = 0) { return Method(m_NameA, target); }
    DrawMethodPtr B(std::int32_t target = 0) { return Method(m_NameB, target); }
    static DrawMethodPtr Method(const std::string& name, std::int32_t target)
    {
        // A fatal ASSERT cannot be used in a function that returns a value, so a missing method is
        // reported here and the null pointer is passed on.
        DrawMethodPtr method = DrawMethodFactory::GetInstance().Find(name, target);
        EXPECT_TRUE(method) << name;
        return method;
    }

    std::int32_t Index(int offset) const { return m_Base + offset; }

    // Declares a 64 by 64 target at Index(offset) and keeps it alive.
    void MakeLiveTarget(int offset, std::uint8_t clearFlags)
    {
        const std::int32_t index = Index(offset);
        NamedRTDeclaration declaration;
        declaration.m_Name = "order_" + std::to_string(index);
        declaration.m_Index = index;
        declaration.m_Width = 64;
        declaration.m_Height = 64;
        declaration.m_SurfaceCount = 1;
        declaration.m_PixelFormat = halde::kColourFormatARGB8;
        declaration.m_ClearColour = 0xFF007FFFu;
        declaration.m_ClearFlags = clearFlags;
        NamedRTFactory::GetInstance().Declare(declaration);
        // The factory does not keep a target alive by itself. Without the reference in m_Targets
        // it would be gone before the frame, and its layer would be skipped.
        m_Targets.push_back(NamedRTFactory::GetInstance().GetRenderTarget(index));
        ASSERT_TRUE(m_Targets.back());
    }

    Log DrawFrame()
    {
        // The first TakeLog discards what was recorded before, such as the creation of targets, so
        // the returned log holds this frame alone.
        m_Device.Recorder().TakeLog();
        m_Table.DrawAll(&m_Device.Get());
        return m_Device.Recorder().TakeLog();
    }

    // The file contents double as shader names in the log: shader/vs_a.vso holds "vs-a", which is
    // recorded as "VS vs-a".
    DataFolder m_Data{{{"shader/vs_a.vso", "vs-a"}, {"shader/ps_a.pso", "ps-a"}, {"shader/ps_b.pso", "ps-b"}}};
    RecordingHdDevice m_Device;
    std::string m_NameA;
    std::string m_NameB;
    std::vector<NamedRenderTargetPtr> m_Targets;
    std::int32_t m_Base = 0;
    // Declared last and so destroyed first, which lets the queued draws go while the device and
    // the data folder still exist.
    DrawOrderTable m_Table;
};

// Binding a method logs five lines, and they appear only when the method changes or a new target
// has been selected.
const Log kBindA{"VS vs-a", "PS ps-a", "Blend a300a3", "Depth 4", "Write 1f"};
const Log kBindB{"VS vs-a", "PS ps-b", "Blend 200020", "Depth 0", "Write f"};

Log Concat(std::initializer_list<Log> parts)
{
    Log all;
    for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Layer 0 is drawn last. Its bucket 0 holds draws 2, 3 and 12 in order of submission, since -100
// and -16 both land there. Bucket 19 holds 6 and 7 with 8 ahead of them, because passing true to
// Add puts a draw at the front. Bucket 31 holds 1 and 4, as 100 and 15 meet there.
TEST_F(DrawOrderTableTest, AFrameDrawsTheNamedTargetsInIndexOrderThenTheMainTargetByPriority)
{
    MakeLiveTarget(1, halde::kClearColour);
    MakeLiveTarget(2, 0);
    // Index 3 is declared, but nothing keeps a target of it alive.
    NamedRTDeclaration dead;
    dead.m_Name = "order_dead";
    dead.m_Index = Index(3);
    NamedRTFactory::GetInstance().Declare(dead);

    const DrawMethodPtr select = DrawMethodFactory::CreateSelectOnlyMethod(Index(2));
    m_Table.Add(MakeDraw(1, A()), 100, false);
    m_Table.Add(MakeDraw(2, B()), -100, false);
    m_Table.Add(MakeDraw(3, A()), -16, false);
    m_Table.Add(MakeDraw(4, B()), 15, false);
    m_Table.Add(MakeDraw(5, A(Index(1))), 0, false);
    m_Table.Add(MakeDraw(6, A()), 3, false);
    m_Table.Add(MakeDraw(7, A()), 3, false);
    m_Table.Add(MakeDraw(8, A()), 3, true);
    m_Table.Add(MakeDraw(9, select), 0, false);
    m_Table.Add(MakeDraw(10, B(Index(2))), 5, false);
    m_Table.Add(MakeDraw(11, A(Index(3))), 0, false);
    m_Table.Add(MakeDraw(12, B()), -100, false);
    // The highest index used sets the layer count, even though that target is not alive. Eight of
    // the twelve draws go to the main target.
    EXPECT_EQ(m_Table.GetLayerCount(), Index(3) + 1);
    EXPECT_EQ(m_Table.CountDraws(0), 8);

    // rt2 gets no clear line because its clear flags are 0. B is bound again after "Target main"
    // although draw 10 used it last, so a binding does not carry over to the next target.
    EXPECT_EQ(DrawFrame(), Concat({{"Target rt1", "Clear ff007fff 1 0 1"},
                                   kBindA,
                                   {"Draw 5", "Target rt2", "Draw 9"},
                                   kBindB,
                                   {"Draw 10", "Target main"},
                                   kBindB,
                                   {"Draw 2"},
                                   kBindA,
                                   {"Draw 3"},
                                   kBindB,
                                   {"Draw 12"},
                                   kBindA,
                                   {"Draw 8", "Draw 6", "Draw 7", "Draw 1"},
                                   kBindB,
                                   {"Draw 4"}}));

    // The draws ran with their methods' state on their targets.
    const std::vector<tarn_test::FakeDraw> draws = m_Device.Recorder().TakeDraws();
    // Twelve draws were added and draw 11 was dropped with its dead target. The select-only draw 9
    // counts, as it runs without binding anything.
    ASSERT_EQ(draws.size(), 11u);
    EXPECT_EQ(draws[0].m_RenderTarget.Get(), m_Targets[0]->GetDeviceTarget());
    EXPECT_EQ(draws[0].m_BlendWord, kWordsA.m_Blend);
    // On the device the main target is the null render target.
    EXPECT_EQ(draws.back().m_RenderTarget, nullptr);
    EXPECT_EQ(draws.back().m_ColourWriteWord, kWordsB.m_WriteMask);
}

TEST_F(DrawOrderTableTest, AFrameWithoutSubmissionsClearsTheScreenToOpaqueBlack)
{
    MakeLiveTarget(1, halde::kClearColour);
    // With no layers in the table, the live target is neither selected nor cleared; only the main
    // target is.
    EXPECT_EQ(DrawFrame(), (Log{"Target main", "Clear ff000000 1 0 1"}));
}

// The log numbers targets by creation, so offsets 2 and 4 appear as rt1 and rt2. Both are selected
// without having a draw of their own, but rt2 is not cleared because its flags are 0.
TEST_F(DrawOrderTableTest, AHigherLayerMakesEveryLiveTargetBelowItSelectedAndCleared)
{
    MakeLiveTarget(2, halde::kClearColour);
    MakeLiveTarget(4, 0);
    MakeLiveTarget(6, halde::kClearColour);
    m_Table.Add(MakeDraw(1, DrawMethodFactory::CreateSelectOnlyMethod(Index(5))), 0, false);
    m_Table.Add(MakeDraw(2, A()), 0, false);
    EXPECT_EQ(m_Table.GetLayerCount(), Index(5) + 1);
    // Layer 5 has no live target: its draw is dropped; target 6 is beyond
    // the table's layers and untouched.
    EXPECT_EQ(DrawFrame(), Concat({{"Target rt1", "Clear ff007fff 1 0 1", "Target rt2", "Target main"},
                                   kBindA,
                                   {"Draw 2"}}));
}

// Draws 1 and 2 share one binding. Draw 3 binds nothing itself, yet the table no longer treats A
// as current after it, so draw 4 gets the five lines again.
TEST_F(DrawOrderTableTest, ASelectOnlyDrawBetweenTwoDrawsOfOneMethodForcesASecondBinding)
{
    const DrawMethodPtr select = DrawMethodFactory::CreateSelectOnlyMethod(0);
    m_Table.Add(MakeDraw(1, A()), 0, false);
    m_Table.Add(MakeDraw(2, A()), 0, false);
    m_Table.Add(MakeDraw(3, select), 0, false);
    m_Table.Add(MakeDraw(4, A()), 0, false);
    EXPECT_EQ(DrawFrame(), Concat({{"Target main"}, kBindA, {"Draw 1", "Draw 2", "Draw 3"}, kBindA, {"Draw 4"}}));
}

TEST_F(DrawOrderTableTest, AnUnclearedTableDrawsTheSameFrameAgain)
{
    MakeLiveTarget(1, halde::kClearColour);
    m_Table.Add(MakeDraw(1, A(Index(1))), 0, false);
    m_Table.Add(MakeDraw(2, B()), -3, false);
    const Log first = DrawFrame();
    // Two lines for selecting and clearing rt1, five for A and one for its draw, then one for the
    // main target, five for B and one for its draw make 15. The check keeps two empty logs from
    // passing as equal.
    ASSERT_EQ(first.size(), 15u);
    // A paused game submits nothing and clears nothing: the next frame
    // repeats the last one.
    EXPECT_EQ(DrawFrame(), first);
    EXPECT_EQ(DrawFrame(), first);

    m_Table.Clear();
    EXPECT_EQ(m_Table.GetLayerCount(), 0);
    EXPECT_EQ(m_Table.CountDraws(0), 0);
    EXPECT_EQ(DrawFrame(), (Log{"Target main", "Clear ff000000 1 0 1"}));
}

TEST_F(DrawOrderTableTest, OnlyDrawsWithADrawMethodAreQueuedAndTheTableHoldsThem)
{
    // Add returns the queued draw, or null when it refuses one. A refused draw must not create a
    // layer either.
    EXPECT_EQ(m_Table.Add(nullptr, 0, false), nullptr);
    EXPECT_EQ(m_Table.Add(MakeDraw(1, nullptr), 0, false), nullptr);
    EXPECT_EQ(m_Table.GetLayerCount(), 0);

    SceneDrawPtr draw = MakeDraw(2, A());
    EXPECT_EQ(m_Table.Add(draw, 0, false), draw.Get());
    EXPECT_EQ(m_Table.Add(draw, 0, false), draw.Get()) << "one draw may be queued twice";
    // One reference is the local pointer and the other two are the table's entries, which Clear
    // gives back.
    EXPECT_EQ(draw->GetRefCount(), 3);
    EXPECT_EQ(m_Table.GetLayerCount(), 1);
    m_Table.Clear();
    EXPECT_EQ(draw->GetRefCount(), 1);

    // A draw whose method went missing after it was queued is skipped.
    m_Table.Add(draw, 0, false);
    draw->SetDrawMethod(nullptr);
    // The layer still holds an entry, so the main target is selected without the black clear of an
    // empty frame.
    EXPECT_EQ(DrawFrame(), (Log{"Target main"}));

    // Without a device implementation nothing is drawn.
    halde::HdDevice empty(nullptr);
    // The table still has an entry at this point; the two calls pass by returning normally.
    m_Table.DrawAll(&empty);
    m_Table.DrawAll(nullptr);
}

} // namespace
} // namespace application
