#include "app/main/AppMain.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/script/LuaTypedUserdata.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobBase.h"
#include "app/io/IOJobQueue.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OskDevice.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/ui/GFxLoader.h"
#include "halde/HdDevice.h"
#include "app/online/services/SteamFriendInvite.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientMatchmaking.h"
#include "middleware/sound/SoundEngine.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::FakeDevice;

// A session that ends by itself runs on the bundled data (the program reads
// its data from the current folder): a data folder without the boot's files
// ends the program with exit code 1 on its own.
void UseBundledData() { std::filesystem::current_path(TARN_BUNDLED_DATA); }

const std::vector<std::string> kWindowedArguments = {"tarn", "-w", "+connect_lobby", "12345"};
const std::vector<std::string> kConnectLobbyArguments = {"tarn", "+connect_lobby", "12345"};

// Each case runs the whole program in a child process (its singletons, its
// exit). Standard output is sent to standard error there, so that the
// program's own lines can be matched.
class AppMainTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Start-up writes the profile and the controller settings.
    tarn_test::ScopedTarnHome m_Home;

    static void RouteStdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

    // The device every HdDevice::Create makes in the child; null for none.
    static void UseDevice(std::function<std::unique_ptr<FakeDevice>()> make)
    {
        halde::HdDevice::SetImplFactory([make](const halde::HdDeviceDesc&) -> std::unique_ptr<halde::platform::DeviceBase> {
            return make();
        });
    }

    static int RunProgram(std::vector<std::string> arguments = {"/opt/tarn/tarn"})
    {
        RouteStdoutToStderr();
        return AppMain(arguments);
    }
};

TEST_F(AppMainTest, NoDeviceEndsWithMinusOne)
{
    EXPECT_EXIT(
        {
            UseDevice([] { return nullptr; });
            std::exit(RunProgram());
        },
        ::testing::ExitedWithCode(255), "exit HdDeviceStatus_NotAvailable!\n");
}

TEST_F(AppMainTest, UnusableDeviceEndsWithMinusOne)
{
    EXPECT_EXIT(
        {
            UseDevice([] {
                auto device = std::make_unique<FakeDevice>();
                device->FailChecks();
                return device;
            });
            std::exit(RunProgram());
        },
        ::testing::ExitedWithCode(255), "exit HdDeviceStatus_NotAvailable!\n");
}

TEST_F(AppMainTest, SoundEngineFailureEndsWithMinusOne)
{
    EXPECT_EXIT(
        {
            UseDevice([] { return std::make_unique<FakeDevice>(); });
            middleware::sound::SoundEngine::SetInitializeFailureForTesting(true);
            std::exit(RunProgram());
        },
        ::testing::ExitedWithCode(255), "exit wwise couldn't initialize!\n");
}

TEST_F(AppMainTest, ClientFailureEndsWithOne)
{
    EXPECT_EXIT(
        {
            middleware::client::Client::GetInstance().SetInitFailureForTesting(true);
            std::exit(RunProgram());
        },
        ::testing::ExitedWithCode(1), "");
}

// Runs a normal session and checks, in the child, what the parent cannot see.
[[noreturn]] void RunNormalSession()
{
    UseBundledData();
    halde::HdDevice::SetImplFactory([](const halde::HdDeviceDesc&) -> std::unique_ptr<halde::platform::DeviceBase> {
        auto device = std::make_unique<FakeDevice>();
        device->QuitAfterPumps(20, 0);
        return device;
    });
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const int exitCode = AppMain({"/opt/tarn/tarn"});
    // The online layer was told of the end and shut down in order.
    const std::vector<std::string> expected = {"ReleaseAudioBuffer", "JoinWorkerThread", "LeaveLobbyOnExit",
                                               "DoStopGameSync", "DoCloseSession"};
    if (OnlineMatchingImpl::GetInstance().GetCallLogForTesting() != expected) std::exit(3);
    if (middleware::sound::SoundEngine::IsInitialized()) std::exit(4);
    // Every file is read through the program's openers: 49 for the UI kit's
    // loader, 48 for the file contents registry.
    const auto* uiOpener = dynamic_cast<const GFxFileOpenerAkStream*>(GetGFxLoader().GetFileOpener().Get());
    const auto* fileOpener =
        dynamic_cast<const GFxFileOpenerAkStream*>(FileContentsRegistry::GetInstance().GetFileOpener().Get());
    if (!uiOpener || uiOpener->GetPriority() != GFxFileOpenerAkStream::kPriorityUiLoader) std::exit(5);
    if (!fileOpener || fileOpener->GetPriority() != GFxFileOpenerAkStream::kPriorityFileContents) std::exit(6);
    // Shutdown removed the UI kit's task manager.
    if (GetGFxLoader().GetStateAddRef(22)) std::exit(7);
    // The exit stopped the online device's network thread.
    if (OskDevice::GetInstance().IsNetworkThreadRunning()) std::exit(8);
    std::exit(exitCode);
}

