#include "app/online/transport/OskDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/online/transport/OnlinePlayAccountImpl.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/PerfTimer.h"
#include "app/save/CoinIndicator.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

using middleware::client::Client;
using middleware::client::ClientHub;

constexpr std::uint64_t kUserId = middleware::client::MakeUserId(7);

// Waits for a condition that another thread brings about, with a bound
// that only a fault reaches.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A device that counts its input-watch calls.
class CountingDevice final : public OskDevice {
public:
    using OskDevice::OskDevice;
    void OnPlayerInputsChanged() override
    {
        ++m_InputChanges;
        OskDevice::OnPlayerInputsChanged();
    }
    int m_InputChanges = 0;
};

// One online stack on its own hub client, with a device on it. The
// device's network thread runs only when asked; otherwise the test polls.
class DeviceStack {
public:
    explicit DeviceStack(bool loggedOn = true, bool startNetworkThread = false, Renderer* renderer = nullptr)
        : m_Client(std::make_unique<Client>(m_Hub.CreateTransport(kUserId, "Ann")))
    {
        m_Client->Init();
        m_Hub.SetLoggedOn(kUserId, loggedOn);
        m_Context = std::make_unique<OskContext>(*m_Client);
        // A device whose thread runs is the plain one: the thread calls into
        // the device from its first moment to the last, so a derived class
        // would have its vtable changed under it while it is built and
        // destroyed.
        if (startNetworkThread) {
            m_Device = std::make_unique<OskDevice>(*m_Context, renderer, true);
        } else {
            auto counting = std::make_unique<CountingDevice>(*m_Context, renderer, false);
            m_Counting = counting.get();
            m_Device = std::move(counting);
        }
    }
    ~DeviceStack()
    {
        m_Device.reset();
        m_Context.reset();
        m_Client->Shutdown();
    }

    OskDevice& Device() { return *m_Device; }
    // The device of a stack without a network thread, which counts its input-watch calls.
    CountingDevice& Counting() { return *m_Counting; }
    OskContext& Context() { return *m_Context; }
    Client& GetClient() { return *m_Client; }
    void LogOn(bool loggedOn) { m_Hub.SetLoggedOn(kUserId, loggedOn); }
    void Poll() { oskPoll(*m_Context); }
    void DestroyDevice() { m_Device.reset(); }

    std::int32_t InterfaceState() { return m_Device->GetInterfaceState(); }
    std::int32_t InterfaceError()
    {
        OskInterface& dev = m_Device->GetInterface();
        std::lock_guard<std::mutex> lock(dev.m_Lock);
        return dev.m_ErrorCode;
    }
    void SetInterface(std::int32_t state, std::int32_t errorCode = 0)
    {
        OskInterface& dev = m_Device->GetInterface();
        std::lock_guard<std::mutex> lock(dev.m_Lock);
        dev.m_State = state;
        dev.m_ErrorCode = errorCode;
    }
    std::size_t RegisteredInterfaces()
    {
        std::lock_guard<std::mutex> lock(m_Context->GetInterfaceListLock());
        return m_Context->GetInterfaceList().size();
    }

    // Up from idle on a logged-on stack: register if needed, start, the
    // poll's log-on check, then up.
    void BringUp()
    {
        ASSERT_EQ(m_Device->Up(), OnlineDevice::kStatusIdle);
        m_Device->StepStateMachine();
        if (InterfaceState() == kOskIfStateRegistered) m_Device->StepStateMachine();
        ASSERT_EQ(InterfaceState(), kOskIfStateStarting);
        Poll();
        ASSERT_EQ(InterfaceState(), kOskIfStateUp);
        m_Device->StepStateMachine();
        ASSERT_EQ(m_Device->GetStatus(), OnlineDevice::kStatusUp);
    }

    // Idles the device through its own way down from a registered
    // interface, so that its destruction has nothing to wait for.
    void Settle()
    {
        SetInterface(kOskIfStateRegistered);
        m_Device->Down();
        m_Device->StepStateMachine();
        ASSERT_EQ(m_Device->GetStatus(), OnlineDevice::kStatusIdle);
    }

