#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/common/NamedEvent.h"
#include "app/collision/CollisionEngine.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/script/GameRandom.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "middleware/lua/ScriptLimits.h"
#include "tarn_test/FrameHarness.h"

namespace tarn_test {

// Builds the input root before anything else of the harness, as the
// program's start-up list does before the scene manager joins the frame
// loop: its hooks then come first in every phase, so a catch-up pass steps
// the input (and the fighters' input step) before the scenes, as a drawn
// frame does.
struct InputRootFirst {
    InputRootFirst() { application::InputRoot::GetInstance(); }
};

// The program's frame loop without a window, on a data folder: the folder
// named by TARN_DATA, else the one the test gives (the bundled data). It
// makes the folder the current directory as the program does, opens files
// with the program's file opener, makes the script host (and with it the
// main Lua state) on the recording fake device and seeds the game's random
// generator, so that two harnesses run the same frames alike. Frames are
// stepped by hand with every hook phase of FrameHarness and no clock is
// read, so nothing depends on time. Once booted, the host runs its game
// script as the frame's main updater. In the update phase of a frame (and
// in every catch-up pass) the harness updates the animation-object lists it
// holds and then moves every object, as the battle node does; in the draw
// phase it submits their draws. The simulation tests run on it. (Run and
// Ask of FrameHarness work in the harness's own state; the game's is the
// host's main state, GameScripter::GetMainLuaState.)
class HeadlessHarness : private InputRootFirst, public FrameHarness {
public:
    static constexpr std::uint32_t kDefaultSeed = 20;

    // A hook that draws nothing, gives its objects' effects itself as their
    // hook and counts the objects it saw attach.
    class ObjectHook final : public application::AnimObjHook {
    public:
        void OnAttach(application::AnimObj&) override { ++m_Attached; }
        void GetDrawMethod(halde::HdRefCountablePtr<application::DrawMethod>&, application::AnimObj&, int, int, int,
                           int&) override
        {
        }
        void GetChildHook(halde::HdRefCountablePtr<application::AnimObjHook>& hook, application::AnimObj&,
                          int) override
        {
            hook = halde::HdRefCountablePtr<application::AnimObjHook>(this);
        }
        int m_Attached = 0;
    };

    // Draws on the given device (the recording fake device when none).
    explicit HeadlessHarness(const std::string& defaultDataFolder, std::uint32_t seed = kDefaultSeed,
                             std::unique_ptr<halde::platform::DeviceBase> device = nullptr)
        : FrameHarness(std::move(device)), m_PreviousFolder(std::filesystem::current_path())
    {
        const char* data = std::getenv("TARN_DATA");
        m_DataFolder = (data && *data) ? std::filesystem::path(data) : std::filesystem::path(defaultDataFolder);
        std::filesystem::current_path(m_DataFolder);
        application::FileContentsRegistry::GetInstance().SetFileOpener(application::GFxFileOpenerAkStream::Create(
            application::GFxFileOpenerAkStream::kPriorityFileContents));
        // Movies run on the wall clock, which the harness's frames never
        // read: it plays none, as with "-v" (the boot movie is not good and
        // the title comes at once). A test of movies allows them again.
        application::Renderer::GetInstance().SetVideosAllowed(false);
        m_Host = application::GameScripter::Create(application::Renderer::GetInstance(),
                                                   application::GetSystemScripterEnvironment());
        application::SeedGameRandom(seed);
    }
    ~HeadlessHarness() override
    {
        // Objects go before their banks and the host; the loads in flight
        // finish before the opener goes.
        m_Lists.clear();
        RunQueuedIoJobs();
        m_Host.Reset();
        application::FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        std::error_code error;
        std::filesystem::current_path(m_PreviousFolder, error);
    }

    const std::filesystem::path& GetDataFolder() const noexcept { return m_DataFolder; }
    application::GameScripter& GetHost() const noexcept { return *m_Host; }

    // From now on the host runs as the frame's main updater (and resumes the
    // game once more in every catch-up pass): it loads the folder's scripts
    // and runs its game script. Steps frames until the game script runs;
    // false when it does not after the given number.
    bool BootScriptHostWithin(int frames)
    {
        m_FlgHostRuns = true;
        for (int i = 0; i < frames && !IsGameScriptRunning(); ++i) StepFrame();
        return IsGameScriptRunning();
    }
    bool IsGameScriptRunning() const { return m_Host->GetStep() == application::GameScripter::Step::kRunScript; }
    // The bundled game waits on its title for a user to confirm. Steps
    // frames until the title shows (scene mode "title") and has faded in,
    // then starts the battle there as a walk through its menus does (the
    // script's start_battle, in the mode given: "vs_cpu" by default, or
    // "vs_player"); false when the title did not show within the given
    // number of frames.
    bool StartBundledBattleWithin(int frames, const std::string& mode = "vs_cpu")
    {
        const std::string start = "start_battle('" + mode + "')";
        for (int i = 0; i < frames; ++i) {
            if (AskGame("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)")) return RunInGame(start.c_str());
            StepFrame();
        }
        return false;
    }
    // Runs a chunk in the game's main state; true on success.
    static bool RunInGame(const char* chunk)
    {
        lua_State* L = application::GameScripter::GetMainLuaState()->GetState();
        if (luaL_dostring(L, chunk) == 0) return true;
        lua_pop(L, 1);
        return false;
    }
    // Evaluates an expression in the game's main state to a boolean.
    static bool AskGame(const std::string& expression)
    {
        lua_State* L = application::GameScripter::GetMainLuaState()->GetState();
        if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
            lua_pop(L, 1);
            return false;
        }
        const bool answer = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return answer;
    }
    ObjectHook& GetObjectHook() const noexcept { return *m_Hook; }

