/*
 * Replaces what surrounds the battle profile, so that profile code can be tested without scenes,
 * scripts, sound or fighters. Constructing the fake installs it through m_Install; the test then
 * sets the public fields, runs the profile code and reads the trace with TakeCalls(). Queries
 * answer from the fields and are not recorded. Operations are recorded but do not touch the
 * fields, so a test that needs StartPortRound to lead to a finished round sets m_FlgPortRoundOver
 * itself.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/battle/profile/BattleProfileEnvironment.h"

namespace tarn_test {

// A scripted neighbourhood of the battle profile: queries answer what the
// test set, every operation that acts is recorded as one line ("StartTime
// 0", "SetFighterInput 1 port 2", ...), in call order. While it lives it is
// the profile's current environment.
class FakeBattleProfileEnvironment final : public application::BattleProfileEnvironment {
public:
    std::vector<std::string> TakeCalls() { return std::exchange(m_Calls, {}); }

    halde::HdRefCountablePtr<application::Input> GetUserInput(int slot) override
    {
        // A slot outside the list answers null, just as an empty entry does: with two entries,
        // slots -1 and 2 give null. Tests need not pad the list for absent users.
        if (slot < 0 || slot >= static_cast<int>(m_UserInputs.size())) return nullptr;
        return m_UserInputs[static_cast<std::size_t>(slot)];
    }
    int GetSceneMode() override { return m_SceneMode; }

    // The set is keyed by std::string and its default comparison cannot look up a string_view,
    // hence the copy.
    bool HasScene(std::string_view name) override { return m_Scenes.count(std::string(name)) != 0; }
    bool IsScriptFlagSet(const char* name) override { return m_ScriptFlags.count(name) != 0; }

    void PostSound(const char* event) override { Record("PostSound", event); }

    void StartTime(int kind) override { Record("StartTime", kind); }
    void EndTime(int kind) override { Record("EndTime", kind); }
    void CancelTime(int kind) override { Record("CancelTime", kind); }
    void StartPlayLog(int side) override { Record("StartPlayLog", side); }
    void EndPlayLog(int side) override { Record("EndPlayLog", side); }
    void CloseLogStamp(int side, int logKind) override { Record("CloseLogStamp", side, logKind); }
    void CountSelection(int character, int colour) override { Record("CountSelection", character, colour); }

    void SetFighterInput(int side, halde::HdRefCountablePtr<application::Input> input) override
    {
        // The port stands for the input in the trace, and -99 marks a null one: side 1 with an
        // input on port 2 gives "SetFighterInput 1 2". The fake does not store the input.
        Record("SetFighterInput", side, input ? input->GetPort() : -99);
    }
    void PrepareFighterForStage(int side, bool ai) override { Record("PrepareFighterForStage", side, ai ? 1 : 0); }
    void PrepareFighterForRound(int side, int character, int colour, bool alternative, bool memberChanged) override
    {
        Record("PrepareFighterForRound", side, character, colour, alternative ? 1 : 0, memberChanged ? 1 : 0);
    }
    void StartPortRound() override { Record("StartPortRound"); }
    bool IsPortRoundOver() override { return m_FlgPortRoundOver; }
    // The fighter flags are independent of one another. Nothing here keeps them consistent, so a
    // test that wants a dead fighter sets the health flags to match.
    bool IsFighterDead(int side) override { return m_Dead[static_cast<std::size_t>(side & 1)]; }
    bool IsFighterHealthFull(int side) override { return m_HealthFull[static_cast<std::size_t>(side & 1)]; }
    bool IsFighterHealthBelowZero(int side) override { return m_HealthBelowZero[static_cast<std::size_t>(side & 1)]; }
    std::uint32_t GetLastDamagedCommandRank(int side) override
    {
        return m_LastDamagedCommandRank[static_cast<std::size_t>(side & 1)];
    }
    bool IsFighterLocal(int side) override { return m_Local[static_cast<std::size_t>(side & 1)]; }

    // User slots 0, 1, ...; an empty entry has no Input.
    std::vector<halde::HdRefCountablePtr<application::Input>> m_UserInputs;
    int m_SceneMode = 0;
    std::set<std::string> m_Scenes;
    // TARN globals that are neither nil nor false.
    std::set<std::string> m_ScriptFlags;
    bool m_FlgPortRoundOver = false;
    std::array<bool, 2> m_Dead{};
    std::array<bool, 2> m_HealthFull{};
    std::array<bool, 2> m_HealthBelowZero{};
    std::array<std::uint32_t, 2> m_LastDamagedCommandRank{};
    std::array<bool, 2> m_Local{};

private:
    static std::string Text(int value) { return std::to_string(value); }
    // The pointer must not be null, since a std::string is built from it.
    static std::string Text(const char* value) { return value; }

    template <class... Args>
    void Record(const char* operation, Args... args)
    {
        std::string line = operation;
        ((line += ' ', line += Text(args)), ...);
        m_Calls.push_back(std::move(line));
    }

    std::vector<std::string> m_Calls;
    // Must stay the last member. Members are built in order of declaration and destroyed in
    // reverse, so the fake becomes current once its fields exist and stops being so before they
    // are destroyed.
    application::ScopedBattleProfileEnvironment m_Install{*this};
};

} // namespace tarn_test
