#include "app/main/AppMain.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/main/GameRendererEnvironment.h"
#include "app/main/ProgramFolder.h"
#include "app/main/ProgramSwitches.h"
#include "app/core/Renderer.h"
#include "app/main/StartupList.h"
#include "app/main/SteamStartup.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/io/IOThread.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/RankingReplaySource.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/online/transport/OskDevice.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/save/DisplayModeSize.h"
#include "app/save/OwnerSetting.h"
#include "app/save/OwnerSettingApply.h"
#include "app/save/OwnerSettingMap.h"
#include "app/save/ProfileStorage.h"
#include "app/script/GameScripter.h"
#include "app/script/ScriptFatalExit.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "app/sound/WwiseIntegrator.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/ui/GFxLoader.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

constexpr const char* kWindowTitle = "TARN";
constexpr int kIOThreadCount = 4;
constexpr std::chrono::milliseconds kShutdownPollInterval{1};
// The UI kit loader's state cleared at shutdown.
constexpr int kLoaderStateKind = 22;
// Opaque black, colour only: the frame target right after the device is made.
constexpr halde::HdClearRecord kStartupClearRecord{0xff000000u, 1.0f, 0, halde::kClearColour};

void PrintLine(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void ApplySwitches(const ProgramSwitches& switches)
{
    Renderer& renderer = Renderer::GetInstance();
    renderer.SetSelfPacing(switches.m_FlgSelfPacing);
    renderer.SetVideosAllowed(switches.m_FlgVideosAllowed);
    if (switches.m_ConnectLobby) {
        SteamFriendInvite::GetInstance().ConnectFromCommandLine(*switches.m_ConnectLobby);
    }
    if (!switches.m_FlgKeepComposition) {
        halde::DebugLogPrintf("> AppMain: desktop composition needs no change on this platform\n");
    }
}

void PreloadDisplaySettings()
{
    OwnerSettingMap::GetInstance();
    if (!CoinIndicator::GetInstance().IsAutoSave()) return;
    bool loaded = false;
    ProfileStorage::GetInstance().PreloadDisplaySettings(loaded);
    // A first start writes the default settings before the device exists.
    if (!loaded) OwnerSettingMap::GetInstance().Save();
}

halde::HdDeviceDesc MakeDeviceDesc(bool useDisplayMode)
{
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    int width = 0;
    int height = 0;
    GetDisplayModeSize(settings.GetResolution(), width, height);
    halde::HdDeviceDesc desc;
    desc.m_WindowTitle = kWindowTitle;
    desc.m_DisplayWidth = width;
    desc.m_DisplayHeight = height;
    desc.m_WindowWidth = width;
    desc.m_WindowHeight = height;
    desc.m_DisplayMode = useDisplayMode ? static_cast<int>(settings.GetDisplayMode()) : halde::kDisplayModeWindow;
    return desc;
}

// The four I/O threads. Destroying the set stops and joins those that run.
class IOThreadSet {
public:
    IOThreadSet()
    {
        for (auto& thread : m_Threads) thread = std::make_unique<IOThread>(IOJobQueue::GetInstance());
    }
    ~IOThreadSet() { Destroy(); }

    // Each destruction joins its thread.
    void Destroy()
    {
        RequestStop();
        for (auto& thread : m_Threads) thread.reset();
    }

    void Start()
    {
        for (auto& thread : m_Threads) {
            if (!thread->Start(nullptr, IOThread::kPriorityOffset)) {
                halde::DebugLogPrintf("> AppMain: an I/O thread could not be started\n");
            }
        }
    }

    void RequestStop()
    {
        for (auto& thread : m_Threads) {
            if (thread && thread->IsStarted()) thread->RequestStop();
        }
    }

    // Only threads that started can finish; one that could not be made is
    // not waited for.
    bool HaveStartedOnesFinished() const
    {
        for (const auto& thread : m_Threads) {
            if (thread && thread->IsStarted() && !thread->IsFinished()) return false;
        }
        return true;
    }

private:
    std::array<std::unique_ptr<IOThread>, kIOThreadCount> m_Threads;
};

// The match layer's steps, then the online device's network thread. No lock
// of the client is held here: the network thread may be waiting for the
// callback lock in its pump, and it is joined.
void ShutDownOnline()
{
    OnlineMatchingImpl& online = OnlineMatchingImpl::GetInstance();
    online.JoinWorkerThread();
    online.LeaveLobbyOnExit();
    online.DoStopGameSync();
    online.DoCloseSession(middleware::client::Client::GetInstance().User().GetSteamID(), 1);
    OskDevice::GetInstance().StopNetworkThread();
}

// Cancels the queued I/O jobs and waits for the I/O threads to end. Jobs
// that are finishing may post device tasks: they are served while waiting,
// on the main thread, which holds the graphics context once the game thread
// has ended.
void StopIOThreads(Renderer& renderer, IOThreadSet& ioThreads)
{
    IOJobQueue::GetInstance().CancelAll();
    IOJobQueue::GetInstance().Shutdown();
    ioThreads.RequestStop();
    while (!ioThreads.HaveStartedOnesFinished()) {
        renderer.RunQueuedCalls();
        std::this_thread::sleep_for(kShutdownPollInterval);
    }
    renderer.RunQueuedCalls();
}

int ShutDown(IOThreadSet& ioThreads, int exitCode)
{
    Renderer& renderer = Renderer::GetInstance();
    PrintLine("shutdown!\n");
    GFxLoader& loader = GetGFxLoader();
    loader.CancelLoading();
    loader.SetState(kLoaderStateKind, nullptr);
    StopIOThreads(renderer, ioThreads);
    ShutDownOnline();
    halde::HdThread& gameThread = renderer.GetGameThread();
    if (!(gameThread.IsStarted() && gameThread.IsFinished())) {
        renderer.RequestStop();
        if (renderer.GetDevice()) renderer.GetDevice()->SetPaused(true);
    }
    middleware::client::Client::GetInstance().Shutdown();
    PrintLine("exit ok!\n");
    ioThreads.Destroy();
    std::unique_ptr<halde::HdDevice> device = renderer.Shutdown();
    device.reset();
    WwiseIntegrator::GetInstance().Term();
    return exitCode;
}

void StopAfterFailure(Renderer& renderer, IOThreadSet& ioThreads)
{
    renderer.RequestStop();
    halde::HdDevice* device = renderer.GetDevice();
    if (device) device->SetPaused(true);
    renderer.GetGameThread().Join();
    // The game thread has let go of the context; the main thread takes it
    // back for the tasks still to serve and the device's deletion.
    if (device && device->HasImpl()) device->GetImpl()->AcquireContext();
    StopIOThreads(renderer, ioThreads);
    ioThreads.Destroy();
    renderer.Shutdown().reset();
}

} // namespace