TEST_F(AppMainTest, NormalEndPrintsShutdownLinesAndReturnsTheQuitValue)
{
    EXPECT_EXIT(RunNormalSession(), ::testing::ExitedWithCode(0), "shutdown!\n(.|\n)*exit ok!\n");
}

TEST_F(AppMainTest, QuitValueBecomesTheExitCode)
{
    EXPECT_EXIT(
        {
            UseBundledData();
            UseDevice([] {
                auto device = std::make_unique<FakeDevice>();
                device->QuitAfterPumps(5, 42);
                return device;
            });
            std::exit(RunProgram(kWindowedArguments));
        },
        ::testing::ExitedWithCode(42), "exit ok!\n");
}

// What still ran when the throwing device was deleted: bit 0 the game
// thread, bit 1 the I/O queue; bit 2 set once it was deleted.
int g_DeletionState = 0;

// A device whose window fails after some passes of the main loop.
class ThrowingDevice final : public FakeDevice {
public:
    ~ThrowingDevice() override
    {
        if (Renderer::GetInstance().GetGameThread().IsStarted()) g_DeletionState |= 1;
        if (!IOJobQueue::GetInstance().IsShutDown()) g_DeletionState |= 2;
        g_DeletionState |= 4;
    }
    bool PumpMessage() override
    {
        if (++m_Pumps == 10) throw std::runtime_error("window failed");
        return FakeDevice::PumpMessage();
    }

private:
    int m_Pumps = 0;
};

