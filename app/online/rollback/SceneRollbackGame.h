#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/online/rollback/RollbackGame.h"

namespace application {

// The program's rollback game: the running battle, character-select or
// order-select scene, saved and loaded through the snapshot manager and
// simulated again through the frame loop's catch-up pass.
//
// Every battle frame is saved, re-simulated and hashed alike, the knock-outs
// and round changes included: the frames in which the match script writes
// into the battle (BattleSyncBarrier) are simulated only with their inputs
// confirmed, so a rollback never reaches back across one. A select scene is
// loaded only while it runs and only from a block. A battle frame's hash is
// the crc32 of its hash-save (drawn-frame members as zero, as the sync test
// hashes); a select frame's is its block's crc32.
//
// Each battle frame's hash-save is kept (the latest of the last 128 frames,
// as many as the session's hash ring holds) until the session has compared
// its hash: a frame found different is loaded from it, written as an XML
// archive into the user folder ("desync/frameF_sideS.xml") and hashed by
// part, and the running state put back.
class SceneRollbackGame final : public RollbackGame {
public:
    // As many frames as the session's state-hash ring.
    static constexpr std::int32_t kKeptFrames = 128;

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
    bool NeedsConfirmedInputs(std::int32_t frameCount) override;
    bool ReportFrame(std::int32_t frameCount, std::int32_t side, FrameReport& report) override;
    void ReleaseReportFrames(std::int32_t frameCount) override;

    // The user-folder name of the archive of `frameCount` on `side`.
    static std::string ArchiveNameOf(std::int32_t frameCount, std::int32_t side);

    const std::string& GetSceneName() const noexcept { return m_SceneName; }

private:
    bool IsBattle() const noexcept { return m_SceneName == kBattleScene; }
    bool IsSynchronisedScene() const noexcept;
    // The hash of the battle's state just saved, its hash-save kept for
    // `frameCount` (a re-simulated save replaces the frame's earlier one).
    std::uint32_t HashAndKeepBattle(std::int32_t frameCount);
    // The kept hash-save's state as an XML archive; the running state is
    // put back. Empty when it cannot be loaded or written.
    std::string WriteKeptArchive(const std::uint8_t* block, std::int32_t length, FrameReport& report);

    struct FreeBlock {
        void operator()(std::uint8_t* block) const noexcept { std::free(block); }
    };
    struct KeptFrame {
        std::int32_t m_Frame = -1;
        std::unique_ptr<std::uint8_t, FreeBlock> m_Block;
        std::int32_t m_Length = 0;
    };
    KeptFrame& SlotOf(std::int32_t frameCount) noexcept
    {
        return m_Kept[static_cast<std::size_t>(frameCount % kKeptFrames)];
    }

    std::function<void()> m_StepCatchUp;
    std::string m_SceneName;
    std::array<KeptFrame, kKeptFrames> m_Kept;
};

} // namespace application
