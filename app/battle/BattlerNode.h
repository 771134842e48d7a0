#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjList.h"
#include "app/io/PCSImageDrawer.h"
#include "app/scene/SceneDraw.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/script/ScriptFatalGuard.h"
#include "app/sound/WwiseBank.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/TextureBase.h"
#include "halde/platform/VertexBufferBase.h"

namespace application {

class BattleEnvironment;
class CommonEffectGenerator;
class LuaStack;
class PlayerController;

// The scene node of the battle: it loads both fighters' banks and sound
// banks and the shared hit-effect bank, makes each fighter's body, and once
// per frame advances everything that belongs to the fighters in a fixed
// order: both sides' objects, their moves, the collision pass, the port's
// post-collision step, the cap on generated objects, then the draws, the
// shadow pass and the shared hit effects. A drawn frame does all of it in
// SubmitDraws, so one frame's simulation and its draws come from one call; a
// catch-up pass (Update) runs the same simulation without any draw. The side
// that did not land the last attack goes first in every step, so the last
// attacker is updated, moved and drawn last (on top at equal priority).
// It also answers the training restart event of the UI and the look-ups a
// battle snapshot needs to relink restored objects.
//
// Determinism: the order above is the only order; nothing reads a clock.
// Game thread only.
class BattlerNode final : public GFX_dispatcherHook, public SceneNode {
public:
    class ShadowDraw;

    static constexpr const char* kTypeName = "BattlerNode";
    static constexpr int kSideCount = 2;
    // Objects of the shared upper-scope bank a side keeps; later ones go.
    static constexpr int kMaxUpScopeObjects = 12;
    // The UI event that restarts a training round.
    static constexpr const char* kTrainingRestartEvent = "TrainingModeReStart";
    static constexpr const char* kCommonVoiceBankName = "common_voice";
    // Custom colour sets are colour variations 10 to 14; 15 and up and
    // negative ones have no palette.
    static constexpr int kFirstCustomColor = 10;
    static constexpr int kColorLimit = 15;

    // One side's contents.
    struct Player {
        // Every object of the side: the body first, then what it makes.
        halde::HdRefCountablePtr<AnimObjList> anim_list;
        halde::HdRefCountablePtr<AnimObjBank> anim_bank;
        halde::HdRefCountablePtr<PCSFileData::ImageDrawer> image_drawer;
        halde::HdRefCountablePtr<WwiseBank> se_bank;
        halde::HdRefCountablePtr<WwiseBank> voice_bank;

        Player();
        ~Player();
        Player(const Player&) = delete;
        Player& operator=(const Player&) = delete;
    };

    // The node the factory made last, while it lives; snapshots reach the
    // battle through it.
    static BattlerNode* GetCurrent() noexcept;

    // The factory of SceneConfig.BattlerNode{} (no parameters are read).
    static std::unique_ptr<SceneNode> Construct(LuaStack& stack);
    static void RegisterNodeType();

    // A character id as file and bank names write it: two lowercase hex
    // digits, zero-filled (31 -> "1f", 5 -> "05").
    static std::string FormatCharacterDigits(int character);

    // The factory's work: the port is built, every side without a character
    // gets character 0, the battle takes its seed (TakeBattleSeed) and seeds
    // its identity source and MainRandom with it, and the node becomes the
    // current one.
    BattlerNode();
    ~BattlerNode() override;

    void Load(FilePollableSet& loads) override;
    // Makes the shadow pass and both bodies, and joins the UI receivers.
    // Set-up, both frame entries and the training restart run the fighters'
    // bank scripts: a script error in any of them stops the program in
    // order (exit code 1), and the node runs no script after it.
    void Setup(halde::HdDevice* device) override;
    // Until the drawers of both fighters and of the effect bank have filled
    // their textures.
    bool IsLoading() override;
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;

    // Rebuilds both bodies for a new training round.
    void RestartTrainingMode();
    // A round's start: the collision AgingTimer counts from 0 again and every
    // object of both sides forgets its attack stamps, so that the round's
    // hits do not depend on how many frames the rounds before it lasted.
    void RestartAttackAging();

    // The seed both peers of an online match agreed on: while one is set,
    // every battle starts from it instead of drawing its own, so that the
    // peers' battles (and their objects' identities) agree from the first
    // frame. Whoever knows the agreed seed sets it (from any thread);
    // nullopt goes back to drawing.
    static void SetAgreedBattleSeed(std::optional<std::uint32_t> seed) noexcept;
    static std::optional<std::uint32_t> GetAgreedBattleSeed() noexcept;