    // Puts the device into a status through its own operations and the
    // interface states that lead there; with `restart` an error status has
    // a restart pending.
    void BringToStatus(int status, bool restart)
    {
        OskDevice& device = *m_Device;
        switch (status) {
        case OnlineDevice::kStatusGoingUp: device.Up(); break;
        case OnlineDevice::kStatusUp:
            SetInterface(kOskIfStateUp);
            device.Up();
            device.StepStateMachine();
            break;
        case OnlineDevice::kStatusGoingDown:
            device.Up();
            device.Down();
            break;
        case OnlineDevice::kStatusError:
            SetInterface(kOskIfStateError, kOskErrorNotLoggedOn);
            device.StepStateMachine();
            if (restart) {
                device.Up();
                device.StepStateMachine();
            }
            break;
        default: break;
        }
        ASSERT_EQ(device.GetStatus(), status);
        ASSERT_EQ(device.IsRestartRequested(), restart);
    }

private:
    ClientHub m_Hub;
    std::unique_ptr<Client> m_Client;
    std::unique_ptr<OskContext> m_Context;
    std::unique_ptr<OskDevice> m_Device;
    CountingDevice* m_Counting = nullptr;
};

struct StateRow {
    int m_Status;
    bool m_FlgRestart;
    std::int32_t m_InterfaceState;
    int m_StatusAfter;
    std::int32_t m_InterfaceStateAfter;
    bool m_FlgRestartAfter;
};

// Every row of the state machine, with the combinations it leaves alone.
TEST(OskDeviceTest, StateMachineStepsRowByRow)
{
    constexpr int kIdle = OnlineDevice::kStatusIdle;
    constexpr int kGoingUp = OnlineDevice::kStatusGoingUp;
    constexpr int kUp = OnlineDevice::kStatusUp;
    constexpr int kGoingDown = OnlineDevice::kStatusGoingDown;
    constexpr int kError = OnlineDevice::kStatusError;
    const StateRow rows[] = {
        // idle: follows an interface that moves on its own
        {kIdle, false, 2, kGoingUp, 2, false},
        {kIdle, false, 3, kGoingUp, 3, false},
        {kIdle, false, 9, kGoingUp, 9, false},
        {kIdle, false, 4, kUp, 4, false},
        {kIdle, false, 5, kGoingDown, 5, false},
        {kIdle, false, 6, kGoingDown, 6, false},
        {kIdle, false, 7, kGoingDown, 7, false},
        {kIdle, false, 0, kIdle, 0, false},
        {kIdle, false, 1, kIdle, 1, false},
        {kIdle, false, 8, kIdle, 8, false},
        {kIdle, false, -1, kError, -1, false},
        // going up: register, start, raise, then up
        {kGoingUp, false, 0, kGoingUp, 1, false},
        {kGoingUp, false, 8, kGoingUp, 1, false},
        {kGoingUp, false, 1, kGoingUp, 9, false},
        {kGoingUp, false, 2, kGoingUp, 4, false},
        {kGoingUp, false, 6, kGoingUp, 4, false},
        {kGoingUp, false, 4, kUp, 4, false},
        {kGoingUp, false, 9, kGoingUp, 9, false},
        {kGoingUp, false, 3, kGoingUp, 3, false},
        {kGoingUp, false, 5, kGoingUp, 5, false},
        {kGoingUp, false, 7, kGoingUp, 7, false},
        {kGoingUp, false, -1, kError, -1, false},
        // up: follows the interface
        {kUp, false, 0, kIdle, 0, false},
        {kUp, false, 1, kIdle, 1, false},
        {kUp, false, 8, kIdle, 8, false},
        {kUp, false, 2, kGoingUp, 2, false},
        {kUp, false, 3, kGoingUp, 3, false},
        {kUp, false, 9, kGoingUp, 9, false},
        {kUp, false, 5, kGoingDown, 5, false},
        {kUp, false, 6, kGoingDown, 6, false},
        {kUp, false, 7, kGoingDown, 7, false},
        {kUp, false, 4, kUp, 4, false},
        {kUp, false, -1, kError, -1, false},
        // going down: lower, terminate, then idle
        {kGoingDown, false, 0, kIdle, 0, false},
        {kGoingDown, false, 1, kIdle, 1, false},
        {kGoingDown, false, 8, kIdle, 8, false},
        {kGoingDown, false, 2, kGoingDown, 8, false},
        {kGoingDown, false, 6, kGoingDown, 8, false},
        {kGoingDown, false, 4, kGoingDown, 6, false},
        {kGoingDown, false, 9, kGoingDown, 9, false},
        {kGoingDown, false, 3, kGoingDown, 3, false},
        {kGoingDown, false, 5, kGoingDown, 5, false},
        {kGoingDown, false, 7, kGoingDown, 7, false},
        {kGoingDown, false, -1, kError, -1, false},
        // error: only a restart that lowers the interface leaves it
        {kError, true, -1, kGoingDown, 6, false},
        {kError, true, 4, kGoingDown, 6, false},
        {kError, true, 6, kError, -1, true},
        {kError, true, 1, kError, -1, true},
        {kError, false, -1, kError, -1, false},
        {kError, false, 4, kError, 4, false},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE("status " + std::to_string(row.m_Status) + (row.m_FlgRestart ? " (restart)" : "") +
                     ", interface " + std::to_string(row.m_InterfaceState));
        DeviceStack stack;
        stack.BringToStatus(row.m_Status, row.m_FlgRestart);
        stack.SetInterface(row.m_InterfaceState, row.m_InterfaceState == kOskIfStateError ? -20002 : 0);
        const int lastError = stack.Device().GetLastError();
        stack.Device().StepStateMachine();
        EXPECT_EQ(stack.Device().GetStatus(), row.m_StatusAfter);
        EXPECT_EQ(stack.InterfaceState(), row.m_InterfaceStateAfter);
        EXPECT_EQ(stack.Device().IsRestartRequested(), row.m_FlgRestartAfter);
        // Entering the error status maps the interface's error; otherwise
        // the last error stays.
        const bool entersError = row.m_Status != kError && row.m_StatusAfter == kError;
        EXPECT_EQ(stack.Device().GetLastError(), entersError ? OnlineDevice::kLastErrorNotCable : lastError);
        stack.Settle();
    }
}

