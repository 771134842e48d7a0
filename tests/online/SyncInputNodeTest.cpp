/*
 * Tests how SyncInputNode turns a source's pair of words into two Inputs that stand on the ports
 * kPortSyncPlayer0 and kPortSyncPlayer1. A root frame hands the source the local player's word,
 * unless the source is rolling back, and the Inputs take the pair that the source returns; an
 * extra frame just takes the pair again. One fixture runs this up to an InputReader with a source
 * that counts its steps, the other runs tables against a scripted source. The node is given a
 * plain pointer, so the source is taken off it before being destroyed.
 */
#include "app/onlinebase/SyncInputNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/input/InputReader.h"
#include "app/input/InputRoot.h"
#include "app/input/InputRootConstants.h"
#include "app/input/OnlineInputState.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using C = InputRootConstants;

// Raw pad words that read as right (side 0) and left (side 1), tagged with
// the frame they stand for in the high bits, which no binding reads. Each
// frame step publishes the next frame's words.
class FrameWords final : public SyncInputNode::Source {
public:
    void StepFrame(std::uint32_t /*localWord*/) override { ++m_SyncFrame; }
    SyncInputNode::Words GetSyncWords() const override
    {
        // After the first step the frame is 40, so side 0's word is 0x28000100 and side 1's is
        // 0x28000400. The tag has eight bits, which keeps frames up to 255 apart.
        const auto tag = static_cast<std::uint32_t>(m_SyncFrame) << 24;
        return {0x100u | tag, 0x400u | tag};
    }
    std::int32_t m_SyncFrame = 39;
};

// A source whose answers the test sets; it notes the local words it was
// stepped with.
class ScriptedSource final : public SyncInputNode::Source {
public:
    halde::HdRefCountablePtr<Input> FindLocalUserInput() override { return m_LocalInput; }
    int GetLocalDevice() const override { return m_LocalDevice; }
    bool IsVibrationEnabled() const override { return m_FlgVibration; }
    bool IsRollingBack() const override { return m_FlgRollingBack; }
    // A step with the word 0 still adds an entry, so {0} and an empty list mean different things:
    // stepped with nothing held, and not stepped at all.
    void StepFrame(std::uint32_t localWord) override { m_Steps.push_back(localWord); }
    SyncInputNode::Words GetSyncWords() const override { return m_Words; }

    halde::HdRefCountablePtr<Input> m_LocalInput;
    int m_LocalDevice = 0;
    bool m_FlgVibration = true;
    bool m_FlgRollingBack = false;
    SyncInputNode::Words m_Words{};
    std::vector<std::uint32_t> m_Steps;
};

// The program's input root on a fake platform, the scripted match layer in
// place of the program's and the readers' online answers taken from it.
class SyncInputNodeTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so m_Online is in place by then. The destructor's
    // body runs before they are destroyed, so the installed pointer is cleared while m_Online
    // still stands.
    SyncInputNodeTest() { OnlineInputState::Install(&OnlineMatchingInputState::GetInstance()); }
    ~SyncInputNodeTest() override { OnlineInputState::Install(nullptr); }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeOnlineMatching m_Online;
    FrameWords m_Source;
};

