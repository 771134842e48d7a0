/*
 * Drives an InputReader through a fake node and checks the three stages of its work. Raw device
 * words become action words, Update compares each action word with the one before to find the bits
 * that rose, and held directions are made to rise again at a fixed rhythm. The port of the bound
 * Input decides the source: local ports read the device, while synchronised ports depend on the
 * installed online state or, in watch mode, on the watched game's words. A test must refresh the
 * node before it updates the reader, because the reader sees only what the Input last took from
 * its node.
 */
#include "app/input/InputReader.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/InputRootConstants.h"
#include "app/input/OnlineInputState.h"
#include "halde/HdRefCountablePtr.h"
#include "tarn_test/FakeInputNode.h"

namespace application {
namespace {

using C = InputRootConstants;
using tarn_test::FakeInputNode;

constexpr int kKeyboard = C::kDeviceKindKeyboard;
constexpr int kXInputPad = C::kDeviceKindXInputPad;

// A node with one device whose Input has the given port; Hold sets the raw
// word and refreshes the Input, as a poll does.
class InputReaderTest : public ::testing::Test {
protected:
    // The test framework builds fixtures without arguments, so the defaults give a keyboard on
    // port 0, and derived fixtures pass other values. The Input is put into the reader directly
    // and not through Bind, so the reader's other fields keep their initial values. The kind set
    // here reaches the Input only with the first Hold.
    explicit InputReaderTest(int port = 0, int kind = kKeyboard)
    {
        m_Node->SetDeviceKind(0, kind);
        m_Reader.m_Input = m_Node->GetInput(0);
        m_Reader.m_Input->SetPort(port);
    }

    void Hold(std::uint32_t raw)
    {
        m_Node->SetButtons(0, raw);
        m_Node->Update();
    }

    // Returns the translated word alone. The reader's Update is not run, so edges and repeats play
    // no part in tests that use this.
    std::uint32_t ActionOf(std::uint32_t raw)
    {
        Hold(raw);
        return m_Reader.GetActionBits();
    }