// Up and Down answer the status they found; Up while up and Down while idle
// change nothing, and either from the error status asks for a restart.
TEST(OskDeviceTest, UpAndDownAnswerTheOldStatus)
{
    struct Case {
        int m_Status;
        bool m_FlgUp;
        int m_StatusAfter;
        bool m_FlgRestart;
    };
    const Case cases[] = {
        {0, true, 1, false},  {1, true, 1, false},  {2, true, 2, false},  {3, true, 1, false},  {4, true, 1, true},
        {0, false, 0, false}, {1, false, 3, false}, {2, false, 3, false}, {3, false, 3, false}, {4, false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_FlgUp ? "Up" : "Down") + " in status " + std::to_string(c.m_Status));
        DeviceStack stack;
        stack.BringToStatus(c.m_Status, false);
        const std::int32_t interfaceState = stack.InterfaceState();
        EXPECT_EQ(c.m_FlgUp ? stack.Device().Up() : stack.Device().Down(), c.m_Status);
        EXPECT_EQ(stack.Device().GetStatus(), c.m_StatusAfter);
        EXPECT_EQ(stack.Device().IsRestartRequested(), c.m_FlgRestart);
        EXPECT_EQ(stack.InterfaceState(), interfaceState);
        stack.Settle();
    }
}

TEST(OskDeviceTest, UpWhileLoggedOffEndsInTheErrorStatusWithANetCondition)
{
    DeviceStack stack(false);
    OskDevice& device = stack.Device();
    device.Up();
    for (int frame = 0; frame < 5 && device.GetStatus() != OnlineDevice::kStatusError; ++frame) {
        device.StepStateMachine();
        stack.Poll();
    }
    EXPECT_EQ(device.GetStatus(), OnlineDevice::kStatusError);
    EXPECT_EQ(device.GetLastError(), OnlineDevice::kLastErrorNetCondition);
    EXPECT_EQ(stack.InterfaceError(), kOskErrorNotLoggedOn);
    // The account reports the device's trouble while it has none of its own.
    EXPECT_EQ(device.GetAccountLastError(), 1);

    // A further Up restarts: the interface goes down and the device idle,
    // and the Up after that brings it up once the user is logged on.
    stack.LogOn(true);
    EXPECT_EQ(device.Up(), OnlineDevice::kStatusError);
    for (int frame = 0; frame < 6; ++frame) device.StepStateMachine();
    EXPECT_EQ(device.GetStatus(), OnlineDevice::kStatusIdle);
    stack.BringUp();
}

