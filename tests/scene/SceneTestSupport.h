#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SceneDrawTestSupport.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FilePollableSet.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/TestModeNode.h"
#include "app/script/LuaState.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/CapturingLog.h"

namespace scene_test {

using DebugLogCapture = tarn_test::CapturingLog;

// What probe nodes and their draws did, in order, as "label:Event" lines.
inline std::vector<std::string>& ProbeJournal()
{
    static std::vector<std::string> lines;
    return lines;
}
inline std::vector<std::string> TakeProbeJournal() { return std::exchange(ProbeJournal(), {}); }

// Loads a probe node adds to its scene's load set, by the name its "load"
// parameter gives.
inline std::map<std::string, application::FileContentsRef>& ProbeLoads()
{
    static std::map<std::string, application::FileContentsRef> loads;
    return loads;
}

// A draw that writes "label:Draw" into the journal when it is executed.
class ProbeDraw final : public application::SceneDraw {
public:
    ProbeDraw(std::string label, application::DrawMethodPtr method)
        : SceneDraw(std::move(method)), m_Label(std::move(label))
    {
    }
    void Execute(halde::HdDevice&) override { ProbeJournal().push_back(m_Label + ":Draw"); }

private:
    std::string m_Label;
};

// A node type for tests ("ProbeNode"): writes each call into the journal
// ("label:Load", "label:Setup", "label:Submit", "label:Update",
// "label:Delete") and submits a ProbeDraw into the main target's layer.
// Parameters: label (a string, "" when absent) and load (the name of an entry
// of ProbeLoads to add to the scene's load set).
class ProbeNode final : public application::SceneNode {
public:
    static constexpr const char* kTypeName = "ProbeNode";

    ProbeNode(std::string label, std::string load) : m_Label(std::move(label)), m_Load(std::move(load)) {}
    ~ProbeNode() override { Note("Delete"); }

    static std::unique_ptr<application::SceneNode> Construct(application::LuaStack& stack)
    {
        lua_State* state = stack.GetState();
        std::string label;
        std::string load;
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, "label");
            if (lua_isstring(state, -1)) label = lua_tostring(state, -1);
            lua_getfield(state, -2, "load");
            if (lua_isstring(state, -1)) load = lua_tostring(state, -1);
            lua_pop(state, 2);
        }
        return std::make_unique<ProbeNode>(std::move(label), std::move(load));
    }
    static void RegisterNodeType() { application::registerSceneNodeType(kTypeName, &Construct); }

    void Load(application::FilePollableSet& loads) override
    {
        Note("Load");
        if (!m_Load.empty()) loads.Add(ProbeLoads()[m_Load]);
    }
    void Setup(halde::HdDevice*) override
    {
        Note("Setup");
        m_Draw = halde::MakeRefCounted<ProbeDraw>(m_Label, application::DrawMethodFactory::CreateSelectOnlyMethod(0));
    }
    void SubmitDraws(application::DrawOrderTable& table) override
    {
        Note("Submit");
        table.Add(m_Draw, 0, false);
    }
    void Update() override { Note("Update"); }

private:
    void Note(const char* event) { ProbeJournal().push_back(m_Label + ":" + event); }

    std::string m_Label;
    std::string m_Load;
    application::SceneDrawPtr m_Draw;
};


// A copy of the fixture data folder "boot" in a fresh temporary folder, made
// the current directory with the program's file opener, with some files
// replaced ("" text removes the file).
class BootFixtureFolder {
public:
    using Overrides = std::map<std::string, std::string>;

    explicit BootFixtureFolder(const Overrides& overrides = Overrides())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-scene-boot-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_Folder = pattern;
        std::filesystem::copy(std::filesystem::path(TARN_SCENE_FIXTURES) / "boot", m_Folder,
                              std::filesystem::copy_options::recursive);
        for (const auto& [path, text] : overrides) {
            const std::filesystem::path file = m_Folder / path;
            if (text.empty()) {
                std::filesystem::remove(file);
                continue;
            }
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << text;
        }
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        application::FileContentsRegistry::GetInstance().SetFileOpener(
            application::GFxFileOpenerAkStream::Create(application::GFxFileOpenerAkStream::kPriorityFileContents));
    }
    ~BootFixtureFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }
    BootFixtureFolder(const BootFixtureFolder&) = delete;
    BootFixtureFolder& operator=(const BootFixtureFolder&) = delete;

private:
    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
};