int AppMain(const std::vector<std::string>& arguments)
{
    SteamStartup();
    // The frame loop asks online play, the replay and the owner settings
    // through the program's environment.
    Renderer::GetInstance().SetEnvironment(GameRendererEnvironment::GetInstance());
    // The replay player takes downloaded replays from the ranking browse.
    ReplayFile::GetInstance().SetDownloadSource(&RankingReplaySource::GetInstance());
    if (!arguments.empty()) SetProgramFolder(arguments.front());
    const ProgramSwitches switches =
        ParseProgramSwitches(std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()));
    ApplySwitches(switches);
    PreloadDisplaySettings();

    std::unique_ptr<halde::HdDevice> device = halde::HdDevice::Create(MakeDeviceDesc(switches.m_FlgUseDisplayMode));
    if (!device->HasImpl() || device->GetImpl()->CheckAndReset() == halde::kDeviceCheckFailure) {
        PrintLine("exit HdDeviceStatus_NotAvailable!\n");
        return -1;
    }
    device->GetImpl()->Clear(kStartupClearRecord);
    if (!WwiseIntegrator::GetInstance().Init(device.get(), GetProgramFolder())) {
        PrintLine("exit wwise couldn't initialize!\n");
        return -1;
    }
    // The saved volumes reach the sound engine before anything plays.
    ApplySoundVolumes(OwnerSetting::GetInstance(), [](std::string_view name, float value) {
        WwiseIntegrator::GetInstance().SetRTPCValue(std::string(name), value);
    });
    // The demo bank's start-up music plays once its bank has loaded.
    WwiseIntegrator::GetInstance().PlayStartupMusic("bgm");

    Renderer& renderer = Renderer::GetInstance();
    IOThreadSet ioThreads;
    try {
        StartupList& startupList = StartupList::GetInstance();
        RegisterStartupGetters(startupList);
        startupList.RunAll();
        // Every file is read through the program's opener: one for the UI
        // kit's loader, one for the file contents registry.
        GetGFxLoader().SetFileOpener(GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityUiLoader));
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        renderer.SetDevice(std::move(device));
        ioThreads.Start();
        // The host registers the program's libraries, in the program's order,
        // from the system environment handed to it here.
        renderer.SetMainUpdater(GameScripter::Create(renderer, GetSystemScripterEnvironment()));
        int exitCode = renderer.RunMainLoop();
        // A script error outside any protected call stopped the frame loop;
        // the shutdown runs in full and the program then ends with its code.
        if (ScriptFatalExit::IsRequested()) exitCode = ScriptFatalExit::kExitCode;
        return ShutDown(ioThreads, exitCode);
    } catch (...) {
        // Unwind through the same clean-up as a normal end, without its
        // lines: the game thread and the I/O threads end before the device
        // they use is deleted.
        StopAfterFailure(renderer, ioThreads);
        device.reset();
        WwiseIntegrator::GetInstance().Term();
        throw;
    }
}

} // namespace application