TEST(OskDeviceTest, DownFromUpLowersTerminatesThenIdles)
{
    DeviceStack stack;
    stack.BringUp();
    OskDevice& device = stack.Device();
    EXPECT_EQ(device.Down(), OnlineDevice::kStatusUp);
    const std::int32_t expected[] = {kOskIfStateDown, kOskIfStateTerminated, kOskIfStateTerminated};
    const int statuses[] = {OnlineDevice::kStatusGoingDown, OnlineDevice::kStatusGoingDown, OnlineDevice::kStatusIdle};
    for (int step = 0; step < 3; ++step) {
        device.StepStateMachine();
        EXPECT_EQ(stack.InterfaceState(), expected[step]) << "step " << step;
        EXPECT_EQ(device.GetStatus(), statuses[step]) << "step " << step;
    }
    EXPECT_EQ(stack.RegisteredInterfaces(), 0u);
    // Up again registers the interface anew.
    device.Up();
    device.StepStateMachine();
    EXPECT_EQ(stack.InterfaceState(), kOskIfStateRegistered);
    EXPECT_EQ(stack.RegisteredInterfaces(), 1u);
}

TEST(OskDeviceTest, InterfaceErrorsMapToTheLastError)
{
    struct Case {
        std::int32_t m_ErrorCode;
        int m_LastError;
    };
    const Case cases[] = {
        {-20007, 1}, {-10004, 1}, {-10002, 1}, {-10001, 1}, {-10000, 1}, {-20006, 5}, {-20005, 5},
        {-20004, 5}, {-20003, 5}, {-20000, 5}, {-10003, 5}, {-20002, 4}, {-20001, 3}, {0, 0},
        {-1, 0},     {-9999, 0},  {-10005, 0}, {-20008, 0}, {-19999, 0}, {5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(OskDevice::MapInterfaceError(c.m_ErrorCode), c.m_LastError) << c.m_ErrorCode;
}

// The device installs its block allocator in the stack and marks the layer
// as running; the size sits in the 4 bytes before each block.
TEST(OskDeviceTest, MemoryCallbacksKeepTheSizeAndReallocateOnlyToGrow)
{
    DeviceStack stack;
    EXPECT_EQ(stack.Context().GetLayerState(), OskContext::kLayerStateRunning);
    const OskMemoryCallbacks callbacks = stack.Context().GetMemoryCallbacks();
    ASSERT_NE(callbacks.m_Allocate, nullptr);
    ASSERT_NE(callbacks.m_Reallocate, nullptr);
    ASSERT_NE(callbacks.m_Free, nullptr);

    auto* block = static_cast<std::uint8_t*>(callbacks.m_Allocate(0x1234, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    const std::uint8_t sizeBytes[4] = {0x34, 0x12, 0, 0};
    EXPECT_EQ(std::memcmp(block - 4, sizeBytes, 4), 0);
    for (int i = 0; i < 0x1234; ++i) block[i] = static_cast<std::uint8_t>(i * 3);

    // Big enough: the same block.
    EXPECT_EQ(callbacks.m_Reallocate(block, 0x1234, 0), block);
    EXPECT_EQ(callbacks.m_Reallocate(block, 16, 0), block);
    EXPECT_EQ(OskPlatform::GetBlockSize(block), 0x1234u);

    // Too small: a new block with the stored bytes copied.
    auto* grown = static_cast<std::uint8_t*>(callbacks.m_Reallocate(block, 0x4000, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(OskPlatform::GetBlockSize(grown), 0x4000u);
    for (int i = 0; i < 0x1234; ++i) ASSERT_EQ(grown[i], static_cast<std::uint8_t>(i * 3)) << i;
    callbacks.m_Free(grown);

    void* fresh = callbacks.m_Reallocate(nullptr, 8, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(OskPlatform::GetBlockSize(fresh), 8u);
    callbacks.m_Free(fresh);
    callbacks.m_Free(nullptr);
}

// A match context's work area comes from the memory callbacks the device
// installs. On a stack without them the init fails into the error state,
// as every failure of the session layer does, so that its owner closes it;
// on the device's stack it succeeds.
TEST(OskDeviceTest, AMatchContextInitsOnlyOnAStackWithTheDevicesMemoryCallbacks)
{
    ClientHub hub;
    Client client(hub.CreateTransport(kUserId, "Ann"));
    client.Init();
    {
        OskContext bare(client);
        tarn_test::CapturingLog log;
        EXPECT_FALSE(oskMatchInit(bare, 0));
        const OskMatchImpl& context = OskMatchImpl::GetMain(bare);
        EXPECT_EQ(context.GetMainState(), OSK_MATCH_NSS_ERROR);
        EXPECT_EQ(context.GetErrorCode(), kOskErrorNotAllowed);
        EXPECT_TRUE(log.Contains("no memory for the work area"));
        // The failed context closes and terminates as a failed session does.
        EXPECT_TRUE(oskMatchClose(bare, 0));
        EXPECT_EQ(oskMatchPoll(bare, nullptr, 0), OSK_MATCH_NSS_CLOSE);
        EXPECT_TRUE(oskMatchTerm(bare, 0));
        EXPECT_EQ(context.GetMainState(), OSK_MATCH_NSS_TERM);
    }
    client.Shutdown();

    DeviceStack stack;
    ASSERT_TRUE(oskMatchInit(stack.Context(), 0));
    EXPECT_EQ(OskMatchImpl::GetMain(stack.Context()).GetMainState(), OSK_MATCH_NSS_INIT);
    EXPECT_TRUE(oskMatchTerm(stack.Context(), 0));
}

// The watch compares the scene mode and both players' device ids with the
// last step's: a new mode or a new id that is not the primary user's slot
// tells the device, an unchanged one does not.
class OskDeviceInputWatchTest : public testing::Test {
protected:
    OskDeviceInputWatchTest()
    {
        m_SceneMode = m_Indicator.GetSceneMode();
        m_PrimaryUserId = m_Indicator.GetPrimaryUserId();
        m_Indicator.SetPrimaryUserId(-1);
        BindSide(0, nullptr);
        BindSide(1, nullptr);
    }
    ~OskDeviceInputWatchTest() override
    {
        BindSide(0, nullptr);
        BindSide(1, nullptr);
        m_Indicator.SetSceneMode(m_SceneMode);
        m_Indicator.SetPrimaryUserId(m_PrimaryUserId);
    }

    static void BindSide(int side, halde::HdRefCountablePtr<Input> input)
    {
        BattleProfile::GetInstance().m_PlayerState[side].game_operation.Bind(std::move(input));
    }
    // The input count after one step.
    int Step()
    {
        m_Stack.Device().StepStateMachine();
        return m_Stack.Counting().m_InputChanges;
    }

    CoinIndicator& m_Indicator = CoinIndicator::GetInstance();
    int m_SceneMode = 0;
    int m_PrimaryUserId = -1;
    DeviceStack m_Stack;
};

TEST_F(OskDeviceInputWatchTest, ModeChangesAndNewDeviceIdsCallOnPlayerInputsChanged)
{
    m_Indicator.SetSceneMode(CoinIndicator::kSceneModeTitle);
    EXPECT_EQ(Step(), 1) << "the first step sees a mode for the first time";
    EXPECT_EQ(Step(), 1) << "nothing changed";
    m_Indicator.SetSceneMode(CoinIndicator::kSceneModeNone);
    EXPECT_EQ(Step(), 2) << "a new mode";

    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    halde::HdRefCountablePtr<Input> first = node->GetInput(0);
    first->SetPort(1);
    BindSide(0, first);
    EXPECT_EQ(Step(), 3) << "player 1 plays from slot 1";
    EXPECT_EQ(Step(), 3) << "the same slot";

    // An id that is the primary user's slot is no news.
    m_Indicator.SetPrimaryUserId(0);
    halde::HdRefCountablePtr<Input> second = node->GetInput(1);
    second->SetPort(0);
    BindSide(1, second);
    EXPECT_EQ(Step(), 3) << "player 2 plays from the primary user's slot";

    // An input without a port of its own asks its node.
    first->SetPort(-1);
    node->SetResolvedPort(5);
    EXPECT_EQ(Step(), 4) << "player 1 now plays as slot 5";
    EXPECT_EQ(Step(), 4);

    BindSide(0, nullptr);
    EXPECT_EQ(Step(), 5) << "player 1 has no input";
    EXPECT_EQ(Step(), 5);
}

// The restart that a log-off on the way down brings: the device still
// reaches idle.
TEST(OskDeviceTest, DriveDownFromUpTakesThreeSteps)
{
    DeviceStack stack;
    EXPECT_EQ(stack.Device().DriveDown(), 0) << "an idle device has nothing to do";
    stack.BringUp();
    EXPECT_EQ(stack.Device().DriveDown(), 3);
    EXPECT_EQ(stack.Device().GetStatus(), OnlineDevice::kStatusIdle);
    EXPECT_EQ(stack.InterfaceState(), kOskIfStateTerminated);
}

TEST(OskDeviceTest, DriveDownWithALogOffOnTheWayEnds)
{
    DeviceStack stack;
    stack.BringUp();
    stack.Device().Down();
    stack.LogOn(false);
    stack.Poll();
    ASSERT_EQ(stack.InterfaceState(), kOskIfStateError);
    // error, restart (lower), terminate, idle
    EXPECT_EQ(stack.Device().DriveDown(), 4);
    EXPECT_EQ(stack.Device().GetStatus(), OnlineDevice::kStatusIdle);
}

// Destroying a device that is up lowers and terminates its interface before
// the stack is marked gone; the stack keeps no pointer to it.
TEST(OskDeviceTest, DestructionWhileUpGoesDownFirst)
{
    tarn_test::CapturingLog log;
    DeviceStack stack;
    stack.BringUp();
    stack.Context().SetLogThreshold(OskContext::kLogThresholdAll);
    log.Clear();
    stack.DestroyDevice();
    const std::vector<std::string> lines = log.GetLines();
    const auto down = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("---- oskIfDown(dev)") != std::string::npos;
    });
    const auto term = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("---- oskIfTerm(dev)") != std::string::npos;
    });
    ASSERT_NE(down, lines.end()) << log.GetText();
    ASSERT_NE(term, lines.end()) << log.GetText();
    EXPECT_LT(down, term);
    EXPECT_FALSE(log.Contains("did not go down")) << log.GetText();
    EXPECT_EQ(stack.RegisteredInterfaces(), 0u);
    EXPECT_EQ(stack.Context().GetLayerState(), OskContext::kLayerStateDestroyed);
    EXPECT_EQ(stack.Context().GetPreviousLayerState(), OskContext::kLayerStateRunning);
}

TEST(OskDeviceTest, DestructionAfterALogOffEnds)
{
    tarn_test::CapturingLog log;
    DeviceStack stack;
    stack.BringUp();
    stack.LogOn(false);
    stack.Poll();
    stack.DestroyDevice();
    EXPECT_FALSE(log.Contains("did not go down")) << log.GetText();
    EXPECT_EQ(stack.RegisteredInterfaces(), 0u);
}

// An interface that waits for a poll that never comes holds the device
// back; destruction gives up after its bound with one line and still takes
// the interface out of the stack.
TEST(OskDeviceTest, DestructionGivesUpOnADeviceThatCannotGoDown)
{
    tarn_test::CapturingLog log;
    DeviceStack stack;
    stack.Device().Up();
    stack.Device().StepStateMachine();
    ASSERT_EQ(stack.InterfaceState(), kOskIfStateStarting);
    stack.DestroyDevice();
    const std::vector<std::string> lines = log.GetLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("did not go down") != std::string::npos; }),
              1)
        << log.GetText();
    EXPECT_EQ(stack.RegisteredInterfaces(), 0u);
}