TEST_F(AppMainTest, ExceptionOutOfTheMainLoopEndsTheThreadsBeforeTheDeviceGoes)
{
    EXPECT_EXIT(
        {
            UseBundledData();
            UseDevice([] { return std::make_unique<ThrowingDevice>(); });
            try {
                RunProgram();
            } catch (const std::runtime_error&) {
                std::exit(g_DeletionState == 4 ? 0 : 10 + g_DeletionState);
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Set by the finalizer of a marker that the game thread puts into the main
// Lua state's registry: the state has been closed.
std::atomic<bool> g_MainStateClosed{false};
// What the marking device saw when it was deleted: 1 the state was closed
// before, 2 it was still open, 0 no marker was placed.
int g_StateAtDeviceDeletion = 0;

int MarkMainStateClosed(lua_State*)
{
    g_MainStateClosed = true;
    return 0;
}

// A device that, from the game thread's tenth present on, places the marker
// once the main state exists.
class MainStateMarkingDevice final : public FakeDevice {
public:
    ~MainStateMarkingDevice() override
    {
        if (m_FlgMarked) g_StateAtDeviceDeletion = g_MainStateClosed ? 1 : 2;
    }
    int Present() override
    {
        const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
        if (!m_FlgMarked && ++m_Presents >= 10 && main) {
            lua_State* L = main->GetState();
            LuaTypedUserdata::NewUserdata(L, LUA_REGISTRYINDEX, "ShutdownMarker", 1, &MarkMainStateClosed);
            luaL_ref(L, LUA_REGISTRYINDEX);
            m_FlgMarked = true;
        }
        return FakeDevice::Present();
    }

private:
    int m_Presents = 0;
    bool m_FlgMarked = false;
};

TEST_F(AppMainTest, TheMainLuaStateClosesAtTheShutdownBeforeTheDeviceGoes)
{
    EXPECT_EXIT(
        {
            UseBundledData();
            UseDevice([] {
                auto device = std::make_unique<MainStateMarkingDevice>();
                device->QuitAfterPumps(400, 0);
                return device;
            });
            RunProgram();
            std::exit(g_StateAtDeviceDeletion == 1 ? 0 : 10 + g_StateAtDeviceDeletion);
        },
        ::testing::ExitedWithCode(0), "");
}

// 1 when the late device task ran before online play was shut down, with the
// device still held by the Renderer; 2 when it ran too late; 0 when dropped.
int g_LateTaskOrder = 0;

// A job that waits until the game thread has ended, then posts a device
// task: only the shutdown's wait for the I/O threads can serve it.
class LateTaskJob final : public IOJobBase {
public:
    void Run() override
    {
        Renderer& renderer = Renderer::GetInstance();
        while (renderer.GetGameThread().IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        renderer.Call(MakeRendererCallable([](halde::HdDevice* device) {
            const std::vector<std::string> log = OnlineMatchingImpl::GetInstance().GetCallLogForTesting();
            const bool onlineUp = std::find(log.begin(), log.end(), "JoinWorkerThread") == log.end();
            g_LateTaskOrder = device && onlineUp ? 1 : 2;
        }));
    }
};

class LateTaskDevice final : public FakeDevice {
public:
    bool PumpMessage() override
    {
        if (++m_Pumps == 5) IOJobQueue::GetInstance().Enqueue(std::make_unique<LateTaskJob>());
        return FakeDevice::PumpMessage();
    }

private:
    int m_Pumps = 0;
};

TEST_F(AppMainTest, ShutdownServesTheTasksOfEndingIOJobsBeforeOnlinePlayAndTheRendererShutDown)
{
    EXPECT_EXIT(
        {
            UseBundledData();
            UseDevice([] {
                auto device = std::make_unique<LateTaskDevice>();
                device->QuitAfterPumps(20, 0);
                return device;
            });
            const int exitCode = RunProgram();
            std::exit(exitCode == 0 && g_LateTaskOrder == 1 ? 0 : 10 + g_LateTaskOrder);
        },
        ::testing::ExitedWithCode(0), "");
}

// A device that asks the online device to come up from the game thread
// and quits once it is up; one that never comes up quits with 9 after
// many passes.
class OnlineUpDevice final : public FakeDevice {
public:
    OnlineUpDevice() { QuitAfterPumps(4000, 9); }
    int Present() override
    {
        OskDevice& osk = OskDevice::GetInstance();
        if (!m_FlgAskedUp) {
            osk.Up();
            m_FlgAskedUp = true;
        } else if (!m_FlgQuit && osk.GetStatus() == OnlineDevice::kStatusUp) {
            PostQuit(0);
            m_FlgQuit = true;
        }
        return FakeDevice::Present();
    }

private:
    bool m_FlgAskedUp = false;
    bool m_FlgQuit = false;
};

// With the user logged on, the device comes up through its network thread's
// polls; at exit the frame loop keeps stepping frames while it goes down
// (lower, terminate, idle), and the exit stops its network thread.
TEST_F(AppMainTest, TheOnlineDeviceThatIsUpGoesDownAtExit)
{
    EXPECT_EXIT(
        {
            UseBundledData();
            middleware::client::Client::GetInstance().User().SetLoggedOn(true);
            UseDevice([] { return std::make_unique<OnlineUpDevice>(); });
            const int exitCode = RunProgram();
            OskDevice& osk = OskDevice::GetInstance();
            if (exitCode != 0) std::exit(10 + exitCode);
            if (osk.GetStatus() != OnlineDevice::kStatusIdle) std::exit(2);
            if (osk.GetInterfaceState() != kOskIfStateTerminated) std::exit(3);
            if (osk.IsNetworkThreadRunning()) std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AppMainTest, ConnectLobbyAsksForTheLobbyDataAndInvitesAtOnce)
{
    EXPECT_EXIT(
        {
            UseDevice([] { return nullptr; });
            RunProgram(kConnectLobbyArguments);
            const auto requested = middleware::client::Client::GetInstance().Matchmaking().GetRequestedLobbiesForTesting();
            if (requested.size() != 1 || requested[0] != 12345) std::exit(1);
            const SteamFriendInvite& invite = SteamFriendInvite::GetInstance();
            std::exit(invite.GetInvitedLobbyId() == 12345 && invite.IsConnectRequested() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace application