    halde::HdRefCountablePtr<FakeInputNode> m_Node = halde::MakeRefCounted<FakeInputNode>(2);
    InputReader m_Reader;
};

TEST_F(InputReaderTest, RawWordsGiveActionWords)
{
    struct Case {
        const char* what;
        std::uint32_t raw;
        std::uint32_t action;
    };
    // An action word is not simply the sum of its buttons. Raw 0x1 gives 0x20, 0x200, 0x1000 and
    // 0x800000, together 0x801220, but with 0x2 added the ok, cancel and order bits go and
    // 0xC000A0 is left. A combined button also differs from its two single ones: raw 0x20 gives
    // 0x40030 with a shift bit, while 0x4 and 0x1 together give 0x900030 with the x and b bits.
    const Case cases[] = {
        {"nothing", 0x0, 0x0},
        {"up", 0x200, 0x2},
        {"down", 0x800, 0x8},
        {"left", 0x400, 0x4},
        {"right", 0x100, 0x1},
        // One kick alone confirms or cancels and is an order or face button.
        {"light kick: battle_lk, order_b, ok, b", 0x1, 0x801220},
        {"heavy kick: battle_hk, cancel, a", 0x2, 0x402080},
        {"both kicks: no ok, no cancel, no order", 0x1 | 0x2, 0xC000A0},
        {"light punch: battle_lp, order_a, x", 0x4, 0x100110},
        {"heavy punch: battle_hp, order_c, y", 0x8, 0x200440},
        {"LP+LK button: shift_up, no order", 0x20, 0x40030},
        {"LP and LK buttons: x and b", 0x4 | 0x1, 0x900030},
        {"HP+HK button: R2", 0x80, 0x200000C0},
        {"LP+HP button: shift_down", 0x10, 0x80050},
        {"LK+HK button: L2", 0x40, 0x100000A0},
        {"macro: LK and HP, nothing else", 0x100000, 0x60},
        {"start: start, skip and 0x20000", 0x1000, 0x2C000},
        {"select", 0x2000, 0x1000000},
        {"unnamed binding", 0x10000, 0x10000},
        {"key_record", 0x20000, 0x2000000},
        {"key_replay", 0x40000, 0x4000000},
        {"key_replay_loop", 0x80000, 0x8000000},
        {"L3", 0x4000, 0x40000000},
        {"R3", 0x8000, 0x80000000},
        {"Enter on player 1's keyboard: ok and a", 0x200000, 0x401000},
        {"Escape on player 1's keyboard: cancel and b", 0x400000, 0x802000},
        {"light kick and down", 0x1 | 0x800, 0x801228},
    };
    for (const Case& c : cases) EXPECT_EQ(ActionOf(c.raw), c.action) << c.what;
}

TEST_F(InputReaderTest, EnterAndEscapeServePlayerOnesKeyboardOnly)
{
    struct Case {
        const char* what;
        int port;
        int kind;
        int resolvedPort; // what the node maps negative ports to (-1: unchanged)
        std::uint32_t enter;
        std::uint32_t escape;
    };
    // Enter and Escape count only if the device is a keyboard and its port comes out as 0. A
    // negative port is first resolved by the node, so -2 resolved to 0 passes, while -1 left
    // unchanged and -3 resolved to 1 do not.
    const Case cases[] = {
        {"player 1 keyboard", 0, kKeyboard, -1, 0x401000, 0x802000},
        {"player 2 keyboard", 1, kKeyboard, -1, 0, 0},
        {"player 1 pad", 0, kXInputPad, -1, 0, 0},
        {"port not assigned", -1, kKeyboard, -1, 0, 0},
        {"synchronised port of the local player 1", -2, kKeyboard, 0, 0x401000, 0x802000},
        {"synchronised port of the local player 2", -3, kKeyboard, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // The kind has to be set before ActionOf, whose node update copies it into the Input.
        m_Node->SetDeviceKind(0, c.kind);
        m_Node->SetResolvedPort(c.resolvedPort);
        m_Reader.m_Input->SetPort(c.port);
        EXPECT_EQ(ActionOf(C::kRawEnter), c.enter) << c.what;
        EXPECT_EQ(ActionOf(C::kRawEscape), c.escape) << c.what;
    }
}

TEST_F(InputReaderTest, AnInputWhoseNodeDiedKeepsItsWordButNotEnter)
{
    Hold(C::kRawEnter | 0x1);
    m_Node = nullptr; // the node dies; the reader still holds the Input
    ASSERT_EQ(m_Reader.m_Input->GetOwner(), nullptr);
    // The light kick alone gives 0x801220. Had Enter still counted, its 0x401000 would have made
    // this 0xC01220.
    EXPECT_EQ(m_Reader.GetActionBits(), 0x801220u);
}

TEST_F(InputReaderTest, AReaderWithoutAnInputReadsNothing)
{
    // A fresh reader has no Input. Its fields are filled with a held bit first, so that the zeros
    // below prove that Update wrote them.
    InputReader reader;
    reader.m_ThisFrameOp = 0x8;
    reader.m_RisingEdgeOp = 0x8;
    EXPECT_EQ(reader.GetActionBits(), 0u);
    reader.Update();
    EXPECT_EQ(reader.m_ThisFrameOp, 0u);
    EXPECT_EQ(reader.m_RisingEdgeOp, 0u);
}

TEST_F(InputReaderTest, BindingAnInputTakesItsWordAndClearsTheRest)
{
    // Seventeen frames, 0 to 16, are just enough to reach the first repeat, so Bind has a running
    // counter and a set repeat flag to clear.
    for (int frame = 0; frame < 17; ++frame) {
        Hold(0x800);
        m_Reader.Update();
    }
    ASSERT_TRUE(m_Reader.m_RepeatUD);

    auto other = halde::MakeRefCounted<FakeInputNode>(1);
    other->SetButtons(0, 0x200);
    other->Update();
    m_Reader.Bind(other->GetInput(0));
    EXPECT_EQ(m_Reader.m_Input, other->GetInput(0));
    EXPECT_EQ(m_Reader.m_ThisFrameOp, C::kActionUp);
    // Up was not held in the old word, yet it does not count as pressed: Bind takes the new
    // Input's word as the starting point. Otherwise a button held while Inputs are swapped would
    // fire at once.
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0u);
    EXPECT_EQ(m_Reader.m_RepeatCounterUD, 0);
    EXPECT_FALSE(m_Reader.m_RepeatUD);
    // Held on, the bound word has not risen.
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0u);