// The network thread polls the stack: a started interface comes up without
// the test polling.
TEST(OskDeviceTest, NetworkThreadPollsTheStack)
{
    DeviceStack stack(true, true);
    OskDevice& device = stack.Device();
    EXPECT_TRUE(device.IsNetworkThreadRunning());
    device.Up();
    EXPECT_TRUE(WaitUntil([&] {
        device.StepStateMachine();
        return device.GetStatus() == OnlineDevice::kStatusUp;
    }));
    device.StopNetworkThread();
    EXPECT_FALSE(device.IsNetworkThreadRunning());
    device.StopNetworkThread();
}

// The exit step joins the network thread while another thread holds the
// client's callback lock and the network thread waits for it in its pump:
// the step completes once the holder lets go, and nothing deadlocks.
TEST(OskDeviceTest, ExitStepCompletesWhileAnotherThreadHoldsTheCallbackLock)
{
    DeviceStack stack(true, true);
    OskDevice& device = stack.Device();
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        middleware::client::ClientCallbacks::ScopedLock lock(stack.GetClient().Callbacks());
        locked = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(WaitUntil([&] { return locked.load(); }));
    // A poll that begins after the lock was taken cannot finish its pump. The
    // count stays where it is when the poll under way at the lock is already
    // waiting in its pump; either way the thread ends up waiting there.
    const std::uint64_t polls = device.GetPollCount();
    WaitUntil([&] { return device.GetPollCount() > polls; }, std::chrono::seconds(2));

    std::atomic<bool> exited{false};
    std::thread exitStep([&] {
        device.StopNetworkThread();
        exited = true;
    });
    release = true;
    holder.join();
    exitStep.join();
    EXPECT_TRUE(exited);
    EXPECT_FALSE(device.IsNetworkThreadRunning());
}

