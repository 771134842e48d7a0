#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/anim/AnimObjBank.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/io/FileContentsRef.h"
#include "app/io/PCSFileData.h"
#include "app/io/PCSImageDrawer.h"
#include "app/scene/SceneNode.h"
#include "app/script/ScriptFatalGuard.h"
#include "app/sound/WwiseBank.h"
#include "app/sound/WwiseGameObject.h"
#include "app/stage/AudienceDrawMethodSelector.h"
#include "app/ui/StageDrawNeeds.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;
class LuaStack;

// The battle background: one scene node of type "BgRootNode" in the battle
// scene. It loads the stage's files and sound banks, runs the stage's
// configuration script once everything is in (which hangs the stage's node
// tree under it), keeps what the tree shares, holds a fighter's bank on the
// audience events 6 and 7, counts the live stages for the render-target
// copies, and gives the stage's object scripts a random generator of their
// own. It draws nothing itself. Game thread only.
//
// A stage id is "bg" and two hexadecimal digits; its files are "bg/" + id +
// "_conf.lua", "_panel.pcs" and the bank "_object". Any other id (it is
// joined into file paths and a bank name, and may come from a replay or a
// peer) makes an empty root that loads nothing and is ready at once.
class BgRootNode final : public SceneNode, public BattleAudienceDispatcher::Listener {
public:
    class ResourceContainer;

    static constexpr const char* kTypeName = "BgRootNode";
    // The configuration script's file: the stage path and this suffix.
    static constexpr const char* kConfigFileSuffix = "_conf.lua";
    static constexpr const char* kCommonSoundBankName = "common_se";
    static constexpr const char* kDefaultStageId = "bg00";
    static constexpr const char* kStageFolder = "bg/";

    // The factory of SceneConfig.BgRootNode{}: the stage id is the result of
    // SceneConfig.BattleBG() as a string; a missing function or a result
    // that is neither string nor number gives kDefaultStageId (logged).
    static std::unique_ptr<SceneNode> CreateFromLua(LuaStack& stack);
    static void RegisterNodeType();

    // "bg" followed by two hexadecimal digits (either case).
    static bool IsValidStageId(std::string_view id) noexcept;
    // Exactly "bg0d", "bg0D", "bg0e" or "bg0E".
    static bool IsBossStageId(std::string_view id) noexcept;

    // Live stages whose configuration placed a foreground group, made a
    // capture-screen draw, or that are boss stages; the render-target copies
    // with the conditions "need_battle_fg", "need_battle_capture" and
    // "boss_stage" run while theirs is not 0.
    static std::int32_t GetNeedBattleFgStageCount() noexcept { return s_NeedBattleFgStageCount; }
    static std::int32_t GetNeedBattleCaptureStageCount() noexcept { return s_NeedBattleCaptureStageCount; }
    static std::int32_t GetBossStageCount() noexcept { return s_BossStageCount; }

    // Starts the stage's four loads and takes its two sound banks (a valid
    // id only).
    explicit BgRootNode(std::string stageId);
    ~BgRootNode() override;

    // Adds the sound banks' and the stage's pending loads, and the
    // stage-built state, to the scene's set.
    void Load(FilePollableSet& loads) override;
    // Takes the drawers of both banks' sprite containers and joins the
    // audience list.
    void Setup(halde::HdDevice* device) override;
    // Until both drawers exist and have filled their textures (never for a
    // refused stage id).
    bool IsLoading() override;
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;
    // 6 and 7 hold the bank of player 1's or player 2's current fighter.
    void OnAudienceEvent(std::int32_t kind) override;

    // Keeps the resources, installs the stage random generator and runs the
    // configuration script in a temporary state; then counts the flags the
    // script set and deletes the resource container. A fatal script error
    // while the script runs (in an object's first behaviour) stops the
    // program in order (exit code 1).
    void ApplyConfig(const FileData& config, halde::HdRefCountablePtr<PCSFileData> sprites,
                     halde::HdRefCountablePtr<AnimObjBank> objectBank,
                     halde::HdRefCountablePtr<AnimObjBank> effectBank);
    // math.random and math.randomseed of a stage object bank's state: the
    // stage generator, and a reseed that does nothing. Installed as soon as
    // the bank is made, before its script runs, so that no stage script, at
    // load or later, draws or reseeds the generator the gameplay shares.
    static void InstallStageRandom(AnimObjBank& bank);

    const std::string& GetStageId() const noexcept { return m_StageId; }
    PCSFileData* GetStageSprites() const noexcept { return m_StageSprites.Get(); }
    AnimObjBank* GetStageObjectBank() const noexcept { return m_StageObjectBank.Get(); }
    AnimObjBank* GetCommonEffectBank() const noexcept { return m_CommonEffectBank.Get(); }
    AnimObjBank* GetCachedFighterBank() const noexcept { return m_CachedFighterBank.Get(); }
    WwiseBank* GetStageSoundBank() const noexcept { return m_StageSoundBank.Get(); }
    WwiseBank* GetCommonSoundBank() const noexcept { return m_CommonSoundBank.Get(); }
    ResourceContainer* GetResourceContainer() const noexcept { return m_ResourceContainer.get(); }
    // The audience objects' draw methods for this stage id.
    AudienceDrawMethodSelector& GetAudienceSelector() const noexcept { return *m_AudienceSelector; }

    // Set by the configuration functions.
    bool m_FlgNeedsForeground = false;
    bool m_FlgUsesCaptureScreen = false;
    bool m_FlgPanelSeen = false;

    bool IsBossStage() const noexcept { return m_FlgBossStage; }

private:
    // The stage random generator and the configuration script in its own
    // state.
    void RunConfig(const FileData& config);

    // Kept where the render-target copies read them.
    static inline std::int32_t& s_NeedBattleFgStageCount = StageDrawNeeds::s_NeedBattleFgStageCount;
    static inline std::int32_t& s_NeedBattleCaptureStageCount = StageDrawNeeds::s_NeedBattleCaptureStageCount;
    static inline std::int32_t& s_BossStageCount = StageDrawNeeds::s_BossStageCount;

    std::string m_StageId;
    std::unique_ptr<ResourceContainer> m_ResourceContainer;
    halde::HdRefCountablePtr<AudienceDrawMethodSelector> m_AudienceSelector;
    halde::HdRefCountablePtr<PCSFileData> m_StageSprites;
    halde::HdRefCountablePtr<AnimObjBank> m_StageObjectBank;
    halde::HdRefCountablePtr<AnimObjBank> m_CommonEffectBank;
    halde::HdRefCountablePtr<AnimObjBank> m_CachedFighterBank;
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_ObjectDrawer;
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_EffectDrawer;
    halde::HdRefCountablePtr<PCSFileData::ImageDrawer> m_CachedFighterDrawer;
    halde::HdRefCountablePtr<WwiseBank> m_StageSoundBank;
    halde::HdRefCountablePtr<WwiseBank> m_CommonSoundBank;
    std::unique_ptr<WwiseGameObject> m_SoundObject;
    bool m_FlgBossStage = false;
    // The flags below were counted when the configuration ran.
    bool m_FlgCountedForeground = false;
    bool m_FlgCountedCapture = false;
    ScriptFatalGuard m_ScriptGuard;
};

} // namespace application