    // The first object of side 0's list, then of side 1's, with that identity.
    AnimObj* FindObjectByUuid(const std::array<std::uint8_t, 16>& uuid) const;
    // The first object whose own bank has the name (isEffectBank false), or
    // whose effect bank has it (true); side 0 first, the own bank tested
    // before the effect bank of each object.
    AnimObj* FindObjectByName(const std::string& bankName, bool& isEffectBank) const;

    // The battle's source of object identities. The node installs it only
    // around its own steps (set-up, drawn frame, catch-up pass, training
    // restart, snapshot load), so objects of stages, menus and figure nodes
    // keep drawing from the program-wide source; the battle snapshot
    // archives its generator.
    AnimObjIdentity& GetIdentity() noexcept { return m_Identity; }

    Player& GetPlayer(int side) noexcept { return m_Player[static_cast<std::size_t>(side & 1)]; }
    CommonEffectGenerator* GetCommonEffectGenerator() const noexcept { return m_CommonEffectGenerator.get(); }
    ShadowDraw* GetShadowDraw() const noexcept { return m_ShadowDraw.Get(); }

protected:
    void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) override;

private:
    explicit BattlerNode(std::uint32_t seed);
    // The training pause, or an online frame in which the synchroniser waits.
    static bool IsFramePaused();
    // The entries' work, run under the script guard.
    void SetupFighters(halde::HdDevice* device);
    void RunDrawnFrame(DrawOrderTable& table);
    void RunCatchUpFrame();
    void RemakeFighters();
    // Update, move, collide, the port's step, the cap and the pre-move.
    void RunFighterPass();
    void CapUpScopeObjects(AnimObjList& list);
    // A new body for the side in a new list; with fromRecords the palette may
    // come from the replay record or the peer.
    void MakeMainObject(int side, bool fromRecords);
    halde::platform::TexturePtr ChoosePalette(PlayerController& player, bool fromRecords);
    // The seed the battle starts from: the agreed seed while one is set,
    // else one draw of MainRandom.
    static std::uint32_t TakeBattleSeed();
    // f: the side that did not land the last attack.
    static int GetFirstSide();
    BattleEnvironment& GetEnvironment() const;

    AnimObjIdentity m_Identity;
    halde::HdRefCountablePtr<ShadowDraw> m_ShadowDraw;
    std::array<Player, kSideCount> m_Player;
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_CommonFxDrawer;
    std::unique_ptr<CommonEffectGenerator> m_CommonEffectGenerator;
    halde::HdRefCountablePtr<WwiseBank> m_CommonVoiceBank;
    ScriptFatalGuard m_ScriptGuard;
};

// The fighters' shadow pass: composites the two shadow render targets over
// the frame, once per shadow drop of the stage, displaced and tinted.
class BattlerNode::ShadowDraw final : public SceneDraw {
public:
    static constexpr const char* kDrawMethodName = "fighter_shadow_composite";
    static constexpr const char* kShadowTarget0 = "battle_fshadow0";
    static constexpr const char* kShadowTarget1 = "battle_fshadow1";
    static constexpr const char* kCameraMatrixName = "battle_projection_bg";
    // {x, y, u, v}
    static constexpr int kVertexStride = 16;
    static constexpr int kVertexCount = 4;
    // The quad reaches this far out in clip space: a little beyond the screen.
    static constexpr float kQuadHalfSize = 1.125f;
    // Direct3D 9's half-pixel shift of the 1280-pixel frame in clip space.
    static constexpr float kHalfPixelShift = -1.0f / 1280.0f;
    static constexpr std::uint32_t kTextureOptions = 0x22211;

    // The quad's four vertices, {x, y, u, v} each, as a strip.
    static std::array<float, 16> MakeQuad(bool halfPixelOffset);

    // With the scene configuration's shadow settings of the current stage.
    explicit ShadowDraw(halde::HdDevice* device);
    ShadowDraw(halde::HdDevice* device, ShadowParams params);
    void Execute(halde::HdDevice& device) override;

    const ShadowParams& GetParams() const noexcept { return m_Params; }

private:
    halde::platform::TexturePtr m_ShadowTexture0;
    halde::platform::TexturePtr m_ShadowTexture1;
    SceneShaderMatrixPtr m_CameraMatrix;
    halde::platform::VertexBufferPtr m_VertexBuffer;
    ShadowParams m_Params;
};

} // namespace application
