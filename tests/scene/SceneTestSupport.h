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
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FrameHarness.h"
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

// The frame harness on the recording device (unless another device is
// given), with the SceneConfig library and the probe node type; it marks the
// frame's phases in the probe journal. The scene manager boots the
// configuration of the current folder.
class SceneFrameHarness : public tarn_test::FrameHarness {
public:
    explicit SceneFrameHarness(std::unique_ptr<halde::platform::DeviceBase> device = nullptr)
        : SceneFrameHarness(PrepareDevice(std::move(device)))
    {
    }
    ~SceneFrameHarness() override { ProbeLoads().clear(); }

    // Publishes SceneConfig with the probe and test-pattern node types,
    // which starts the boot loader.
    void RegisterLuaApi()
    {
        ProbeNode::RegisterNodeType();
        application::TestModeNode::RegisterNodeType();
        application::SceneManager::GetInstance().RegisterLuaApi(GetState());
    }

    // The recording device (only when no other device was given).
    RecordingDevice& GetDevice() const { return *m_Recording; }

protected:
    void OnPhase(const char* mark) override { ProbeJournal().push_back(mark); }

private:
    struct PreparedDevice {
        std::unique_ptr<halde::platform::DeviceBase> m_Device;
        RecordingDevice* m_Recording = nullptr;
    };

    static PreparedDevice PrepareDevice(std::unique_ptr<halde::platform::DeviceBase> device)
    {
        if (device) return {std::move(device), nullptr};
        auto recording = std::make_unique<RecordingDevice>();
        recording->m_FlgRecording = false;
        RecordingDevice* observed = recording.get();
        return {std::move(recording), observed};
    }

    explicit SceneFrameHarness(PreparedDevice prepared)
        : FrameHarness(std::move(prepared.m_Device)), m_Recording(prepared.m_Recording)
    {
    }

    RecordingDevice* m_Recording;
};

} // namespace scene_test