TEST_F(SyncInputNodeTest, ItsStepsPublishTheSourcesWordsAndACatchUpPassReadsThemAgain)
{
    const halde::HdRefCountablePtr<SyncInputNode> node = SyncInputNode::Install(m_Root);
    InputReader side0;
    side0.Bind(m_Root.GetInput(C::kPortSyncPlayer0));
    const halde::HdRefCountablePtr<Input> side1 = m_Root.GetInput(C::kPortSyncPlayer1);

    m_Root.StepFrame();
    side0.Update();
    EXPECT_EQ(side1->GetCurrentWord(), 0u) << "without a source both words are 0";
    EXPECT_EQ(side0.m_ThisFrameOp, 0u);

    node->SetSource(&m_Source);
    m_Online.EnterSyncedGame();
    m_Root.StepFrame();
    side0.Update();
    EXPECT_EQ(side1->GetCurrentWord(), 0x400u | (40u << 24));
    EXPECT_EQ(side0.m_ThisFrameOp & C::kActionLeftRight, C::kActionRight) << "the reader of port -2 reads it";

    // A catch-up pass does not step the source: it reads the words again.
    m_Root.StepExtraFrame();
    // The button bits are the same in each frame, so the tag is what proves the point: a second
    // step would have made the word 0x29000400.
    EXPECT_EQ(side1->GetCurrentWord(), 0x400u | (40u << 24));
    EXPECT_EQ(m_Source.m_SyncFrame, 40);
    // Members are destroyed in reverse order, m_Source before m_Root, so the node must not keep a
    // pointer to it.
    node->SetSource(nullptr);
}

// The node on the fake platform's root with the scripted source; the local
// player plays on the platform's device 1 (port 1).
class SyncInputNodeTableTest : public ::testing::Test {
protected:
    static constexpr int kLocalHandle = 1;

    SyncInputNodeTableTest()
    {
        auto platform = std::make_unique<tarn_test::FakeInputRoot>();
        // Taken before the move: the root owns the platform from the next line on, and this
        // pointer is good for as long as m_Root lives.
        m_Platform = platform.get();
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::move(platform));
        m_Node = SyncInputNode::Install(*m_Root);
        m_Node->SetSource(&m_Source);
        m_Source.m_LocalInput = m_Root->GetInput(kLocalHandle);
        // This frame already steps the source once, so m_Steps is not empty when a test begins; a
        // test that checks the steps has to clear it first.
        m_Root->StepFrame();
    }
    ~SyncInputNodeTableTest() override { m_Node->SetSource(nullptr); }

    tarn_test::FakeInputNode& Pad() const { return m_Platform->GetFakeNode(); }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    tarn_test::FakeInputRoot* m_Platform = nullptr;
    std::unique_ptr<InputRoot> m_Root;
    halde::HdRefCountablePtr<SyncInputNode> m_Node;
    ScriptedSource m_Source;
};

TEST_F(SyncInputNodeTableTest, DevicesZeroAndOneGiveThePlayersWordsAndEveryOtherDeviceZero)
{
    m_Source.m_Words = {0x11u, 0x22u};
    struct Case {
        int m_Device;
        std::uint32_t m_Word;
    };
    const Case cases[] = {{0, 0x11u}, {1, 0x22u}, {2, 0u}, {3, 0u}, {-1, 0u}};
    // GetButtons asks the source at the moment of the call: the words were set after the fixture's
    // frame and no other frame has run yet.
    for (const Case& c : cases) EXPECT_EQ(m_Node->GetButtons(c.m_Device), c.m_Word) << "device " << c.m_Device;

    m_Root->StepFrame();
    for (int device = 0; device < SyncInputNode::kDeviceCount; ++device) {
        const halde::HdRefCountablePtr<Input> input = m_Root->GetInput(device == 0 ? C::kPortSyncPlayer0 : C::kPortSyncPlayer1);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->GetDeviceId(), device) << "the ports stand for the node's devices 0 and 1";
        EXPECT_EQ(input->GetCurrentWord(), device == 0 ? 0x11u : 0x22u);
        EXPECT_TRUE(input->IsConnected());
        EXPECT_EQ(input->GetDeviceKind(), C::kDeviceKindXInputPad);
    }
    EXPECT_FALSE(m_Node->GetInput(2)) << "two devices";
}

