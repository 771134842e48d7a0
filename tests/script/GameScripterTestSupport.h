/*
 * Gives the script host tests a controlled world: a throwaway data folder, I/O that runs on demand
 * and a scripted environment. A ScriptFixtureFolder has to exist before anything opens data files,
 * because it moves the process into its copy of the fixture. Loads then wait in the job queue
 * until RunQueuedIoJobs runs them on the test's own thread. FakeScripterEnvironment answers the
 * host from public fields that a test may change between frames, and logs many of the host's calls
 * as text to compare. Component scripts and Lua libraries are passed on to the system environment,
 * so that part runs real code.
 */
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/script/GameScripterEnvironment.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "halde/HdThread.h"
#include "tarn_test/CheckoutPaths.h"

namespace tarn_test {

// A copy of the fixture data folder "boot" in a fresh temporary folder, made
// the current directory (the program finds its data there), with some files
// replaced or removed.
class ScriptFixtureFolder {
public:
    using Override = std::pair<std::string, std::optional<std::string>>; // path, text or removed

    // The working directory belongs to the whole process, so lifetimes must not overlap out of
    // order. If folder B is made while A is alive, B remembers A as its previous directory, and
    // destroying A first moves the process out of B while B is still in use. Destroy the old
    // folder before making the next.
    explicit ScriptFixtureFolder(const std::vector<Override>& overrides = {})
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-script-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so the pattern holds the
        // real folder name afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        m_Folder = pattern;
        std::filesystem::copy(std::filesystem::path(TARN_SCRIPT_FIXTURES) / "boot", m_Folder,
                              std::filesystem::copy_options::recursive);
        for (const Override& entry : overrides) {
            const std::filesystem::path path = m_Folder / entry.first;
            // An empty text still creates a file, of zero length; only nullopt removes one.
            if (entry.second) {
                std::filesystem::create_directories(path.parent_path());
                // The temporary stream closes at the end of the statement, so the text is on disk
                // before any load can start. Binary mode keeps its line ends as given.
                std::ofstream(path, std::ios::binary) << *entry.second;
            } else {
                std::filesystem::remove(path);
            }
        }
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
    }
    // Leaves the folder before deleting it, so the process does not stay in a directory that is
    // gone. The error_code overloads report failure without throwing, which a destructor must not
    // do.
    ~ScriptFixtureFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }
    // A copy would delete the same folder a second time and reset the directory again.
    ScriptFixtureFolder(const ScriptFixtureFolder&) = delete;
    ScriptFixtureFolder& operator=(const ScriptFixtureFolder&) = delete;

    const std::filesystem::path& GetPath() const noexcept { return m_Folder; }

private:
    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
};

// Runs every queued I/O job on the calling thread, so that loads finish in
// a known frame without I/O threads.
inline void RunQueuedIoJobs()
{
    // Queued jobs are there, so taking one never waits.
    halde::HdThread caller;
    // The count is read again before each job, so a job queued by a running one is also done in
    // this call.
    application::IOJobQueue& queue = application::IOJobQueue::GetInstance();
    while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
}

inline void InstallFileOpener()
{
    using application::GFxFileOpenerAkStream;
    application::FileContentsRegistry::GetInstance().SetFileOpener(
        GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
}

// A frame updater that only counts.
class CountingUpdater final : public application::FrameUpdater {
public:
    void Update(halde::HdDevice*) override { ++m_Updates; }
    int m_Updates = 0;
};

// The host's neighbours, scripted: answers are set by the test, calls are
// recorded in order as text. The components that read the main state's
// tables and the main state's libraries are the program's own.
class FakeScripterEnvironment final : public application::GameScripterEnvironment {
public:
    void AttachSceneManager(halde::HdDevice*) override { Record("AttachSceneManager"); }
    // Hands out the same object the test can see, so m_Updates shows how often the host's frame
    // loop drove it.
    halde::HdRefCountablePtr<application::FrameUpdater> MakeDebugViewer() override { return m_DebugViewer; }
    halde::HdRefCountablePtr<application::FrameUpdater> MakeDrawOrderTable() override { return m_DrawOrderTable; }
    int GetInputStatus() override { return m_InputStatus; }
    bool IsSceneManagerActive() override { return m_FlgSceneManagerActive; }
    void BindBattleShaderParams() override { Record("BindBattleShaderParams"); }
    // Kept apart from the recorded calls: TakeCalls neither returns nor clears these names.
    void RetainDrawMethod(const char* name) override { m_RetainedDrawMethods.emplace_back(name); }

    void DrawCentredText(std::string_view text, int size, int x, int y) override
    {
        // Arguments are joined by single spaces, the text unquoted: "I/O ERROR", 32, 640, 360
        // gives "DrawCentredText I/O ERROR 32 640 360".
        Record("DrawCentredText " + std::string(text) + " " + std::to_string(size) + " " + std::to_string(x) + " " +
               std::to_string(y));
    }
    bool IsPauseRequested() override { return m_FlgPauseRequested; }
    bool IsWaitingForPeer() override { return m_FlgWaitingForPeer; }
    StatusSwitches GetStatusSwitches() override { return m_Switches; }
    void ShowStatusText(const std::string& text) override { m_StatusText = text; }
    void HideStatusText() override { m_StatusText.reset(); }

    void PrepareAiEnvironment(application::LuaState&) override { Record("PrepareAiEnvironment"); }
    void InstallTranslator(application::LuaState&) override { Record("InstallTranslator"); }
    void PrepareImagePosition(application::LuaState&) override { Record("PrepareImagePosition"); }
    void PrepareUiLuaTables(application::LuaState&) override { Record("PrepareUiLuaTables"); }
    // One flag answers for all three resources, so a test cannot make just one of them late.
    bool IsAiEnvironmentReady() override { return m_FlgOthersReady; }
    bool IsTranslatorReady() override { return m_FlgOthersReady; }
    bool IsImagePositionReady() override { return m_FlgOthersReady; }

    void PrepareComponentScripts(const halde::HdRefCountablePtr<application::LuaState>& mainState,
                                 application::Renderer& renderer) override
    {
        application::GetSystemScripterEnvironment().PrepareComponentScripts(mainState, renderer);
    }
    bool AreComponentScriptsLoaded() override
    {
        return application::GetSystemScripterEnvironment().AreComponentScriptsLoaded();
    }
    void ReleaseComponentScripts(application::Renderer& renderer) override
    {
        application::GetSystemScripterEnvironment().ReleaseComponentScripts(renderer);
    }
    std::span<const application::MainLuaLibrary> GetMainLuaLibraries() override
    {
        return application::GetSystemScripterEnvironment().GetMainLuaLibraries();
    }

    // Calls recorded since the last take.
    std::vector<std::string> TakeCalls() { return std::exchange(m_Calls, {}); }

    int m_InputStatus = 1;
    bool m_FlgSceneManagerActive = true;
    bool m_FlgPauseRequested = false;
    bool m_FlgWaitingForPeer = false;
    bool m_FlgOthersReady = true;
    StatusSwitches m_Switches;
    // Empty after a hide or before the first show, which differs from a shown empty string.
    std::optional<std::string> m_StatusText;
    std::vector<std::string> m_RetainedDrawMethods;
    halde::HdRefCountablePtr<CountingUpdater> m_DebugViewer = halde::MakeRefCounted<CountingUpdater>();
    halde::HdRefCountablePtr<CountingUpdater> m_DrawOrderTable = halde::MakeRefCounted<CountingUpdater>();

private:
    void Record(std::string call) { m_Calls.push_back(std::move(call)); }

    std::vector<std::string> m_Calls;
};

} // namespace tarn_test
