/*
 * Checks the frame step of InputRoot, which ties a platform, the renderer's hook lists and the
 * game's own input hooks together. A renderer code leads to a step that polls the platform, and
 * once the platform has a status the root gives out ports on the first frame, then steps the
 * synchronised node and then the hooks. Inputs are fetched by port: 0 and up come from the
 * platform's node, -2 and -3 from the node of the online layer. Most tests use a fixture with a
 * fake platform, while the last one uses the program's own root.
 */
#include "app/input/InputRoot.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/onlinebase/SyncInputNode.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using tarn_test::FakeInputRoot;
using Log = std::vector<std::string>;

// Writes "<name>.frame" or "<name>.extra" for each step; may run an action
// during its frame step.
class RecordingHook final : public InputHook {
public:
    // The base class enters the hook into the root's list, and its destructor takes it out. The
    // log is only borrowed and must outlive the hook's last step.
    RecordingHook(InputRoot& root, Log& log, std::string name)
        : InputHook(root), m_Log(&log), m_Name(std::move(name))
    {
    }
    void OnInputFrame(InputRoot& /*root*/) override
    {
        m_Log->push_back(m_Name + ".frame");
        // The action has to come last, since it may destroy this very hook; no member may be
        // touched after it.
        if (m_OnFrame) m_OnFrame();
    }
    void OnExtraFrame(InputRoot& /*root*/) override { m_Log->push_back(m_Name + ".extra"); }

    std::function<void()> m_OnFrame;

private:
    Log* m_Log;
    std::string m_Name;
};

// A synchronised node that only records its steps.
class RecordingCustomNode final : public CustomInputNode {
public:
    // The fixed answers below merely fill the interface, with two devices that are connected and
    // hold nothing. Only the two step methods matter to the tests.
    explicit RecordingCustomNode(Log& log) : m_Log(&log) {}
    int GetDeviceCount() override { return 2; }
    std::uint32_t GetButtons(int) override { return 0; }
    bool ConsumeCredit(int) override { return false; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int) override { return 0; }
    int GetCreditCount(int) override { return 0; }
    int GetCounter(int) override { return 0; }
    void Rumble(int, int) override {}
    void StopRumble(int) override {}
    bool IsConnected(int) override { return true; }
    int GetDeviceKind(int) override { return InputRootConstants::kDeviceKindXInputPad; }
    int GetLastCode(int, int) override { return 0; }
    const std::uint8_t* GetRawState(int, int) override { return nullptr; }
    void OnInputFrame(InputRoot&) override { m_Log->push_back("sync.frame"); }
    void OnExtraFrame(InputRoot&) override { m_Log->push_back("sync.extra"); }

private:
    Log* m_Log;
};