// The device joins the end-of-frame list of the Renderer it is given: the
// frame's end refreshes the stack's log threshold from the debug log's
// online category and steps the state machine.
TEST(OskDeviceTest, EndOfFrameRefreshesTheLogThresholdAndStepsTheStateMachine)
{
    tarn_test::CapturingLog log;
    Renderer& renderer = Renderer::GetInstance();
    const int hooks = renderer.CountHooks(Renderer::kHookEndOfFrame);
    {
        DeviceStack stack(true, false, &renderer);
        EXPECT_EQ(renderer.CountHooks(Renderer::kHookEndOfFrame), hooks + 1);
        EXPECT_EQ(stack.Context().GetLogThreshold(), OskContext::kLogThresholdErrors);

        log.SetMask(halde::kLogCategoryDefault);
        stack.Device().Up();
        renderer.CallHooks(Renderer::kHookEndOfFrame);
        EXPECT_EQ(stack.Context().GetLogThreshold(), OskContext::kLogThresholdNone);
        EXPECT_EQ(stack.InterfaceState(), kOskIfStateStarting);

        log.SetMask(halde::kLogCategoryDefault | halde::kLogCategoryOnline);
        renderer.CallHooks(Renderer::kHookAfterDraw);
        EXPECT_EQ(stack.Context().GetLogThreshold(), OskContext::kLogThresholdNone) << "another code";
        renderer.CallHooks(Renderer::kHookEndOfFrame);
        EXPECT_EQ(stack.Context().GetLogThreshold(), OskContext::kLogThresholdErrors);
        stack.Poll();
        renderer.CallHooks(Renderer::kHookEndOfFrame);
        EXPECT_EQ(stack.Device().GetStatus(), OnlineDevice::kStatusUp);
    }
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookEndOfFrame), hooks);
}