    // The part of the game script's resource preparation that the fighters
    // need, done by the harness while the scripts do not call it: the named
    // events and the collision table, each loaded once per process into the
    // host's main state. They load in the following frames.
    void PrepareGameResources()
    {
        application::Renderer& renderer = application::Renderer::GetInstance();
        application::NamedEvent& events = application::NamedEvent::GetInstance();
        if (!events.HasLuaState()) events.Prepare(application::GameScripter::GetMainLuaState(), renderer);
        application::CollisionEngine::GetInstance().LoadGameParams(renderer);
    }
    static bool AreGameResourcesReady()
    {
        return application::NamedEvent::GetInstance().IsLoaded() &&
               application::CollisionEngine::GetInstance().IsLoaded();
    }
    // Prepares the resources and steps frames until they are in; false when
    // they are not after the given number.
    bool PrepareGameResourcesWithin(int frames)
    {
        PrepareGameResources();
        for (int i = 0; i < frames && !AreGameResourcesReady(); ++i) StepFrame();
        return AreGameResourcesReady();
    }

    // The bank of that name, stepping frames until it has loaded or failed
    // (at most the given number); null when it is not loaded then.
    halde::HdRefCountablePtr<application::AnimObjBank> LoadBank(const std::string& name, int frames = 30)
    {
        auto bank = application::AnimObjBank::Get(name, true);
        for (int i = 0; i < frames && bank->GetLoadState() == application::kPollStateQueued; ++i) StepFrame();
        return bank->IsLoaded() ? bank : nullptr;
    }

    // Makes an object of a loaded bank (a described one when the bank has
    // `name`) in a list of its own, which the harness runs from the next
    // simulation step on; null when the bank makes none.
    application::AnimObj* MakeObject(application::AnimObjBank& bank, const char* name)
    {
        halde::HdRefCountablePtr<application::AnimObjList> list;
        bank.CreateObject(list, halde::HdRefCountablePtr<application::AnimObjHook>(m_Hook.Get()), name, false);
        if (!list || list->IsEmpty()) return nullptr;
        m_Lists.push_back(list);
        return list->GetFirst();
    }
    const std::vector<halde::HdRefCountablePtr<application::AnimObjList>>& GetLists() const noexcept
    {
        return m_Lists;
    }

    // Catch-up passes: the catch-up hooks, then one simulation step each,
    // without drawing.
    void StepCatchUps(int count)
    {
        for (int i = 0; i < count; ++i) {
            StepCatchUp();
            if (m_FlgHostRuns) m_Host->CatchUpStep();
            Simulate();
        }
    }

    // Called after every simulation step, when the step's results can be
    // read; nothing by default.
    std::function<void()> m_AfterSimulation;

protected:
    void OnPhase(const char* mark) override
    {
        const std::string_view phase(mark);
        if (phase == "[update]") {
            if (m_FlgHostRuns) m_Host->Update(GetHdDevice());
            Simulate();
        }
        if (phase == "[draw]") {
            for (const auto& list : m_Lists) list->SubmitDrawsAll(GetTable());
        }
    }

private:
    // One simulation step as the battle node runs it: every list's update,
    // then the motion step of every object left.
    void Simulate()
    {
        // One outermost script run, as the battle node's guarded step is.
        const middleware::lua::ScriptRun run;
        for (const auto& list : m_Lists) list->UpdateAll();
        for (const auto& list : m_Lists) {
            for (application::AnimObj* obj = list->GetFirst(); obj; obj = list->GetNext(*obj)) obj->UpdateMove();
        }
        if (m_AfterSimulation) m_AfterSimulation();
    }

    std::filesystem::path m_PreviousFolder;
    std::filesystem::path m_DataFolder;
    halde::HdRefCountablePtr<application::GameScripter> m_Host;
    halde::HdRefCountablePtr<ObjectHook> m_Hook = halde::MakeRefCounted<ObjectHook>();
    std::vector<halde::HdRefCountablePtr<application::AnimObjList>> m_Lists;
    bool m_FlgHostRuns = false;
};

} // namespace tarn_test
