#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/core/Renderer.h"
#include "app/io/IOJobQueue.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneManager.h"
#include "app/script/LuaState.h"
#include "halde/HdDevice.h"
#include "halde/HdThread.h"
#include "tarn_test/FakeDevice.h"

namespace tarn_test {

// The program's Renderer with a fake (or given) device, a draw-order table
// and the scene manager attached, and a main Lua state; frames are stepped
// by hand in the Renderer's order. The base of the scene and battle
// harnesses: they register their node types and Lua libraries on the state
// and mark the frame's phases in their own journals (OnPhase).
class FrameHarness {
public:
    explicit FrameHarness(std::unique_ptr<halde::platform::DeviceBase> device)
    {
        if (!device) device = std::make_unique<FakeDevice>();
        m_Device = device.get();
        application::Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        application::SceneManager& manager = application::SceneManager::GetInstance();
        manager.AttachToRenderer(GetHdDevice());
        m_Table = halde::MakeRefCounted<application::DrawOrderTable>();
        manager.SetDrawOrderTable(m_Table);
        m_State = application::LuaState::Create();
    }
    virtual ~FrameHarness() { application::Renderer::GetInstance().Shutdown().reset(); }
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // One frame in the Renderer's order, with the phases "[update]", "[draw]"
    // and "[afterdraw]" marked through OnPhase: frame start, after update (the
    // before-render scenes), the table's drawing, after drawing (pause, table
    // clearing, the after-render scenes, load checks, the boot), queued
    // device tasks, end of frame. Loads queued so far finish first.
    void StepFrame()
    {
        application::Renderer& renderer = application::Renderer::GetInstance();
        RunQueuedIoJobs();
        renderer.CallHooks(application::Renderer::kHookFrameStart);
        OnPhase("[update]");
        renderer.CallHooks(application::Renderer::kHookAfterUpdate);
        OnPhase("[draw]");
        m_Device->BeginScene();
        m_Table->DrawAll(GetHdDevice());
        if (m_AfterDrawing) m_AfterDrawing();
        m_Device->EndScene();
        OnPhase("[afterdraw]");
        renderer.CallHooks(application::Renderer::kHookAfterDraw);
        renderer.RunQueuedCalls();
        renderer.CallHooks(application::Renderer::kHookEndOfFrame);
    }
    void StepFrames(int count)
    {
        for (int i = 0; i < count; ++i) StepFrame();
    }
    void StepCatchUp() { application::Renderer::GetInstance().CallHooks(application::Renderer::kHookCatchUp); }

    // Steps frames until the scene manager is active; false when it is not
    // after the given number.
    bool BootWithin(int frames)
    {
        for (int i = 0; i < frames && !application::SceneManager::GetInstance().IsActive(); ++i) StepFrame();
        return application::SceneManager::GetInstance().IsActive();
    }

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
    application::DrawOrderTable& GetTable() const { return *m_Table; }
    application::LuaState& GetState() const { return *m_State; }

    // Called in every frame between drawing and the end of the scene, while
    // the frame can be read.
    std::function<void()> m_AfterDrawing;

protected:
    // A phase mark of StepFrame; nothing by default.
    virtual void OnPhase(const char* /*mark*/) {}

private:
    halde::platform::DeviceBase* m_Device;
    application::DrawOrderTablePtr m_Table;
    halde::HdRefCountablePtr<application::LuaState> m_State;
};

} // namespace tarn_test