// The device answers from the program's play account, which follows the
// client's log-on at each frame start: logged off, the offline answers.
TEST(OskDeviceTest, AccountAnswersAreOfflineWithoutAnAccount)
{
    middleware::client::Client& program = middleware::client::Client::GetInstance();
    OnlinePlayAccountImpl& account = OnlinePlayAccountImpl::GetInstance();
    DeviceStack stack;
    const OskDevice& device = stack.Device();
    program.User().SetLoggedOn(true);
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(device.GetAccountStatus(), OnlineDevice::kAccountOnline);
    program.User().SetLoggedOn(false);
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(account.GetStatus(), OnlinePlayAccountImpl::kStatusIdle);
    account.SetAccountForTesting(OnlinePlayAccountImpl::kStatusIdle, "");
    EXPECT_EQ(device.GetAccountStatus(), OnlineDevice::kAccountIdle);
    EXPECT_EQ(device.GetAccountLastError(), 0);
    EXPECT_FALSE(device.IsAccountPlayable());
    std::string name = "x";
    device.GetLocalPlayerName(name);
    EXPECT_EQ(name, "unknown");
    EXPECT_EQ(device.GetLocalPlayRecord(), nullptr);
    EXPECT_FALSE(device.IsInviteAccepted());
    EXPECT_EQ(device.GetIdleAccountInviteAccepted(), -1);
    EXPECT_EQ(device.GetAnyAccountInviteAccepted(), -1);
    EXPECT_FALSE(device.IsGamerCardUIShown());
    EXPECT_FALSE(device.IsGuestUser());

    // An online account lends the device its name.
    OnlinePlayAccountImpl::GetInstance().SetAccountForTesting(OnlinePlayAccountImpl::kStatusOnline, "Rin");
    device.GetLocalPlayerName(name);
    EXPECT_EQ(name, "Rin");
    EXPECT_TRUE(device.IsAccountPlayable());
    OnlinePlayAccountImpl::GetInstance().SetAccountForTesting(OnlinePlayAccountImpl::kStatusIdle, "");
}

