#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/FrameUpdater.h"
#include "app/script/LuaState.h"
#include "app/script/LuaThread.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class GameScripterEnvironment;
class Renderer;
class WwiseGameObject;

// The top of the game's logic: the Renderer's main frame updater, run every
// frame right after hook code 2. It owns the main Lua state and boots the
// game scripts in fixed steps spread over several frames (build the frame
// updaters, wait for input, run the configuration scripts and register the
// native libraries once the six script files are loaded, start the game
// coroutine once the scene manager is active), then resumes the game
// coroutine `main` once per frame and once per catch-up pass. It steps the
// main state's collector once per frame after drawing, shows the fatal
// "I/O ERROR" screen when input has failed for good, shows the test-mode
// status line while a pause is requested, and prepares the script-driven
// game resources on request from Lua.
//
// The Lua side: `main` runs as a coroutine that yields once per frame; a
// `main` that returns, or dies of an error (which is reported with its
// traceback), leaves the host idle while the scenes go on.
//
// Fatal ends: a required script file that cannot be loaded (each is named
// once), a "script/main.lua" without a function main, and a fatal script
// error (ScriptFatalExit, checked after every step) stop the program in
// order with exit code 1. Scripts run under their data paths as chunk names.
//
// Created on the main thread before the game thread starts; from then on
// only the game thread touches it. Nothing here is locked.
class GameScripter final : public FrameUpdater {
public:
    class ScriptLoader;
    class BaseSoundBanks;
    class LuaGCDriver;

    enum class Step { kInit, kWaitForInput, kRegisterLibraries, kStartGame, kRunScript, kIdle };

    // Makes a new main Lua state (releasing any earlier one), the host with
    // its game coroutine and its script loads, and the system sound object
    // (replacing any earlier one).
    static halde::HdRefCountablePtr<GameScripter> Create(Renderer& renderer, GameScripterEnvironment& environment);

    // Use Create.
    GameScripter(Renderer& renderer, GameScripterEnvironment& environment);
    ~GameScripter() override;

    // Runs the current step.
    void Update(halde::HdDevice* device) override;
    // One catch-up pass: resumes the game coroutine once more while the game
    // runs.
    void CatchUpStep() override;

    // Behind Lua's GameResourcesPrepare: prepares the AI environment, the
    // translator, the command table, the named events, the collision
    // parameters, the image positions and the UI script tables in the main
    // state (each loads only once), and replaces the base sound banks
    // ("Init", "bgm", "system_se", "announce_voice"), which starts their
    // loads.
    void PrepareGameResources();
    // Behind Lua's GameResourcesIsReady: every part prepared above is loaded
    // and no base sound bank is still loading.
    bool IsGameResourcesReady();

    Step GetStep() const noexcept;
    bool IsCatchUpStepSet() const noexcept { return m_AuxStep != nullptr; }
    LuaThread& GetGameCoroutine() const noexcept { return *m_GameCoroutine; }

    // --- Program-wide values of the host ----------------------------------
    // The main Lua state; every component that works in it reads it here.
    static const halde::HdRefCountablePtr<LuaState>& GetMainLuaState() noexcept;
    // The sound object of system sounds, menu sounds and music switches that
    // belong to no scene object; null without a host.
    static WwiseGameObject* GetSystemSoundObject() noexcept;
    // TARN_VERSION.version as text ("" for other types); the stack is kept.
    static std::string GetGameVersion();
    // TARN.AIGameMissionUIText, read the same way.
    static std::string GetAIGameMissionUIText();
    // Set for good once the "I/O ERROR" screen was shown.
    static bool IsNoRecoverError() noexcept;
    // Frames in which the game coroutine was resumed normally.
    static std::uint32_t GetScriptFrameCount() noexcept;

    static constexpr const char* kDefaultVersion = "Ver.test";

private:
    using StepFunction = void (GameScripter::*)(halde::HdDevice* device);
    using AuxStepFunction = void (GameScripter::*)();

    void Init(halde::HdDevice* device);
    void WaitForInput(halde::HdDevice* device);
    void RegisterLibraries(halde::HdDevice* device);
    void StartGame(halde::HdDevice* device);
    void RunScript(halde::HdDevice* device);
    void Idle(halde::HdDevice* device);
    void CatchUpScript();

    void RunVersionScript();
    void RunScriptFile(int file);
    void ReportFailedScriptLoad();
    // Resumes the game coroutine with no arguments; returns its status.
    int ResumeGame();
    void CheckGameStatus();
    void ReportGameError();
    void DrawStatusText();
    void StopAfterUnprotectedError();
    void StopAfterRecordedFatalError();

    Renderer* m_Renderer;
    GameScripterEnvironment* m_Environment;
    StepFunction m_Step = &GameScripter::Init;
    AuxStepFunction m_AuxStep = nullptr;
    halde::HdRefCountablePtr<LuaThread> m_GameCoroutine;
    std::unique_ptr<ScriptLoader> m_ScriptLoader;
    std::array<bool, 6> m_ReportedLoadFailures{};
    std::unique_ptr<BaseSoundBanks> m_BaseSoundBanks;
    std::unique_ptr<LuaGCDriver> m_GCDriver;
    // The game coroutine's last status; LUA_YIELD until it ended.
    int m_GameStatus = LUA_YIELD;
};

} // namespace application
