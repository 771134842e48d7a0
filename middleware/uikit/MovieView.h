#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <lua5.1/lua.hpp>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/Clip.h"
#include "middleware/uikit/ExternalInterface.h"
#include "middleware/uikit/KitSandbox.h"
#include "middleware/uikit/MovieDef.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/Value.h"

namespace middleware::uikit {

class MovieView;

// A weak handle of a view that any thread may hold; it yields the view
// while the view lives.
class MovieViewProxy : public halde::HdRefCountable<MovieViewProxy, halde::HdAtomicInt> {
public:
    explicit MovieViewProxy(MovieView* view) noexcept : m_View(view) {}
    // The view with a new reference, or null once it is gone.
    halde::HdRefCountablePtr<MovieView> GetMovieAddRef() const;

private:
    friend class MovieView;
    void Clear() noexcept;

    mutable std::mutex m_Mutex;
    MovieView* m_View;
};

// A running instance of a movie. Driven from the game thread only: every
// operation made elsewhere is refused with a log line. Scripts run only
// inside Advance and Invoke.
class MovieView : public halde::HdRefCountable<MovieView, halde::HdAtomicInt> {
public:
    explicit MovieView(MovieDef& def);
    ~MovieView() override;

    MovieDef& GetMovieDef() const noexcept { return *m_Def; }

    void SetBackgroundAlpha(float alpha) noexcept { m_BackgroundAlpha = alpha; }
    float GetBackgroundAlpha() const noexcept { return m_BackgroundAlpha; }
    void SetViewport(const Viewport& viewport) noexcept { m_Viewport = viewport; }
    const Viewport& GetViewport() const noexcept { return m_Viewport; }

    // Adds seconds x frame rate to the frame clock and runs the frames due,
    // at most 1 + catchup of them; the rest are dropped. The first Advance
    // runs the movie's script and frame 1 first, without consuming time.
    void Advance(float seconds, unsigned catchup);
    // Whether the root wrapped from its last frame to its first during the
    // last Advance.
    bool HasLooped() const noexcept { return m_FlgLooped; }
    unsigned GetFrameCount() const noexcept;
    // 0-based.
    unsigned GetCurrentFrame() const noexcept;
    // Moves the root to frame (0-based) and applies its timeline now; the
    // frame's actions run at the start of the next Advance.
    void GotoFrame(unsigned frame);

    // Paths are dotted names from the root ("_root.menu.title.text" or
    // "menu.title.text"): children, script variables and clip properties.
    bool IsAvailable(const char* path);
    // Calls the function at path with the arguments (no self). False when
    // there is none or it failed (the failure is logged).
    bool Invoke(const char* path, Value* result, const Value* args, unsigned argCount);
    bool GetVariable(Value* value, const char* path);
    bool SetVariable(const char* path, const Value& value);

    // The answer of the ExternalInterface handler that is running; a string
    // is copied at once.
    void SetExternalInterfaceRetVal(const Value& value);
    // The view's own states: the ExternalInterface handler (kind 9).
    void SetState(int kind, halde::HdRefCountablePtr<State> state);
    halde::HdRefCountablePtr<State> GetStateAddRef(int kind) const;

    // Shows the movie through the renderer of the definition's render
    // configuration, when it has one.
    void Display();

    halde::HdRefCountablePtr<MovieViewProxy> GetWeakProxy() const { return m_Proxy; }

    // Script support: called by the clip handles.
    void GotoSpriteFrame(DisplayNode& sprite, int frame, bool play);
    void LoadNodeImage(DisplayNode& node, const std::string& url);
    // A text field's text that begins with "@": the translator's text for
    // the key after it, when it has one.
    void TranslateText(std::string& text) const;
    // Runs the function below nargs arguments on the kit state's stack;
    // logs a failure as a script error. Leaves nresults values on success.
    bool CallProtected(lua_State* state, int nargs, int nresults);
    // ExternalInterface.call from this view's scripts.
    int CallExternalInterface(lua_State* state);
    void Trace(const char* text);

    // The root's display object (tests and the renderer).
    DisplayNode& GetRoot() const noexcept { return *m_Root; }

protected:
    void Dispose() override;

private:
    bool CheckGameThread(const char* operation);
    bool SetVariableAt(const char* path, const Value& value);
    // After a Lua error outside every protected call (the kit's own pushes
    // when the state is out of memory): the stack is emptied and the failure
    // is logged as a script error of the movie.
    void RecoverFromPanic(const kit_detail::KitPanic& panic);
    void AdvanceFrames(float seconds, unsigned catchup);
    void StartScripts();
    void StartScriptsProtected();
    void CollectActions(lua_State* state, int table, const DisplayDef& def, int actions);

    // Timeline (MovieViewFrames.cpp).
    void RunFrame();
    void StepSprites(DisplayNode& node);
    void RunPendingActions();
    void RunEnterFrame();
    void ApplyTimeline(DisplayNode& sprite);
    halde::HdRefCountablePtr<DisplayNode> MakeNode(const DisplayDef& def, DisplayNode* parent);
    void ApplyKeys(DisplayNode& node, int parentFrame);
    void RemoveNode(DisplayNode& node);
    void CollectPreOrder(DisplayNode& node, std::vector<halde::HdRefCountablePtr<DisplayNode>>& nodes);

    // Pushes the value at path, or returns false (nothing pushed). With
    // parent, pushes the object holding the last segment and that segment's
    // name instead.
    bool PushPath(lua_State* state, const char* path, bool parent);
    void PushValue(lua_State* state, const Value& value);
    // The Lua value at index as a view value; strings are kept in store.
    Value ToValue(lua_State* state, int index, std::string& store);

    halde::HdRefCountablePtr<MovieDef> m_Def;
    halde::HdRefCountablePtr<MovieViewProxy> m_Proxy;
    halde::HdRefCountablePtr<DisplayNode> m_Root;
    halde::HdRefCountablePtr<ExternalInterface> m_ExternalInterface;
    // The kit state's memory account of the view's scripts.
    std::uint32_t m_Account;
    float m_BackgroundAlpha = 1.0f;
    Viewport m_Viewport;
    double m_FrameClock = 0.0;
    bool m_FlgStarted = false;
    bool m_FlgLooped = false;
    bool m_FlgLoggedThread = false;
    // The instance's script environment and its frame actions, by the
    // definition nodes' pre-order index.
    int m_EnvironmentRef = LUA_NOREF;
    int m_ActionsRef = LUA_NOREF;
    // ExternalInterface's answer, and strings handed out by the view.
    Value m_ExternalRetVal;
    std::string m_ExternalRetString;
    std::string m_ResultString;
};

} // namespace middleware::uikit
