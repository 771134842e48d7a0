#include "app/stage/BgRootNode.h"

#include <cctype>

#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/io/FileData.h"
#include "app/io/FilePollableSet.h"
#include "app/io/PCSTexResource.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/script/LuaMathRandom.h"
#include "app/script/LuaState.h"
#include "app/sound/WwiseIntegrator.h"
#include "app/stage/BgRootNodeResourceContainer.h"
#include "app/stage/BgStageConfig.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr const char* kStageIdPrefix = "bg";
constexpr std::size_t kStageIdLength = 4;
constexpr const char* kFighterBankPrefix = "fighter/";
constexpr const char* kBattleBGFunction = "BattleBG";

halde::HdRefCountablePtr<PCSFileData::ImageDrawer> MakeDrawer(const AnimObjBank* bank)
{
    PCSFileData* sprites = bank ? bank->GetSpriteData() : nullptr;
    return sprites ? sprites->GetImageDrawer(0) : halde::HdRefCountablePtr<PCSFileData::ImageDrawer>();
}

bool IsDrawerFilled(const PCSFileData::ImageDrawer* drawer)
{
    return drawer && drawer->GetTexResource().GetFillState() == pcsdata_detail::PCSTexResource::kFilled;
}

// The scene waits for a sound bank only while a sound engine runs: without
// one every bank is refused at once, and a load that has failed when it is
// added would keep the battle from ever starting.
void AddSoundLoad(FilePollableSet& loads, const halde::HdRefCountablePtr<WwiseBank>& bank)
{
    if (bank && WwiseIntegrator::GetInstance().IsInitialised()) loads.Add(FileContentsRef(bank->GetLoadState()));
}

int StageMathRandom(LuaStack& stack) { return LuaStageMathRandom(stack.GetState()); }

// The stage scripts may not reseed the generator that every peer shares.
int StageMathRandomSeed(LuaStack&) { return 0; }

// SceneConfig.BattleBG() as a string, read without SceneConfig's guard
// against missing fields; the default id when there is no such function or
// its result is neither string nor number. Errors raised by the function
// itself propagate to the scene's constructor call.
std::string ReadStageId(lua_State* state)
{
    std::string id = BgRootNode::kDefaultStageId;
    const int top = lua_gettop(state);
    lua_getglobal(state, SceneManager::kLibraryName);
    if (lua_istable(state, -1)) {
        lua_pushstring(state, kBattleBGFunction);
        lua_rawget(state, -2);
        if (lua_isfunction(state, -1)) {
            lua_call(state, 0, 1);
            if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
                id = lua_tostring(state, -1);
                lua_settop(state, top);
                return id;
            }
        }
    }
    lua_settop(state, top);
    halde::DebugLogPrintf("> BgRootNode: CreateFromLua: no stage id from SceneConfig.BattleBG, using %s\n", id.c_str());
    return id;
}

} // namespace

std::unique_ptr<SceneNode> BgRootNode::CreateFromLua(LuaStack& stack)
{
    return std::make_unique<BgRootNode>(ReadStageId(stack.GetState()));
}

void BgRootNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &BgRootNode::CreateFromLua); }

bool BgRootNode::IsValidStageId(std::string_view id) noexcept
{
    return id.size() == kStageIdLength && id.starts_with(kStageIdPrefix) &&
           std::isxdigit(static_cast<unsigned char>(id[2])) && std::isxdigit(static_cast<unsigned char>(id[3]));
}

bool BgRootNode::IsBossStageId(std::string_view id) noexcept
{
    return id == "bg0d" || id == "bg0D" || id == "bg0e" || id == "bg0E";
}

BgRootNode::BgRootNode(std::string stageId)
    : SceneNode(kTypeName), m_StageId(std::move(stageId)),
      m_AudienceSelector(halde::MakeRefCounted<AudienceDrawMethodSelector>(m_StageId))
{
    if (!IsValidStageId(m_StageId)) {
        halde::DebugLogPrintf("> BgRootNode: refused stage id \"%s\": the stage stays empty\n", m_StageId.c_str());
        return;
    }
    m_ResourceContainer = std::make_unique<ResourceContainer>(*this, kStageFolder + m_StageId);
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    m_SoundObject = sound.CreateGameObject();
    m_StageSoundBank = sound.LoadBank(m_StageId);
    m_CommonSoundBank = sound.LoadBank(kCommonSoundBankName);
    if (IsBossStageId(m_StageId)) {
        m_FlgBossStage = true;
        ++s_BossStageCount;
    }
}

