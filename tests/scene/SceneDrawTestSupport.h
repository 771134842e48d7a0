#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneDrawingLuaApi.h"
#include "app/script/LuaState.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "halde/HdDevice.h"
#include "halde/HdThread.h"
#include "tarn_test/FakeDevice.h"

namespace scene_test {

// A parameter's text as a test name shows it: letters and digits kept,
// everything else an underscore (the names must be stable and unique).
inline void PrintCaseText(std::string_view text, std::ostream* out)
{
    std::string name(text.empty() ? "empty" : text);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    *out << name;
}

// The recording fake device that also writes down, in order, every target
// selection, clear, shader binding, state word, draw and render-target
// creation, as short lines:
//   "Create 256x128 s1 f1 d0"   a render target was made (it is named rtN,
//                                N counting creations from 1)
//   "Target rt1" / "Target main" a target was selected (main: the frame)
//   "Clear ff007fff 1 0 1"      colour word, depth, stencil, flags
//   "VS code" / "PS code"       a shader was bound (by its source text)
//   "Blend 200020" "Depth 4" "Write 1f"  state words (hex)
//   "Draw 7"                    a draw; its number is the first vertex
class RecordingDevice final : public tarn_test::FakeDevice {
public:
    std::vector<std::string> TakeLog() { return std::exchange(m_Log, {}); }
    const std::vector<std::string>& GetLog() const { return m_Log; }
    // The name of a target made by this device, "main" for null and the
    // placeholder.
    std::string NameOf(halde::platform::RenderTargetBase* target) const
    {
        if (!target || target->IsNull()) return "main";
        const auto found = m_TargetNames.find(target);
        return found == m_TargetNames.end() ? "unknown" : found->second;
    }

    halde::platform::RenderTargetPtr CreateRenderTarget(int width, int height, int surfaceCount, int colourFormat,
                                                        int depthFormat) override
    {
        Note("Create " + std::to_string(width) + "x" + std::to_string(height) + " s" + std::to_string(surfaceCount) +
             " f" + std::to_string(colourFormat) + " d" + std::to_string(depthFormat));
        halde::platform::RenderTargetPtr target =
            FakeDevice::CreateRenderTarget(width, height, surfaceCount, colourFormat, depthFormat);
        if (!target->IsNull()) m_TargetNames[target.Get()] = "rt" + std::to_string(++m_TargetCount);
        return target;
    }

    // The placeholder's Bind selects the frame by calling back with null;
    // only the outer call is written down.
    void SetRenderTarget(halde::platform::RenderTargetBase* target) override
    {
        if (m_SelectDepth++ == 0) Note("Target " + NameOf(target));
        FakeDevice::SetRenderTarget(target);
        --m_SelectDepth;
    }
    void Clear(const halde::HdClearRecord& record) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "Clear %08x %g %d %d", record.m_Colour, record.m_Depth,
                      int(record.m_Stencil), int(record.m_Flags));
        Note(text);
        FakeDevice::Clear(record);
    }
    void SetVertexShader(halde::platform::ShaderBase* shader) override
    {
        Note("VS " + CodeOf(shader));
        FakeDevice::SetVertexShader(shader);
    }
    void SetPixelShader(halde::platform::ShaderBase* shader) override
    {
        Note("PS " + CodeOf(shader));
        FakeDevice::SetPixelShader(shader);
    }
    void SetBlendState(std::uint32_t word) override
    {
        Note("Blend " + Hex(word));
        FakeDevice::SetBlendState(word);
    }
    void SetDepthStencilState(std::uint64_t word) override
    {
        Note("Depth " + Hex(word));
        FakeDevice::SetDepthStencilState(word);
    }
    void SetColourWriteState(std::uint32_t word) override
    {
        Note("Write " + Hex(word));
        FakeDevice::SetColourWriteState(word);
    }
    int DrawPrimitive(int kind, int firstVertex, int vertexCount) override
    {
        Note("Draw " + std::to_string(firstVertex));
        return FakeDevice::DrawPrimitive(kind, firstVertex, vertexCount);
    }

    bool m_FlgRecording = true;

