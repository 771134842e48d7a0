#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/io/FileContentsRef.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneNode.h"
#include "app/script/LuaStack.h"
#include "app/script/LuaState.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "app/ui/GFxMovieView.h"
#include "halde/HdBiLinkable.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

struct GfxNodeLinkTag;
using GfxNodeLink = halde::HdBiLinkable<GfxNodeLinkTag>;

// The scene node that plays one Flash movie (menus, select screens, the
// battle display). Declared by the scene configuration:
//
//   SceneConfig.GfxNode{ config = "menu/top.lua", dst = "ui", priority = 10,
//                        left = 0, top = 0, bgalpha = 0, pause_invalid = false,
//                        first_forwarding = true, game_sync_wait = false,
//                        control = ctl }
//
// It loads "ui/<config>" and the movie beside it (".gfx" for the first
// ".lua"), runs the script in a Lua state of its own holding the library
// `game`, lets the movie call that state through ExternalInterface, passes
// named UI events to the movie's "_root." functions, advances the movie once
// per drawn frame and submits its draw into the render target "dst".
//
// The node joins the UI event list only when it is set up; a node whose
// movie data never arrived has no movie and is never advanced, drawn, sent
// events or disposed. Game thread only.
class GfxNode final : public GFX_dispatcherHook, public SceneNode, private GfxNodeLink {
public:
    class Draw;

    static constexpr const char* kTypeName = "GfxNode";
    static constexpr const char* kParameterError = "GfxNode: parameter error";
    // The node state's registry key of the node (light userdata).
    static constexpr const char* kNodePointerKey = "GfxNode_Pointer";
    static constexpr const char* kPauseEvent = "NodeEventScenePause";
    static constexpr const char* kFirstForwardEvent = "NodeEventSceneFirstForward";
    // The movie's viewport lies on a buffer of this size.
    static constexpr int kBufferWidth = 1280;
    static constexpr int kBufferHeight = 720;
    static constexpr float kNormalRate = 1.0f;
    static constexpr float kPausedRate = 0.0f;
    static constexpr float kForwardRate = 3.0f;

    struct Settings {
        std::string m_Config;
        std::int32_t m_Left = 1;
        std::int32_t m_Top = 1;
        std::string m_Dst;
        float m_BgAlpha = 0.0f;
        std::int32_t m_Priority = 0;
        bool m_FlgPauseInvalid = false;
        bool m_FlgFirstForwarding = false;
        bool m_FlgGameSyncWait = false;
    };

    // Keeps the value on the top of controlState (popped) as "control".
    GfxNode(Settings settings, lua_State* controlState);
    // Calls the movie's "_root.Dispose" when it has one.
    ~GfxNode() override;

    // The node type's factory: the declaration table is the first value on
    // the stack. A value that is not a table, a "config" that is absent or
    // empty, and a "config" or "dst" that is neither a string nor a number
    // raise "GfxNode: parameter error".
    static std::unique_ptr<SceneNode> CreateFromLua(LuaStack& stack);
    // Registers the node type "GfxNode".
    static void RegisterNodeType();

    // Starts loading the script with its movie.
    void Load(FilePollableSet& loads) override;
    // Builds the movie instance, the Lua state and the drawable from the
    // loaded data; again on a later call, replacing all three.
    void Setup(halde::HdDevice* device) override;
    bool IsLoading() override { return false; }
    // Advances the movie by the playback rate's share of a 60th of a second
    // and submits the drawable. A movie that looped holds its last frame.
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override {}

    // Stores the value under the key in the "control" table of the
    // declaration (an ordinary store: metamethods run, protected, in the
    // configuration's state). Key and value are nil, booleans, numbers or
    // strings of the state `from`; false when "control" is not a table or a
    // value cannot cross.
    bool SetControlData(lua_State* from, int keyIndex, int valueIndex);

    // Registers the global table `game` with the members that
    // GfxNodeGameMembers holds; a name it does not hold answers a function
    // that returns 1.
    static void RegisterGameLibrary(LuaState& state);
    // The node whose state this is, or null.
    static GfxNode* FromLuaState(lua_State* state);

    // Whether any live movie node played its movie to the end.
    static bool IsAnyMovieTerminated() noexcept;

    const Settings& GetSettings() const noexcept { return m_Settings; }
    float GetAdvanceRate() const noexcept { return m_AdvanceRate; }
    bool IsMovieEnd() const noexcept { return m_FlgMovieEnd; }
    GFxMovieView* GetMovieView() const noexcept { return m_MovieView.Get(); }
    LuaState* GetLuaState() const noexcept { return m_LuaState.Get(); }
    Draw* GetDraw() const noexcept { return m_Draw.Get(); }

protected:
    void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) override;

private:
    void MakeLuaState(std::string_view script);

    Settings m_Settings;
    FileContentsRef m_MovieLoad;
    halde::HdRefCountablePtr<Draw> m_Draw;
    halde::HdRefCountablePtr<GFxMovieView> m_MovieView;
    // The node's state; the movie's ExternalInterface handler owns it too.
    halde::HdRefCountablePtr<LuaState> m_LuaState;
    bool m_FlgMovieEnd = false;
    lua_State* m_ControlState;
    int m_ControlRef = LUA_NOREF;
    float m_AdvanceRate = kNormalRate;
    // Advancing re-enters: the movie calls Lua, which may send an event that
    // invokes the same movie.
    std::recursive_mutex m_Mutex;
};

// The node's drawable: shows the movie while it lives, through its weak
// proxy, into the render target its draw method selects.
class GfxNode::Draw final : public SceneDraw {
public:
    Draw(GFxMovieView& view, DrawMethodPtr method);

    void Execute(halde::HdDevice& device) override;

private:
    halde::HdRefCountablePtr<middleware::uikit::MovieViewProxy> m_Proxy;
};

} // namespace application