TEST_F(SyncInputNodeTableTest, OnlyTheLocalPlayersDeviceRumblesAndOnlyWithVibration)
{
    struct Case {
        const char* m_Name;
        int m_LocalDevice;
        bool m_FlgVibration;
        int m_Device;
        bool m_FlgRumbles;
        bool m_FlgStops;
    };
    // A call reaches the pad when m_Device is the source's local device. Vibration switched off
    // holds back Rumble but not StopRumble, so a rumble that began earlier can still be ended. A
    // local device of -1 matches no device.
    const Case cases[] = {
        {"local device 0", 0, true, 0, true, true},
        {"local device 1", 1, true, 1, true, true},
        {"remote device", 0, true, 1, false, false},
        {"remote device 0", 1, true, 0, false, false},
        {"local without vibration", 0, false, 0, false, true},
        {"device 2", 0, true, 2, false, false},
        {"no local player", -1, true, 0, false, false},
    };
    for (const Case& c : cases) {
        tarn_test::FakeInputNode& pad = Pad();
        // The fake pad keeps its lists from row to row, so each row is judged by how much they
        // grow.
        const std::size_t rumbles = pad.GetRumbles().size();
        const std::size_t stops = pad.GetStoppedRumbles().size();
        // No frame runs between these settings and the calls, so the node has to ask the source
        // for both at call time.
        m_Source.m_LocalDevice = c.m_LocalDevice;
        m_Source.m_FlgVibration = c.m_FlgVibration;
        m_Node->Rumble(2, c.m_Device);
        m_Node->StopRumble(c.m_Device);
        // ASSERT and not EXPECT: back() below would be undefined on an empty list.
        ASSERT_EQ(pad.GetRumbles().size(), rumbles + (c.m_FlgRumbles ? 1 : 0)) << c.m_Name;
        ASSERT_EQ(pad.GetStoppedRumbles().size(), stops + (c.m_FlgStops ? 1 : 0)) << c.m_Name;
        if (c.m_FlgRumbles) {
            EXPECT_EQ(pad.GetRumbles().back().m_Strength, 2) << c.m_Name;
            EXPECT_EQ(pad.GetRumbles().back().m_Id, kLocalHandle) << c.m_Name << ": the local Input's own device";
        }
        if (c.m_FlgStops) {
            EXPECT_EQ(pad.GetStoppedRumbles().back(), kLocalHandle) << c.m_Name;
        }
    }
}

TEST_F(SyncInputNodeTableTest, TheLocalDeviceAnswersTheLocalUsersStyleAndUserAndTheRemoteOneTheDefaults)
{
    Pad().SetControllerStyle(kLocalHandle, 2);
    // A second pad whose Input stands on a negative port that its node
    // resolves to user 0.
    const auto other = halde::MakeRefCounted<tarn_test::FakeInputNode>();
    // User 0 differs from the port passed as the default, -2 for device 0, so the answer shows
    // that this node was asked.
    other->SetResolvedPort(0);
    const halde::HdRefCountablePtr<Input> unresolved = other->GetInput(0);
    unresolved->SetPort(C::kPortUnassigned);

    struct Case {
        const char* m_Name;
        halde::HdRefCountablePtr<Input> m_LocalInput;
        int m_LocalDevice;
        int m_Device;
        int m_Style;
        int m_UserId; // asked with the device's own port as the default
    };
    const halde::HdRefCountablePtr<Input> local = m_Root->GetInput(kLocalHandle);
    // The local device answers with style 2 and user 1, whichever side it is on. A remote device,
    // or no local Input, gives style 0 and the default that was passed in. The Input on the
    // negative port gives user 0, which its own node resolved, and not the default.
    const Case cases[] = {
        {"local device", local, 0, 0, 2, kLocalHandle},
        {"remote device", local, 0, 1, 0, C::kPortSyncPlayer1},
        {"local device 1", local, 1, 1, 2, kLocalHandle},
        {"local Input on a negative port", unresolved, 0, 0, 0, 0},
        {"no local Input", nullptr, 0, 0, 0, C::kPortSyncPlayer0},
    };
    for (const Case& c : cases) {
        m_Source.m_LocalInput = c.m_LocalInput;
        m_Source.m_LocalDevice = c.m_LocalDevice;
        m_Root->StepFrame();
        const int port = c.m_Device == 0 ? C::kPortSyncPlayer0 : C::kPortSyncPlayer1;
        EXPECT_EQ(m_Node->GetControllerStyle(c.m_Device), c.m_Style) << c.m_Name;
        EXPECT_EQ(m_Node->ResolveUserID(c.m_Device, port), c.m_UserId) << c.m_Name;
    }
}

