#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/battle/fighter/AI.h"
#include "app/core/RendererHook.h"
#include "app/io/FileContentsRef.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;
class LuaState;

// Builds and runs the computer players. It keeps one private environment
// table in the main Lua state (globals readable through its metatable, the
// scripts' own top-level assignments kept in it, the `ai` functions, the
// training options and Avatar_Config), loads "fighter/ai_config.lua" and
// "script/ai.lua" into it, and at the end of every drawn frame (hook code 5)
// resumes every ScriptAI once, with one small collector step of the main
// state before, unless the game is paused or slow motion has not completed
// a tick. It also keeps the training dummy's settings that the training
// menu writes and the fighter code reads. Built on first use, lives until
// exit. Game thread only.
//
// Determinism: the AI steps only on the frames named above, resumes the
// most recently made ScriptAI first, and draws only from MainRandom.
class AIFactory final : public RendererHook {
public:
    class LuaCodeContainer;

    static constexpr const char* kConfigPath = "fighter/ai_config.lua";
    static constexpr const char* kScriptPath = "script/ai.lua";
    static constexpr const char* kConfigChunkName = "@fighter/ai_config.lua";
    static constexpr const char* kScriptChunkName = "@script/ai.lua";
    // Array entries of Avatar_Config made before the config script fills it.
    static constexpr int kAvatarConfigEntries = 40;
    // Option "SELECT".
    enum TrainingSelectMode : int { kSelectCommandList = 0, kSelectForward = 1, kSelectJump = 2, kSelectRestart = 3 };

    // Joins the program Renderer's hook list 5 on first use.
    static AIFactory& GetInstance();

    explicit AIFactory(Renderer& renderer);
    ~AIFactory() override;

    void OnRendererEvent(int code) override { Update(code); }
    // One AI frame when code is 5 and the frame may step; see the class.
    void Update(int code);

    // Only the first call acts: takes the main state (of the script host),
    // builds the environment and starts loading both scripts (nothing is
    // loaded while the renderer has no device).
    void RegisterAiEnv();
    void RegisterAiEnv(halde::HdRefCountablePtr<LuaState> state);
    // At the program's shutdown: every scripted AI and the factory let go of
    // the main state (the environment's reference is freed), so that it
    // closes before the device and the sound engine. The factory makes no AI
    // afterwards.
    void ReleaseLuaState();

    // Runs the config script, then the AI script, in the environment, and
    // sets the loaded flag. They run unprotected: a compile or run error is
    // reported and fatal (LuaUnprotectedError), the flag stays clear.
    void RunScripts(const FileData& config, const FileData& script);
    void RunScripts(std::string_view config, std::string_view script);

    bool HasLuaState() const noexcept { return static_cast<bool>(m_LuaState); }
    bool IsLoaded() const noexcept { return m_FlgLoaded; }
    int GetEnvironmentRef() const noexcept { return m_EnvironmentRef; }

    // What a computer-controlled fighter's reset does: a ScriptAI for the
    // side on the environment; null before the environment exists or after
    // a fatal script error.
    halde::HdRefCountablePtr<AI> MakeScriptAI(int side);

    // Stores the training menu's option in TrainingModeOption (value null:
    // nil) and sets the training flags from it; clears the select-action
    // switch. Nothing before the environment exists.
    void PushTrainingModeOption(const char* name, const char* value);
    // The stored value of a training option; empty when it is unset, not a
    // string, or before the environment exists.
    std::string GetTrainingModeOption(const char* name) const;

    bool m_FlgTrainingActionNotCpu = false;
    bool m_FlgTrainingGuardHit = false;
    bool m_FlgTrainingCounterOneAttack = false;
    bool m_FlgTrainingGuardCrash = false;
    bool m_FlgTrainingPassiveMove = false;
    bool m_FlgTrainingGuardCancelAttack = false;
    bool m_FlgTrainingGuardCancelShift = false;
    bool m_FlgTrainingActionBStep = false;
    bool m_FlgTrainingActionDash = false;
    bool m_FlgTrainingActionForward = false;
    bool m_FlgTrainingActionBack = false;
    bool m_FlgTrainingActionStand = false;
    bool m_FlgTrainingActionCrouch = false;
    bool m_FlgTrainingGuard = false;
    int m_TrainingSelectMode = kSelectCommandList;
    bool m_FlgTrainingActionPlayer = false;
    bool m_FlgTrainingCounterRandom = false;
    // 0 none, 1 recording, 2 replaying once, 3 replaying in a loop.
    int m_TrainingKeyRecordMode = 0;
    bool m_FlgTrainingSelectAction = false;
    // A trial plays its demonstration instead of taking player 1's input.
    bool m_FlgTrialDemoPlay = false;

private:
    void Step();
    void ResumeScriptAIs();
    void RunChunk(std::string_view text, const char* chunkName);
    void SetTrainingFlags(std::string_view name, const char* value);
    void DrawDebugInfo() const;

    halde::HdRefCountablePtr<LuaState> m_LuaState;
    int m_EnvironmentRef;
    bool m_FlgLoaded = false;
    // A fatal script error happened on the main state, which may then only
    // be closed: the AI steps no more.
    bool m_FlgStopped = false;
    Renderer* m_Renderer;
};

// Loads both AI scripts, polling at frame start (hook code 2); once both are
// in it runs them (config first) and deletes itself; also at shutdown (hook
// code 8). A load that fails keeps it waiting, said once on the debug log.
class AIFactory::LuaCodeContainer final : public RendererHook {
public:
    // Null (and nothing loaded) when the renderer has no device yet;
    // otherwise the container owns itself.
    static LuaCodeContainer* Launch(AIFactory& factory, Renderer& renderer);

    void OnRendererEvent(int code) override;

private:
    LuaCodeContainer(AIFactory& factory, Renderer& renderer);
    void Poll();

    AIFactory* m_Factory;
    Renderer* m_Renderer;
    FileContentsRef m_Config;
    FileContentsRef m_Script;
    bool m_FlgFailureReported[2] = {false, false};
};

} // namespace application