private:
    void Note(std::string line)
    {
        if (m_FlgRecording) m_Log.push_back(std::move(line));
    }
    static std::string Hex(std::uint64_t value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
        return text;
    }
    static std::string CodeOf(halde::platform::ShaderBase* shader)
    {
        const auto* fake = dynamic_cast<tarn_test::FakeShader*>(shader);
        return fake ? fake->GetCode() : "none";
    }

    std::vector<std::string> m_Log;
    std::map<const halde::platform::RenderTargetBase*, std::string> m_TargetNames;
    int m_TargetCount = 0;
    int m_SelectDepth = 0;
};

// A device facade over a recording device.
struct RecordingHdDevice {
    RecordingHdDevice()
    {
        auto device = std::make_unique<RecordingDevice>();
        m_Recorder = device.get();
        m_Device = std::make_unique<halde::HdDevice>(std::move(device));
    }
    halde::HdDevice& Get() { return *m_Device; }
    RecordingDevice& Recorder() { return *m_Recorder; }

    std::unique_ptr<halde::HdDevice> m_Device;
    RecordingDevice* m_Recorder;
};

// A draw that draws once, numbered by its first vertex.
class NumberedDraw final : public application::SceneDraw {
public:
    NumberedDraw(int number, application::DrawMethodPtr method) : SceneDraw(std::move(method)), m_Number(number) {}
    void Execute(halde::HdDevice& device) override
    {
        device.GetImpl()->DrawPrimitive(halde::kPrimitiveTriangleList, m_Number, 3);
    }

private:
    int m_Number;
};

inline application::SceneDrawPtr MakeDraw(int number, application::DrawMethodPtr method)
{
    return halde::MakeRefCounted<NumberedDraw>(number, std::move(method));
}

// A fresh temporary folder with the given files, made the current directory
// (the program finds its data there) with the program's file opener.
class DataFolder {
public:
    explicit DataFolder(const std::map<std::string, std::string>& files)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-scene-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_Folder = pattern;
        for (const auto& [path, text] : files) Write(path, text);
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        application::FileContentsRegistry::GetInstance().SetFileOpener(
            application::GFxFileOpenerAkStream::Create(application::GFxFileOpenerAkStream::kPriorityFileContents));
    }
    ~DataFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    void Write(const std::string& path, const std::string& text)
    {
        const std::filesystem::path file = m_Folder / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

private:
    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
};

// Runs every queued file load on the calling thread, then lets the load
// sets drop what has settled (their checkers run after drawing).
inline void SettleLoads()
{
    halde::HdThread caller;
    application::IOJobQueue& queue = application::IOJobQueue::GetInstance();
    while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
    application::Renderer::GetInstance().CallHooks(application::Renderer::kHookAfterDraw);
}

// A Lua state whose SceneConfig table holds the drawing functions.
class ConfigState {
public:
    ConfigState() : m_State(application::LuaState::Create())
    {
        m_State->Register("SceneConfig", application::GetSceneDrawingLuaFunctions());
        lua_pop(L(), 1);
    }
    lua_State* L() const { return m_State->GetState(); }
    application::LuaState& State() const { return *m_State; }

    // Runs a chunk; the error message, or "" on success.
    std::string Run(const std::string& text) const
    {
        if (luaL_loadbuffer(L(), text.data(), text.size(), "test") != 0 || lua_pcall(L(), 0, 0, 0) != 0) {
            std::string message = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "(no message)";
            lua_pop(L(), 1);
            return message;
        }
        return "";
    }
    void CollectGarbage() const { lua_gc(L(), LUA_GCCOLLECT, 0); }

private:
    halde::HdRefCountablePtr<application::LuaState> m_State;
};

} // namespace scene_test
