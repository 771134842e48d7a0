#pragma once

#include <cstdint>
#include <string>

#include "app/ai/AI.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// What a fighter's controller asks of the computer-opponent module: the
// training dummy's options, the key-record mode, the tutorial, trial-demo
// and select-action flags, whether the trial scene runs, and a new script AI
// for a side. The system environment answers from the AI module (its
// factory's training and trial settings and shared scene flags). Tests
// install a scripted one.
// Game thread only.
class FighterAIEnvironment {
public:
    virtual ~FighterAIEnvironment() = default;

    // The value of a training option ("ACTION", "GUARD"); empty when unset.
    virtual std::string GetTrainingModeOption(const char* option) = 0;
    // 0 none, 1 record, 2 replay, 3 replay in a loop.
    virtual int GetKeyRecordMode() = 0;
    virtual bool IsSelectAction() = 0;
    virtual bool IsTrialDemo() = 0;
    virtual bool IsTutorialMode() = 0;
    // The trial scene runs (refreshed every frame by the AI module).
    virtual bool IsTrialSceneRunning() = 0;
    // A new input source for the side from the AI's script state; null when
    // none can be made.
    virtual halde::HdRefCountablePtr<AI> CreateScriptAI(int side) = 0;

    // --- What the fighters tell the AI ------------------------------------
    // These default to telling nobody and to no trial action, so that an
    // environment that does not watch them need not answer them.
    // ORs bits into a side's AI sense word (the AI clears both words each
    // frame after its scripts ran).
    virtual void AddSenseFlags(int /*side*/, std::uint32_t /*bits*/) {}
    // ORs bits into a side's AI event flags.
    virtual void AddEventFlags(int /*side*/, std::uint32_t /*bits*/) {}
    // The last game (judge) event a side's fighter took.
    virtual void SetLastGameEvent(int /*side*/, int /*event*/) {}
    // The trial dummy's action id.
    virtual int GetTrialAIActionId() { return 0; }

    // The installed environment, else the system one.
    static FighterAIEnvironment& GetInstance();
    // Installs an environment (the caller keeps it alive); null restores the
    // system one.
    static void Install(FighterAIEnvironment* environment) noexcept;
};

} // namespace application
