#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/online/rollback/RollbackGame.h"

namespace application {

// The program's rollback game: the running battle, character-select or
// order-select scene, saved and loaded through the snapshot manager and
// simulated again through the frame loop's catch-up pass.
//
// The battle stops rolling back once the session's frame count has reached
// the round's end frame that the battle profile records: from there on
// nothing is saved, loaded or simulated again (the result screens run on
// their own). A select scene is loaded only while it runs and only from a
// block. A battle frame's hash is the crc32 of its hash-save (drawn-frame
// members as zero, as the sync test hashes), and 0 (never compared) while a
// fighter's knock-out waits for its confirmed frame; a select frame's is its
// block's crc32.
class SceneRollbackGame final : public RollbackGame {
public:
    static constexpr const char* kBattleScene = "battle_scene";
    static constexpr const char* kCharacterSelectScene = "character_select_scene";
    static constexpr const char* kOrderSelectScene = "order_select_scene";

    // `stepCatchUp` runs one catch-up pass of the frame loop; by default the
    // program's Renderer::StepCatchUp. The synchronised input node is
    // stepped inside that pass (the input root's catch-up hook), so the pass
    // simulates with the words the session has published for the frame.
    explicit SceneRollbackGame(std::function<void()> stepCatchUp = {});

    // The first of "battle_scene", "character_select_scene" and
    // "order_select_scene" that runs, or empty; kept until the next call.
    std::string ChooseName() override;
    bool SaveFrame(std::int32_t frameCount, SavedFrame& saved) override;
    bool LoadFrame(std::int32_t frameCount, const std::uint8_t* block, std::int32_t length) override;
    void FreeFrame(std::uint8_t* block) override;
    void AdvanceFrame(std::int32_t frameCount) override;

    const std::string& GetSceneName() const noexcept { return m_SceneName; }

private:
    bool IsBattle() const noexcept { return m_SceneName == kBattleScene; }
    bool IsSynchronisedScene() const noexcept;
    // Whether the battle's round has ended at this frame count.
    static bool IsPastRoundEnd(std::int32_t frameCount);
    // Whether a fighter's health is below 0, its knock-out not yet the
    // round's end.
    static bool IsKnockOutPending();

    std::function<void()> m_StepCatchUp;
    std::string m_SceneName;
};

} // namespace application
