#pragma once

#include <cstdint>
#include <string>

#include "app/battle/fighter/AI.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// What the fighters and the battle's training and trial functions ask of
// the computer-opponent module, which sits above the battle: the training
// dummy's options, the key-record mode, the tutorial, trial-demo and
// select-action flags, whether the trial scene runs, and a new script AI for
// a side. The AI module implements it and the program installs that one;
// without an installation nothing answers (no options, no computer players).
// Tests install a scripted one.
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

    // --- What the training and trial functions set -------------------------
    // These default to keeping nothing, like the questions' answers of an
    // environment without an AI module.
    // Stores a training option (value null: unset) where the AI scripts
    // read it, and derives the dummy's settings from it.
    virtual void SetTrainingModeOption(const char* /*option*/, const char* /*value*/) {}
    virtual void SetKeyRecordMode(int /*mode*/) {}
    virtual void SetSelectAction(bool /*flag*/) {}
    virtual void SetTrialDemo(bool /*flag*/) {}
    // The dummy's "ACTION" option is "STAND".
    virtual bool IsTrainingActionStand() { return false; }

    // The installed environment, else one without an AI module.
    static FighterAIEnvironment& GetInstance();
    // Installs an environment (the caller keeps it alive); null restores the
    // one without an AI module.
    static void Install(FighterAIEnvironment* environment) noexcept;
};

} // namespace application