class InputRootTest : public ::testing::Test {
protected:
    InputRootTest()
    {
        auto platform = std::make_unique<FakeInputRoot>();
        // The root takes ownership of the platform, so this plain pointer is good only while
        // m_Root lives. It must be taken before the move.
        m_Platform = platform.get();
        m_Root = std::make_unique<InputRoot>(m_Renderer, std::move(platform));
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    // Declared before m_Root so that it is destroyed after it: the root leaves the renderer's
    // lists in its destructor.
    Renderer m_Renderer{m_Environment};
    FakeInputRoot* m_Platform;
    std::unique_ptr<InputRoot> m_Root;
    Log m_Log;
};

TEST_F(InputRootTest, JoinsTheFrameStartDeviceAndCatchUpLists)
{
    // Going through all codes also proves that the root joins no list beyond these four, and that
    // it joins each of them once.
    for (int code = 0; code < Renderer::kHookCount; ++code) {
        const bool joined = code == 2 || code == 10 || code == 11 || code == 13;
        EXPECT_EQ(m_Renderer.CountHooks(code), joined ? 1 : 0) << code;
    }
    m_Root.reset();
    for (int code = 0; code < Renderer::kHookCount; ++code) EXPECT_EQ(m_Renderer.CountHooks(code), 0) << code;
}

TEST_F(InputRootTest, RendererCodesReachTheRoot)
{
    RecordingHook hook(*m_Root, m_Log, "hook");
    m_Renderer.CallHooks(Renderer::kHookDeviceArrived);
    m_Renderer.CallHooks(Renderer::kHookDeviceRemoved);
    EXPECT_EQ(m_Platform->GetArrivalCount(), 1);
    EXPECT_EQ(m_Platform->GetRemovalCount(), 1);
    // Arrival and removal are only passed on to the platform. The poll waits for the next step.
    EXPECT_EQ(m_Platform->GetPollCount(), 0);

    m_Renderer.CallHooks(Renderer::kHookFrameStart);
    m_Renderer.CallHooks(Renderer::kHookCatchUp);
    // A catch-up frame polls as well, so both codes add one poll each, but hooks get the extra
    // call instead of the frame call.
    EXPECT_EQ(m_Platform->GetPollCount(), 2);
    EXPECT_EQ(m_Log, (Log{"hook.frame", "hook.extra"}));
}

TEST_F(InputRootTest, NothingIsHandedOutOrCalledUntilThePlatformHasAStatus)
{
    RecordingHook hook(*m_Root, m_Log, "hook");
    m_Platform->SetStatus(InputRootBase::kStatusNotReady);
    m_Root->StepFrame();
    m_Root->StepExtraFrame();
    // Polling goes on while the platform is not ready, as the status could otherwise never change.
    // Ports and hooks wait, and the missed steps are not made up later: the log ends with a single
    // entry.
    EXPECT_EQ(m_Platform->GetPollCount(), 2);
    EXPECT_TRUE(m_Log.empty());
    EXPECT_FALSE(m_Root->ArePortsAssigned());
    EXPECT_FALSE(m_Root->GetInput(0));

    m_Platform->SetStatus(InputRootBase::kStatusReady);
    m_Root->StepFrame();
    EXPECT_TRUE(m_Root->ArePortsAssigned());
    EXPECT_EQ(m_Log, (Log{"hook.frame"}));
}

TEST_F(InputRootTest, PortsAreGivenOnceAndInputsByPort)
{
    m_Root->StepFrame();
    halde::HdRefCountablePtr<Input> first = m_Root->GetInput(0);
    halde::HdRefCountablePtr<Input> second = m_Root->GetInput(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetPort(), 0);
    EXPECT_EQ(second->GetPort(), 1);
    EXPECT_EQ(second->GetDeviceId(), 1);
    // With two devices, 2 and 3 have no device behind them. -1 means unassigned, and the
    // synchronised ports have no node yet.
    for (int port : {2, 3, -1, -2, -3, -4}) EXPECT_FALSE(m_Root->GetInput(port)) << port;

    // A value that no port assignment would give, so a second assignment would be noticed.
    first->SetPort(7);
    m_Root->StepFrame();
    EXPECT_EQ(first->GetPort(), 7) << "ports are given on the first frame only";
}

TEST_F(InputRootTest, SynchronisedPortsNeedTheOnlineLayersNode)
{
    m_Root->StepFrame();
    EXPECT_FALSE(m_Root->GetInput(-2));
    // Install hands the node to the root and returns a reference to it. From then on -2 maps to
    // its device 0 and -3 to device 1.
    halde::HdRefCountablePtr<SyncInputNode> node = SyncInputNode::Install(*m_Root);
    EXPECT_EQ(m_Root->GetCustomInputNode(), node.Get());
    halde::HdRefCountablePtr<Input> player0 = m_Root->GetInput(-2);
    halde::HdRefCountablePtr<Input> player1 = m_Root->GetInput(-3);
    ASSERT_TRUE(player0 && player1);
    EXPECT_EQ(player0->GetPort(), -2);
    EXPECT_EQ(player1->GetPort(), -3);
    EXPECT_EQ(player1->GetDeviceId(), 1);
    EXPECT_FALSE(m_Root->GetInput(-4));

    // Outside a match the node's devices read nothing, but are refreshed.
    m_Root->StepFrame();
    EXPECT_EQ(player0->GetCurrentWord(), 0u);
    // A new Input starts unconnected, so this shows that the frame step updated the synchronised
    // node too.
    EXPECT_TRUE(player0->IsConnected());
    EXPECT_EQ(player0->GetDeviceKind(), InputRootConstants::kDeviceKindXInputPad);
    EXPECT_EQ(node->GetButtons(2), 0u);

    // A second install releases the first node.
    halde::HdRefCountablePtr<SyncInputNode> replacement = SyncInputNode::Install(*m_Root);
    // Only the test's own reference is left. The Inputs still held above do not keep their node
    // alive, and asking for -2 again gives an Input of the new node.
    EXPECT_EQ(node->GetRefCount(), 1);
    EXPECT_EQ(m_Root->GetInput(-2)->GetOwner(), replacement.Get());
}

TEST_F(InputRootTest, ARootWithoutANodeCallsHooksButHandsOutNothing)
{
    // Having no input system is a final status, unlike not being ready. The frame therefore goes
    // through and counts the ports as assigned, although there is no node to take Inputs from.
    m_Platform->SetStatus(InputRootBase::kStatusNoInputSystem);
    m_Platform->DropNode();
    RecordingHook hook(*m_Root, m_Log, "hook");
    m_Root->StepFrame();
    EXPECT_TRUE(m_Root->ArePortsAssigned());
    EXPECT_EQ(m_Log, (Log{"hook.frame"}));
    EXPECT_FALSE(m_Root->GetInput(0));
}

TEST_F(InputRootTest, TheSynchronisedNodeStepsFirstThenHooksNewestFirst)
{
    // The test keeps no reference, so the root's own is what keeps the node alive for both steps.
    m_Root->SetCustomInputNode(halde::MakeRefCounted<RecordingCustomNode>(m_Log));
    RecordingHook a(*m_Root, m_Log, "a");
    RecordingHook b(*m_Root, m_Log, "b");
    RecordingHook c(*m_Root, m_Log, "c");
    m_Root->StepFrame();
    m_Root->StepExtraFrame();
    // The hooks were built in the order a, b, c and run in reverse. The synchronised node comes
    // before them, so they see its state of this frame, and extra frames keep the same order.
    EXPECT_EQ(m_Log, (Log{"sync.frame", "c.frame", "b.frame", "a.frame", "sync.extra", "c.extra", "b.extra",
                          "a.extra"}));
}

TEST_F(InputRootTest, HooksSeeTheWordsOfThisFramesPoll)
{
    RecordingHook hook(*m_Root, m_Log, "hook");
    std::vector<std::uint32_t> seen;
    // Fetching the Input inside the hook also proves that ports are given before hooks run, since
    // GetInput would return null on the first frame otherwise.
    hook.m_OnFrame = [&] { seen.push_back(m_Root->GetInput(0)->GetCurrentWord()); };
    m_Platform->GetFakeNode().SetButtons(0, 0x800);
    m_Root->StepFrame();
    m_Platform->GetFakeNode().SetButtons(0, 0x1);
    m_Root->StepFrame();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x800, 0x1}));
}