BgRootNode::~BgRootNode()
{
    if (m_FlgBossStage) --s_BossStageCount;
    if (m_FlgCountedForeground) --s_NeedBattleFgStageCount;
    if (m_FlgCountedCapture) --s_NeedBattleCaptureStageCount;
    m_SoundObject.reset();
    m_StageSoundBank.Reset();
    m_CommonSoundBank.Reset();
    m_CachedFighterDrawer.Reset();
    m_EffectDrawer.Reset();
    m_ObjectDrawer.Reset();
    m_CachedFighterBank.Reset();
    m_CommonEffectBank.Reset();
    m_StageObjectBank.Reset();
    m_StageSprites.Reset();
    m_ResourceContainer.reset();
    // The listener base leaves the audience list; the scene node base then
    // deletes the stage's tree.
}

void BgRootNode::Load(FilePollableSet& loads)
{
    AddSoundLoad(loads, m_StageSoundBank);
    AddSoundLoad(loads, m_CommonSoundBank);
    if (!m_ResourceContainer) return;
    m_ResourceContainer->AddPendingLoads(loads);
    loads.Add(m_ResourceContainer->MakeStageBuiltRef());
}

void BgRootNode::Setup(halde::HdDevice*)
{
    m_ObjectDrawer = MakeDrawer(m_StageObjectBank.Get());
    m_EffectDrawer = MakeDrawer(m_CommonEffectBank.Get());
    JoinListeners();
}

bool BgRootNode::IsLoading()
{
    if (!IsValidStageId(m_StageId)) return false;
    return !IsDrawerFilled(m_ObjectDrawer.Get()) || !IsDrawerFilled(m_EffectDrawer.Get());
}

void BgRootNode::SubmitDraws(DrawOrderTable&) {}

void BgRootNode::Update() {}

void BgRootNode::OnAudienceEvent(std::int32_t kind)
{
    int side = 0;
    if (kind == BattleAudienceDispatcher::kHoldPlayer1) {
        side = 0;
    } else if (kind == BattleAudienceDispatcher::kHoldPlayer2) {
        side = 1;
    } else {
        return;
    }
    const int character = PlayerPort::GetInstance().GetPlayer(side).GetCharacterId();
    // A side without a fighter has no bank to hold.
    if (character < 0) return;
    // Fighter banks are named with two lowercase hexadecimal digits.
    m_CachedFighterBank = AnimObjBank::Get(kFighterBankPrefix + BattlerNode::FormatCharacterDigits(character), false);
    m_CachedFighterDrawer = MakeDrawer(m_CachedFighterBank.Get());
}

void BgRootNode::ApplyConfig(const FileData& config, halde::HdRefCountablePtr<PCSFileData> sprites,
                             halde::HdRefCountablePtr<AnimObjBank> objectBank,
                             halde::HdRefCountablePtr<AnimObjBank> effectBank)
{
    m_CommonEffectBank = std::move(effectBank);
    m_StageSprites = std::move(sprites);
    m_StageObjectBank = std::move(objectBank);
    // The objects the script makes run their first behaviour on the object
    // bank's state, outside any protected call: an error there is fatal.
    m_ScriptGuard.Run([&] { RunConfig(config); });

    if (m_FlgNeedsForeground && !m_FlgCountedForeground) {
        m_FlgCountedForeground = true;
        ++s_NeedBattleFgStageCount;
    }
    if (m_FlgUsesCaptureScreen && !m_FlgCountedCapture) {
        m_FlgCountedCapture = true;
        ++s_NeedBattleCaptureStageCount;
    }
    m_ResourceContainer.reset();
}

void BgRootNode::RunConfig(const FileData& config)
{
    halde::HdRefCountablePtr<LuaState> state = LuaState::Create();
    BgStageConfig::Install(*state, *this);
    // A script error is reported by the state; the nodes attached before it
    // stay.
    const std::string_view text = config.GetText();
    // Messages name the file: "bg/<stage>_conf.lua:3: ...".
    std::string chunkName = "@";
    chunkName.append(kStageFolder).append(m_StageId).append(kConfigFileSuffix);
    state->DoBuffer(text.data(), text.size(), chunkName.c_str());
    // Closing the state deletes every node the script made and no parent
    // adopted.
    state.Reset();
}

void BgRootNode::InstallStageRandom(AnimObjBank& bank)
{
    static constexpr LuaFunctionEntry kStageRandom[] = {
        {"random", &StageMathRandom},
        {"randomseed", &StageMathRandomSeed},
        {nullptr, nullptr},
    };
    LuaState& state = bank.GetLuaState();
    lua_getglobal(state.GetState(), "math");
    if (lua_istable(state.GetState(), -1)) state.Register(nullptr, kStageRandom);
    lua_pop(state.GetState(), 1);
}

} // namespace application
