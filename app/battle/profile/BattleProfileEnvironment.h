#pragma once

#include <cstdint>
#include <string_view>

#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// What the battle profile and the team operations ask of their neighbours:
// the coin indicator's users and scene mode, the scene manager, the main
// script's flags, the program's sound object, the book-keeping statistics
// and the player port's fighters. Each operation stands for one call of the
// neighbour. The program's environment asks the real parts; tests put a
// scripted one in its place.
//
// Determinism: nothing here answers from a clock. The book-keeping timers
// stamp steady-clock microseconds of their own, which the simulation never
// reads. Game thread only.
class BattleProfileEnvironment {
public:
    // Book-keeping time kinds of the game-state transitions.
    enum TimeKind : int {
        kTimePlay1P = 0,
        kTimePlay2P = 1,
        kTimeOperating = 2,
        kTimeIntrudePossible1PHuman = 11,
        kTimeIntrudePossible2PHuman = 12,
        kTimeIntrudePossible1PCpu = 13,
        kTimeIntrudePossible2PCpu = 14,
    };
    // Book-keeping log kinds.
    enum LogKind : int {
        kLogPlayTime = 0,
        kLogIntrudePossibleHuman = 2,
        kLogIntrudePossibleCpu = 3,
    };

    virtual ~BattleProfileEnvironment() = default;

    // --- Coin indicator -------------------------------------------------------
    // A new reference to a user slot's Input (a negative slot: the input
    // root's port); null when there is none.
    virtual halde::HdRefCountablePtr<Input> GetUserInput(int slot) = 0;
    // The current scene mode (8 online, 9 replay, 13 time attack, ...).
    virtual int GetSceneMode() = 0;

    // --- Scenes and the main script ---------------------------------------------
    virtual bool HasScene(std::string_view name) = 0;
    // The main script's global TARN[name] is neither nil nor false.
    virtual bool IsScriptFlagSet(const char* name) = 0;

    // --- Sound ---------------------------------------------------------------------
    // Posts a sound event on the program's sound object.
    virtual void PostSound(const char* event) = 0;

    // --- Book-keeping ------------------------------------------------------------
    // "End" adds the elapsed time and one count to today's and this month's
    // slot; "cancel" drops a running timer without counting it.
    virtual void StartTime(int kind) = 0;
    virtual void EndTime(int kind) = 0;
    virtual void CancelTime(int kind) = 0;
    // The side's playTime log entry: started, or ended (appended to the log
    // ring).
    virtual void StartPlayLog(int side) = 0;
    virtual void EndPlayLog(int side) = 0;
    // Adds the elapsed time of the side's running stamp of a log kind to
    // its log entry and clears the stamp.
    virtual void CloseLogStamp(int side, int logKind) = 0;
    // One selection of a character in a colour (0..9), today and this month.
    virtual void CountSelection(int character, int colour) = 0;

    // --- Fighters -------------------------------------------------------------------
    // The side's controller reads this Input.
    virtual void SetFighterInput(int side, halde::HdRefCountablePtr<Input> input) = 0;
    // The stage set-up of a side's controller: the AI flag (a set flag drops
    // the script AI so that it is built anew), then the stage reset.
    virtual void PrepareFighterForStage(int side, bool ai) = 0;
    // The round set-up of a side's controller with its front member: a new
    // member is built for its character, else the round is only reset.
    virtual void PrepareFighterForRound(int side, int character, int colour, bool alternative,
                                        bool memberChanged) = 0;
    // The player port's round step, which also clears its round-over flag.
    virtual void StartPortRound() = 0;
    virtual bool IsPortRoundOver() = 0;
    virtual bool IsFighterDead(int side) = 0;
    virtual bool IsFighterHealthFull(int side) = 0;
    virtual bool IsFighterHealthBelowZero(int side) = 0;
    // The command rank of the last damage that the side's fighter took.
    virtual std::uint32_t GetLastDamagedCommandRank(int side) = 0;
    // The side is played by this program's own user.
    virtual bool IsFighterLocal(int side) = 0;

    // The environment the profile asks: the program's, or the one a test
    // put in its place.
    static BattleProfileEnvironment& GetCurrent();
    static BattleProfileEnvironment& GetSystem();
};

// Puts another environment in place of the current one while it lives
// (tests); the one before it comes back afterwards.
class ScopedBattleProfileEnvironment {
public:
    explicit ScopedBattleProfileEnvironment(BattleProfileEnvironment& environment);
    ~ScopedBattleProfileEnvironment();
    ScopedBattleProfileEnvironment(const ScopedBattleProfileEnvironment&) = delete;
    ScopedBattleProfileEnvironment& operator=(const ScopedBattleProfileEnvironment&) = delete;

private:
    BattleProfileEnvironment* m_Previous;
};

} // namespace application