TEST_F(InputRootTest, AHookMayLeaveDuringItsOwnCall)
{
    RecordingHook a(*m_Root, m_Log, "a");
    auto b = std::make_unique<RecordingHook>(*m_Root, m_Log, "b");
    RecordingHook c(*m_Root, m_Log, "c");
    // The hook in the middle of the list destroys itself while the root is walking it. The walk
    // must still reach a, so it cannot depend on the link of the hook it has just called.
    b->m_OnFrame = [&b] { b.reset(); };
    m_Root->StepFrame();
    m_Root->StepFrame();
    EXPECT_EQ(m_Log, (Log{"c.frame", "b.frame", "a.frame", "c.frame", "a.frame"}));
    EXPECT_EQ(m_Root->CountHooks(), 2);
}

TEST_F(InputRootTest, HooksMayOutliveTheRoot)
{
    auto hook = std::make_unique<RecordingHook>(*m_Root, m_Log, "hook");
    m_Root.reset();
    hook.reset(); // leaves no list: its link was let go by the root
    SUCCEED();
}

TEST_F(InputRootTest, CoinSettingsAreKeptAndForwarded)
{
    m_Root->SetSeparateCoinSlot(true);
    EXPECT_TRUE(m_Root->IsSeparateCoinSlot());
    m_Root->SetCoinMode(3, 4);
    EXPECT_EQ(m_Root->GetCoinMode(), (std::pair<int, int>{3, 4}));
    // The root answers from the values it was given, and the platform must hold the same pair.
    EXPECT_EQ(m_Platform->GetCoinMode(), (std::pair<int, int>{3, 4}));
}

TEST(ProgramInputRootTest, IsReadyAfterItsFirstPollWithNoDevices)
{
    // This is the one root shared by the whole program, so the test needs it not to have been
    // polled before; after a poll the status check below would fail. Getting the instance is also
    // what joins it to the program's renderer.
    InputRoot& root = InputRoot::GetInstance();
    EXPECT_EQ(&root, &InputRoot::GetInstance());
    EXPECT_EQ(root.GetStatus(), InputRootBase::kStatusNotReady);
    EXPECT_FALSE(root.GetInput(0));
    EXPECT_EQ(Renderer::GetInstance().CountHooks(Renderer::kHookFrameStart), 1);

    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(root.GetStatus(), InputRootBase::kStatusReady);
    // The Inputs made on the first frame take their device's state at the
    // next poll.
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    // Both ports have an Input even with no device attached; it reads as a keyboard with nothing
    // held.
    for (int port : {0, 1}) {
        halde::HdRefCountablePtr<Input> input = root.GetInput(port);
        ASSERT_TRUE(input) << port;
        EXPECT_EQ(input->GetPort(), port);
        EXPECT_EQ(input->GetCurrentWord(), 0u);
        EXPECT_EQ(input->GetDeviceKind(), InputRootConstants::kDeviceKindKeyboard);
    }
}

} // namespace
} // namespace application