    m_Reader.Bind(nullptr);
    EXPECT_EQ(m_Reader.m_ThisFrameOp, 0u);
}

TEST_F(InputReaderTest, AHeldDirectionRepeatsOnFrame16ThenEveryFourthFrame)
{
    std::vector<int> pressedFrames;
    std::vector<int> repeatedFrames;
    // The first repeat comes 16 frames after the press and the following ones 4 frames apart, so
    // 30 frames show four repeats: 16, 20, 24 and 28. A repeat sets the direction's bit in the
    // rising word again, which is why the pressed list holds those frames too.
    for (int frame = 0; frame < 30; ++frame) {
        Hold(0x800);
        m_Reader.Update();
        EXPECT_EQ(m_Reader.m_ThisFrameOp, C::kActionDown);
        if (m_Reader.m_RisingEdgeOp & C::kActionDown) pressedFrames.push_back(frame);
        if (m_Reader.m_RepeatUD) repeatedFrames.push_back(frame);
        EXPECT_FALSE(m_Reader.m_RepeatLR);
    }
    EXPECT_EQ(pressedFrames, (std::vector<int>{0, 16, 20, 24, 28}));
    EXPECT_EQ(repeatedFrames, (std::vector<int>{16, 20, 24, 28}));

    // Letting go resets the delay.
    Hold(0);
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_RepeatCounterUD, 0);
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0u);
    pressedFrames.clear();
    for (int frame = 0; frame < 17; ++frame) {
        Hold(0x800);
        m_Reader.Update();
        if (m_Reader.m_RisingEdgeOp) pressedFrames.push_back(frame);
    }
    // The second hold waits the full 16 frames again. Without the reset on release it would carry
    // on at the short interval.
    EXPECT_EQ(pressedFrames, (std::vector<int>{0, 16}));
}

TEST_F(InputReaderTest, UpDownAndLeftRightRepeatApart)
{
    // Down from frame 0, right from frame 5; only the held bits repeat.
    std::vector<std::pair<int, std::uint32_t>> presses;
    // Each axis has its own counter. Down starts on frame 0 and repeats on 16 and 20, while right
    // starts on 5 and first repeats on 5 + 16 = 21, so the loop needs 22 frames to show it.
    for (int frame = 0; frame < 22; ++frame) {
        Hold(frame >= 5 ? 0x800 | 0x100 : 0x800);
        m_Reader.Update();
        if (m_Reader.m_RisingEdgeOp) presses.emplace_back(frame, m_Reader.m_RisingEdgeOp);
    }
    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {0, C::kActionDown}, {5, C::kActionRight}, {16, C::kActionDown}, {20, C::kActionDown}, {21, C::kActionRight}};
    EXPECT_EQ(presses, expected);
}

TEST_F(InputReaderTest, PressedHoldsTheBitsThatRose)
{
    Hold(0x4);
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0x100110u);
    Hold(0x4 | 0x1); // the light kick joins: the order bit falls, b rises
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_ThisFrameOp, 0x900030u);
    // The new word 0x900030 without the bits of the old 0x100110 leaves 0x800020. The x and
    // battle_lp bits were already held, and a bit that falls is not reported.
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0x800020u);
}

// Answers of the online layer, set by the test.
class FakeOnlineState final : public OnlineInputState {
public:
    // The state installs itself for its own lifetime and the destructor removes it, so a later
    // test starts offline. Two of these must not overlap, since the one destroyed first would
    // uninstall the other.
    FakeOnlineState() { Install(this); }
    ~FakeOnlineState() override { Install(nullptr); }

    bool IsInOnlineRoom() const override { return m_FlgInRoom; }
    bool IsGameSyncRunning() const override { return m_FlgSyncRunning; }
    bool IsSyncWaitFrame() const override { return m_FlgWaitFrame; }
    bool IsWatchInputBlocked() const override { return m_FlgWatchBlocked; }
    std::uint32_t GetWatchGameInput(int player, int frame) override
    {
        // Each request is recorded, so tests can check the player and frame asked for and also
        // that no request was made.
        m_WatchRequests.emplace_back(player, frame);
        return m_WatchWord;
    }

    bool m_FlgInRoom = false;
    bool m_FlgSyncRunning = false;
    bool m_FlgWaitFrame = false;
    bool m_FlgWatchBlocked = false;
    std::uint32_t m_WatchWord = 0;
    std::vector<std::pair<int, int>> m_WatchRequests;
};

// A reader whose Input sits on a synchronised port, with a pad that holds up.
class SyncPortReaderTest : public InputReaderTest {
protected:
    SyncPortReaderTest() : InputReaderTest(C::kPortSyncPlayer1, kXInputPad) {}

    // A reader in the middle of a held direction.
    void PrimeHeldReader()
    {
        // Every field gets a value that differs from its cleared state, so a row can tell kept
        // from cleared. The device then holds up and light punch, which translate to 0x100112 if
        // they are read.
        m_Reader.m_ThisFrameOp = C::kActionUp;
        m_Reader.m_RisingEdgeOp = C::kActionUp;
        m_Reader.m_RepeatCounterUD = 9;
        m_Reader.m_RepeatUD = true;
        Hold(0x200 | 0x4);
    }