TEST_F(SyncInputNodeTableTest, ItsOtherQueriesAnswerAsAConnectedPadWithoutCoinsOrKeys)
{
    for (int device = 0; device < SyncInputNode::kDeviceCount; ++device) {
        EXPECT_FALSE(m_Node->ConsumeCredit(device));
        EXPECT_EQ(m_Node->GetCoinCount(device), 0);
        EXPECT_EQ(m_Node->GetCreditCount(device), 0);
        EXPECT_EQ(m_Node->GetCounter(device), 0);
        EXPECT_TRUE(m_Node->IsConnected(device));
        EXPECT_EQ(m_Node->GetDeviceKind(device), C::kDeviceKindXInputPad);
        EXPECT_EQ(m_Node->GetLastCode(device, 0), 0);
        EXPECT_EQ(m_Node->GetRawState(device, 0), nullptr);
    }
    EXPECT_FALSE(m_Node->GetFlagA());
    EXPECT_FALSE(m_Node->GetFlagB());
    EXPECT_EQ(m_Node->GetKeyboardWord(0), 0);
}

TEST_F(SyncInputNodeTableTest, AFrameStepsTheSourceWithTheLocalWordUnlessItRollsBackAndACatchUpPassNever)
{
    const halde::HdRefCountablePtr<Input> side0 = m_Root->GetInput(C::kPortSyncPlayer0);
    struct Case {
        const char* m_Name;
        bool m_FlgLocalInput;
        bool m_FlgRollingBack;
        bool m_FlgCatchUp;
        std::vector<std::uint32_t> m_Steps; // the words the source was stepped with
    };
    // {0u} means one step with an empty word, {} means no step. Button 0x40 is down in each row,
    // so the 0 of the second row shows that the word comes from the local Input and not straight
    // from the pad.
    const Case cases[] = {
        {"drawn frame", true, false, false, {0x40u}},
        {"drawn frame without a local Input", false, false, false, {0u}},
        {"drawn frame while rolling back", true, true, false, {}},
        {"catch-up pass", true, false, true, {}},
    };
    // Goes up before use, so the rows publish 0x1001 to 0x1004 and a word left over from the row
    // before would fail the check.
    std::uint32_t word = 0x1000u;
    for (const Case& c : cases) {
        Pad().SetButtons(kLocalHandle, 0x40u);
        m_Source.m_LocalInput = c.m_FlgLocalInput ? m_Root->GetInput(kLocalHandle) : nullptr;
        m_Source.m_FlgRollingBack = c.m_FlgRollingBack;
        m_Source.m_Steps.clear();
        m_Source.m_Words = {++word, 0u};
        if (c.m_FlgCatchUp) {
            m_Root->StepExtraFrame();
        } else {
            m_Root->StepFrame();
        }
        EXPECT_EQ(m_Source.m_Steps, c.m_Steps) << c.m_Name;
        EXPECT_EQ(side0->GetCurrentWord(), word) << c.m_Name << ": the Inputs take the source's words in every case";
        // The second row is the one that expects null: the node has to give up the Input it held
        // in the first. Comparing pointers works because GetInput returns the same object for a
        // port each time.
        EXPECT_EQ(m_Node->GetLocalInput().Get(), c.m_FlgCatchUp || c.m_FlgLocalInput ? m_Root->GetInput(kLocalHandle).Get()
                                                                                     : nullptr)
            << c.m_Name;
    }
}

} // namespace
} // namespace application
