/*
 * Lets battle code run in a test against preset answers and leaves a readable trace of what it
 * did. A test fills the public fields, runs the code and compares TakeCalls() with the lines it
 * expects. Acting calls go through Record, which turns their arguments into text, while the plain
 * getters read the fields and leave no line. Recording a change does not apply it: after AddScore,
 * GetScore still answers the preset score. ClearBossDrawn differs in that it also clears its flag.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/battle/common/BattleEnvironment.h"

namespace tarn_test {

// A scripted battle environment: queries answer what the test set, and every
// operation that acts is recorded as one line ("ResetCamera 1.5 0", ...), in
// call order.
class FakeBattleEnvironment final : public application::BattleEnvironment {
public:
    // Leaves an empty list behind, so the next call returns just what was recorded in between. A
    // test can drop its set-up calls this way before the step it checks.
    std::vector<std::string> TakeCalls() { return std::exchange(m_Calls, {}); }

    void ResetCamera(float x, float y) override { Record("ResetCamera", x, y); }
    void UpdateCamera(bool paused) override { Record("UpdateCamera", paused ? 1 : 0); }
    float GetCameraFocusX() override { return m_CameraFocusX; }
    bool IsCameraZooming() override { return m_FlgCameraZooming; }
    bool IsOutOfCameraView(float x, float y, float margin) override
    {
        // A point on the edge counts as in view, and a positive margin widens the view. With the
        // default bounds and y in view, x = 430 is out at margin 0 (430 > 426) but in at margin 10
        // (430 < 436).
        return x < m_ViewLeft - margin || x > m_ViewRight + margin || y < m_ViewBottom - margin ||
               y > m_ViewTop + margin;
    }

    void BuildBattleProfile() override { Record("BuildBattleProfile"); }
    // The mask keeps the index inside the two entries: side 2 reads entry 0, side -1 reads entry
    // 1. Recorded lines keep the side as passed.
    int GetGameState(int side) override { return m_GameStates[static_cast<std::size_t>(side & 1)]; }
    int GetRound() override { return m_Round; }
    std::int32_t GetRoundBeginFrame() override { return m_RoundBeginFrame; }
    std::int32_t GetRoundEndFrame() override { return m_RoundEndFrame; }
    void AddScore(int side, ScoreKind kind, std::int32_t value) override
    {
        Record("AddScore", side, static_cast<int>(kind), value);
    }
    void SetScore(int side, ScoreKind kind, std::int32_t value) override
    {
        Record("SetScore", side, static_cast<int>(kind), value);
    }
    std::int32_t GetScore(int side, ScoreKind kind) override
    {
        // The side is masked but the kind is not: its value must lie in 0 to 3, the size of the
        // inner array.
        return m_Scores[static_cast<std::size_t>(side & 1)][static_cast<std::size_t>(kind)];
    }
    std::int32_t GetRoundTime() override { return m_RoundTime; }
    void AddOnlineAvatarPoint(int side, std::int64_t points) override
    {
        // Picks the long long overload of Text; where std::int64_t is long, the call would
        // otherwise be ambiguous.
        Record("AddOnlineAvatarPoint", side, static_cast<long long>(points));
    }
    void IncrementOnlineAvatarActionCount(int side, int index) override
    {
        Record("IncrementOnlineAvatarActionCount", side, index);
    }
    void CountSkillStatistic(SkillStatistic which) override { Record("CountSkillStatistic", static_cast<int>(which)); }

    int GetPlayerUserId(int side) override { return m_PlayerUserIds[static_cast<std::size_t>(side & 1)]; }

    void RebuildTeam(int side, int character, int colour) override { Record("RebuildTeam", side, character, colour); }
    int GetTeamMembersLeft(int side) override { return m_TeamMembersLeft[static_cast<std::size_t>(side & 1)]; }

    bool IsTrainingSceneRunning() override { return m_FlgTrainingScene; }

    void UpdateFighter(int side) override { Record("UpdateFighter", side); }
    void StepFighterOperation(int side, bool watchGame, bool extraFrame) override
    {
        Record("StepFighterOperation", side, watchGame ? 1 : 0, extraFrame ? 1 : 0);
    }
    void PostUpdateFighter(int side) override { Record("PostUpdateFighter", side); }

    void ClearBossDrawn() override
    {
        m_FlgBossDrawn = false;
        Record("ClearBossDrawn");
    }
    bool IsBossDrawn() override { return m_FlgBossDrawn; }

    // The draw method the test set for every effect image; palettes are
    // recorded ("GetPaletteTexture 3 1 0", "BuildCustomizePalette 3 v0 .. v23")
    // and answered with the test's texture.
    application::DrawMethodPtr SelectEffectDrawMethod(application::AnimObj&, int, int, int) override
    {
        return m_EffectDrawMethod;
    }
    halde::platform::TexturePtr GetPaletteTexture(int character, int colour, bool alternative) override
    {
        Record("GetPaletteTexture", character, colour, alternative ? 1 : 0);
        return m_Palette;
    }
    halde::platform::TexturePtr BuildCustomizePalette(int character, const CustomColorValues& values) override
    {
        // Built by hand because Record takes separate arguments, while the colour values come as a
        // range.
        std::string line = "BuildCustomizePalette " + Text(character);
        for (std::int32_t value : values) line += ' ' + Text(static_cast<int>(value));
        m_Calls.push_back(std::move(line));
        return m_Palette;
    }

    void ResetBGColor() override { Record("ResetBGColor"); }
    void NotifyAudience(int event) override { Record("NotifyAudience", event); }

    float m_CameraFocusX = 0.0f;
    bool m_FlgCameraZooming = false;
    // The camera's view in battle units.
    float m_ViewLeft = -426.0f, m_ViewRight = 426.0f, m_ViewBottom = -240.0f, m_ViewTop = 480.0f;
    std::array<int, 2> m_GameStates{1, 1};
    int m_Round = 1;
    std::int32_t m_RoundBeginFrame = -1;
    std::int32_t m_RoundEndFrame = -1;
    // Per side: battle, total, stage and best combo score (ScoreKind order).
    std::array<std::array<std::int32_t, 4>, 2> m_Scores{};
    std::int32_t m_RoundTime = 0;
    std::array<int, 2> m_TeamMembersLeft{1, 1};
    std::array<int, 2> m_PlayerUserIds{-1, -1};
    bool m_FlgTrainingScene = false;
    bool m_FlgBossDrawn = false;
    application::DrawMethodPtr m_EffectDrawMethod;
    halde::platform::TexturePtr m_Palette;

private:
    static std::string Text(int value) { return std::to_string(value); }
    static std::string Text(long long value) { return std::to_string(value); }
    static std::string Text(float value)
    {
        // std::to_string writes six decimals, so 1.5 starts as 1.500000, and 0.0000001 ends up as
        // 0.
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        // The trimming of zeros stops at the point, so 10.000000 is "10." by now and becomes "10",
        // not "1".
        if (text.back() == '.') text.pop_back();
        return text;
    }

    // Joins the name and the arguments with single spaces. The comma fold runs left to right, so
    // RebuildTeam with 0, 3, 1 gives "RebuildTeam 0 3 1"; with no arguments the bare name remains.
    // A new argument type needs a matching Text overload.
    template <class... Args>
    void Record(const char* operation, Args... args)
    {
        std::string line = operation;
        ((line += ' ', line += Text(args)), ...);
        m_Calls.push_back(std::move(line));
    }

    std::vector<std::string> m_Calls;
};

} // namespace tarn_test