// Only an online account lends the device its play record (the account's
// online data, loaded on the first request): the scripts count ranked games
// in it.
TEST(OskDeviceTest, AnOnlineAccountLendsItsPlayRecord)
{
    middleware::client::Client& program = middleware::client::Client::GetInstance();
    OnlinePlayAccountImpl& account = OnlinePlayAccountImpl::GetInstance();
    DeviceStack stack;
    const OskDevice& device = stack.Device();
    program.User().SetLoggedOn(true);
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    ASSERT_EQ(device.GetAccountStatus(), OnlineDevice::kAccountOnline);
    OnlineAccountData* record = device.GetLocalPlayRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, account.GetPlayRecord());
    record->m_PlayRecord.m_RankStartCount = 3;
    EXPECT_EQ(device.GetLocalPlayRecord()->m_PlayRecord.m_RankStartCount, 3u);

    // A login without the online status lends nothing.
    account.SetAccountForTesting(OnlinePlayAccountImpl::kStatusLogin, "Rin");
    EXPECT_EQ(device.GetLocalPlayRecord(), nullptr);
    program.User().SetLoggedOn(false);
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    account.SetAccountForTesting(OnlinePlayAccountImpl::kStatusIdle, "");
    EXPECT_EQ(device.GetLocalPlayRecord(), nullptr);
}

// An accepted invitation needs both: the account online (status 2) and a
// valid invited lobby.
TEST(OskDeviceTest, AnInvitationIsAcceptedOnlyForAnOnlineAccount)
{
    struct Case {
        const char* m_Name;
        int m_Status;
        bool m_FlgValidLobby;
        bool m_FlgAccepted;
    };
    const Case cases[] = {
        {"online, valid lobby", OnlinePlayAccountImpl::kStatusOnline, true, true},
        {"online, no lobby", OnlinePlayAccountImpl::kStatusOnline, false, false},
        {"signed out, valid lobby", OnlinePlayAccountImpl::kStatusIdle, true, false},
        {"logging in, valid lobby", OnlinePlayAccountImpl::kStatusLogin, true, false},
    };
    OnlinePlayAccountImpl& account = OnlinePlayAccountImpl::GetInstance();
    SteamFriendInvite& invite = SteamFriendInvite::GetInstance();
    DeviceStack stack;
    const OskDevice& device = stack.Device();
    const std::uint64_t lobby = middleware::client::MakeSteamId(1, 8, middleware::client::kInstanceFlagLobby, 42);
    for (const Case& c : cases) {
        account.SetAccountForTesting(c.m_Status, c.m_Status == OnlinePlayAccountImpl::kStatusIdle ? "" : "Rin");
        invite.SetInvitedLobbyId(c.m_FlgValidLobby ? lobby : 0);
        EXPECT_EQ(device.IsInviteAccepted(), c.m_FlgAccepted) << c.m_Name;
    }
    invite.SetInvitedLobbyId(0);
    account.SetAccountForTesting(OnlinePlayAccountImpl::kStatusIdle, "");
}

TEST(PerfTimerTest, CountsMillisecondsOfTheOnlineClock)
{
    tarn_test::ManualOnlineClock clock;
    clock.AdvanceMs(500);
    PerfTimer timer;
    timer.Reset();
    EXPECT_EQ(timer.GetElapsedMs(), 0);
    clock.AdvanceMs(1234);
    EXPECT_EQ(timer.GetElapsedMs(), 1234);
    timer.Reset();
    EXPECT_EQ(timer.GetElapsedMs(), 0);
}

} // namespace
} // namespace application