// The program's Renderer with a recording device, a draw-order table and the
// scene manager attached, and a main Lua state with the SceneConfig library
// and the probe node type; frames are stepped by hand in the Renderer's
// order. The scene manager boots the configuration of the current folder.
class SceneFrameHarness {
public:
    // With the recording device unless another device is given.
    explicit SceneFrameHarness(std::unique_ptr<halde::platform::DeviceBase> device = nullptr)
    {
        if (!device) {
            auto recording = std::make_unique<RecordingDevice>();
            m_Recording = recording.get();
            m_Recording->m_FlgRecording = false;
            device = std::move(recording);
        }
        m_Device = device.get();
        application::Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        application::SceneManager& manager = application::SceneManager::GetInstance();
        manager.AttachToRenderer(GetHdDevice());
        m_Table = halde::MakeRefCounted<application::DrawOrderTable>();
        manager.SetDrawOrderTable(m_Table);
        m_State = application::LuaState::Create();
    }
    ~SceneFrameHarness()
    {
        application::Renderer::GetInstance().Shutdown().reset();
        ProbeLoads().clear();
    }
    SceneFrameHarness(const SceneFrameHarness&) = delete;
    SceneFrameHarness& operator=(const SceneFrameHarness&) = delete;

    // Publishes SceneConfig with the probe and test-pattern node types,
    // which starts the boot loader.
    void RegisterLuaApi()
    {
        ProbeNode::RegisterNodeType();
        application::TestModeNode::RegisterNodeType();
        application::SceneManager::GetInstance().RegisterLuaApi(*m_State);
    }

    // One frame in the Renderer's order (the journal marks the phases with
    // "[update]", "[draw]" and "[afterdraw]"): frame start, after update (the
    // before-render scenes), the table's drawing, after drawing (pause,
    // table clearing, the after-render scenes, load checks, the boot),
    // queued device tasks, end of frame. Loads queued so far finish first.
    void StepFrame()
    {
        application::Renderer& renderer = application::Renderer::GetInstance();
        RunQueuedIoJobs();
        renderer.CallHooks(application::Renderer::kHookFrameStart);
        ProbeJournal().push_back("[update]");
        renderer.CallHooks(application::Renderer::kHookAfterUpdate);
        ProbeJournal().push_back("[draw]");
        m_Device->BeginScene();
        m_Table->DrawAll(GetHdDevice());
        if (m_AfterDrawing) m_AfterDrawing();
        m_Device->EndScene();
        ProbeJournal().push_back("[afterdraw]");
        renderer.CallHooks(application::Renderer::kHookAfterDraw);
        renderer.RunQueuedCalls();
        renderer.CallHooks(application::Renderer::kHookEndOfFrame);
    }
    void StepFrames(int count)
    {
        for (int i = 0; i < count; ++i) StepFrame();
    }
    void StepCatchUp() { application::Renderer::GetInstance().CallHooks(application::Renderer::kHookCatchUp); }

    // Runs a chunk in the state; the error message, or "" on success.
    std::string Run(const std::string& text)
    {
        lua_State* L = m_State->GetState();
        if (luaL_loadbuffer(L, text.data(), text.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    // Evaluates an expression to a boolean.
    bool Ask(const std::string& expression)
    {
        const std::string error = Run("test_answer = (" + expression + ")");
        if (!error.empty()) return false;
        lua_State* L = m_State->GetState();
        lua_getglobal(L, "test_answer");
        const bool answer = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return answer;
    }

    static void RunQueuedIoJobs()
    {
        halde::HdThread caller;
        application::IOJobQueue& queue = application::IOJobQueue::GetInstance();
        while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
    }

    halde::HdDevice* GetHdDevice() const { return application::Renderer::GetInstance().GetDevice(); }
    // The recording device (only when no other device was given).
    RecordingDevice& GetDevice() const { return *m_Recording; }
    // Steps frames until the scene manager is active; false when it is not
    // after the given number.
    bool BootWithin(int frames)
    {
        for (int i = 0; i < frames && !application::SceneManager::GetInstance().IsActive(); ++i) StepFrame();
        return application::SceneManager::GetInstance().IsActive();
    }
    application::DrawOrderTable& GetTable() const { return *m_Table; }
    application::LuaState& GetState() const { return *m_State; }

    // Called in every frame between drawing and the end of the scene, while
    // the frame can be read.
    std::function<void()> m_AfterDrawing;

private:
    halde::platform::DeviceBase* m_Device;
    RecordingDevice* m_Recording = nullptr;
    application::DrawOrderTablePtr m_Table;
    halde::HdRefCountablePtr<application::LuaState> m_State;
};

} // namespace scene_test