    FakeOnlineState m_Online;
};

TEST_F(SyncPortReaderTest, SynchronisedPortsReadOnlyWhileTheGameSyncRuns)
{
    struct Case {
        const char* what;
        bool inRoom;
        bool running;
        bool wait;
        std::uint32_t current;
        std::uint32_t pressed;
        int counter;
    };
    // Cleared rows drop the edge, counter and repeat flag but leave the old action word, up, in
    // place. A waiting frame also keeps the counter at 9, so the repeat rhythm resumes where it
    // stopped. A running sync reads the device: 0x100112 without the up already held leaves
    // 0x100110 pressed, and one more held frame takes the counter from 9 to 8.
    const Case cases[] = {
        {"no room: cleared", false, true, false, C::kActionUp, 0, 0},
        {"no game sync: cleared", true, false, false, C::kActionUp, 0, 0},
        {"waiting frame: word and counter kept", true, true, true, C::kActionUp, 0, 9},
        {"running: read", true, true, false, 0x100112, 0x100110, 8},
    };
    for (const Case& c : cases) {
        // The reader is primed anew for each row, because Update changes the fields the next row
        // starts from.
        PrimeHeldReader();
        m_Online.m_FlgInRoom = c.inRoom;
        m_Online.m_FlgSyncRunning = c.running;
        m_Online.m_FlgWaitFrame = c.wait;
        m_Reader.Update();
        EXPECT_EQ(m_Reader.m_ThisFrameOp, c.current) << c.what;
        EXPECT_EQ(m_Reader.m_RisingEdgeOp, c.pressed) << c.what;
        EXPECT_EQ(m_Reader.m_RepeatCounterUD, c.counter) << c.what;
        EXPECT_FALSE(m_Reader.m_RepeatUD) << c.what;
    }
}

TEST_F(SyncPortReaderTest, WatchModeReadsTheWatchedGamesWords)
{
    // The room and sync flags stay false here, so watch mode does not depend on them.
    m_Reader.m_FlgWatchGameInput = true;
    m_Reader.m_WatchGameFrame = 120;
    m_Online.m_WatchWord = C::kActionStart;
    Hold(0x4); // the device is not read in watch mode
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_ThisFrameOp, C::kActionStart);
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, C::kActionStart);
    m_Reader.m_Input->SetPort(C::kPortSyncPlayer0);
    m_Reader.Update();
    // The port picks the player, 1 and then 0. Both requests name frame 120, as Update does not
    // advance the watch frame itself.
    EXPECT_EQ(m_Online.m_WatchRequests, (std::vector<std::pair<int, int>>{{1, 120}, {0, 120}}));

    // Blocked input clears the reader.
    PrimeHeldReader();
    m_Online.m_FlgWatchBlocked = true;
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_ThisFrameOp, C::kActionUp);
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0u);
    EXPECT_EQ(m_Reader.m_RepeatCounterUD, 0);
    // The count is still 2, so a blocked reader does not ask the online layer for a word.
    EXPECT_EQ(m_Online.m_WatchRequests.size(), 2u);
}

TEST_F(InputReaderTest, WatchModeOnALocalPortChangesNothing)
{
    FakeOnlineState online;
    m_Reader.m_FlgWatchGameInput = true;
    // The values are arbitrary but not zero, so both clearing the fields and reading the held
    // 0x800 would show up.
    m_Reader.m_ThisFrameOp = 0x5;
    m_Reader.m_RisingEdgeOp = 0x4;
    m_Reader.m_RepeatCounterLR = 3;
    Hold(0x800);
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_ThisFrameOp, 0x5u);
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0x4u);
    EXPECT_EQ(m_Reader.m_RepeatCounterLR, 3);
    EXPECT_TRUE(online.m_WatchRequests.empty());
}

TEST_F(InputReaderTest, OfflineTheSynchronisedPortsReadNothing)
{
    // No online state is installed in this test, which has to count as not being in a game, and
    // the held up bit must not leak through.
    m_Reader.m_Input->SetPort(C::kPortSyncPlayer0);
    Hold(0x200);
    m_Reader.Update();
    EXPECT_EQ(m_Reader.m_ThisFrameOp, 0u);
    EXPECT_EQ(m_Reader.m_RisingEdgeOp, 0u);
}

} // namespace
} // namespace application
