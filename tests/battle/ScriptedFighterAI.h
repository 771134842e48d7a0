/*
 * Stands in for what a fighter consults for its input: an environment that reports modes and
 * options, and a computer player that hands out input words. A test writes the public fields
 * directly and the overrides read them back, so a change shows on the next call. PopInput advances
 * to a word, and GetInput repeats that word until the next PopInput.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/battle/fighter/AI.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "halde/HdRefCountablePtr.h"

namespace application::battle_test {

// What the AI module answers a fighter, as the test sets it; installed while
// it lives.
class ScriptedAIEnvironment final : public FighterAIEnvironment {
public:
    ScriptedAIEnvironment() { Install(this); }
    // Passes null without looking at what is installed, so the lifetimes of two such objects
    // should not overlap.
    ~ScriptedAIEnvironment() override { Install(nullptr); }
    ScriptedAIEnvironment(const ScriptedAIEnvironment&) = delete;
    ScriptedAIEnvironment& operator=(const ScriptedAIEnvironment&) = delete;

    std::string GetTrainingModeOption(const char* option) override
    {
        auto found = m_Options.find(option);
        return found == m_Options.end() ? std::string() : found->second;
    }
    int GetKeyRecordMode() override { return m_KeyRecordMode; }
    bool IsSelectAction() override { return m_FlgSelectAction; }
    bool IsTrialDemo() override { return m_FlgTrialDemo; }
    bool IsTutorialMode() override { return m_FlgTutorial; }
    bool IsTrialSceneRunning() override { return m_FlgTrialScene; }
    halde::HdRefCountablePtr<AI> CreateScriptAI(int) override { return nullptr; }

    std::map<std::string, std::string> m_Options;
    int m_KeyRecordMode = 0;
    bool m_FlgSelectAction = false;
    bool m_FlgTrialDemo = false;
    bool m_FlgTutorial = false;
    bool m_FlgTrialScene = false;
};

// A computer player with a fixed list of words; 0 once they run out.
class QueuedWordsAI final : public AI {
public:
    explicit QueuedWordsAI(std::vector<std::uint32_t> words = {}) : m_Words(std::move(words)) {}
    void PopInput() override
    {
        ++m_Pops;
        // With words {5, 7}, three pops give 5, 7 and 0; m_Next stops at 2 while m_Pops goes on to
        // 3.
        m_Current = m_Next < m_Words.size() ? m_Words[m_Next++] : 0;
    }
    std::uint32_t GetInput() const override { return m_Current; }

    std::vector<std::uint32_t> m_Words;
    std::size_t m_Next = 0;
    std::uint32_t m_Current = 0;
    int m_Pops = 0;
};

} // namespace application::battle_test
