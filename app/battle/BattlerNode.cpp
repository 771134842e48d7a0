#include "app/battle/BattlerNode.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/AgingTimer.h"
#include "app/collision/CollisionEngine.h"
#include "app/io/FilePollableSet.h"
#include "app/io/PCSTexResource.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/script/GameRandom.h"
#include "app/sound/WwiseIntegrator.h"

namespace application {

namespace {

BattlerNode* g_CurrentBattlerNode = nullptr;
// The agreed seed, or kNoAgreedSeed: the online session's handlers may set
// or clear it on the network thread while a battle is built.
constexpr std::int64_t kNoAgreedSeed = -1;
std::atomic<std::int64_t> g_AgreedBattleSeed{kNoAgreedSeed};

// Deletes, in list order, every object of the shared upper-scope bank after
// the first kMaxUpScopeObjects of them.
class UpScopeObjectCap final : public AnimObjList::Traverser {
public:
    void Visit(AnimObj& obj) override
    {
        if (!obj.m_FlgUpScopeBankCreated) return;
        if (++m_Count > BattlerNode::kMaxUpScopeObjects) delete &obj;
    }

private:
    int m_Count = 0;
};

void UpdateList(AnimObjList& list) { list.UpdateAll(); }

void MoveList(AnimObjList& list)
{
    for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) obj->UpdateMove();
}

// The collision reactor behind a fighter's object: the body's hook is one,
// the objects the body makes answer through their hook's controller; other
// hooks have none.
CollisionReactor* FindFighterReactor(AnimObjHook* hook)
{
    if (auto* body = dynamic_cast<PlayerController::AvatarHook*>(hook)) return body;
    if (auto* made = dynamic_cast<PlayerController::MissileHook*>(hook)) return &made->GetController();
    return nullptr;
}

// A drawer's textures are filled (or there is nothing to fill).
bool IsDrawerFilled(const PCSFileData::ImageDrawer* drawer)
{
    return !drawer || drawer->GetTexResource().GetFillState() == pcsdata_detail::PCSTexResource::kFilled;
}

halde::HdRefCountablePtr<PCSFileData::ImageDrawer> MakeDrawer(const AnimObjBank* bank)
{
    PCSFileData* sprites = bank ? bank->GetSpriteData() : nullptr;
    return sprites ? sprites->GetImageDrawer(0) : halde::HdRefCountablePtr<PCSFileData::ImageDrawer>();
}

// The scene waits for a sound bank only while a sound engine runs: without
// one (headless runs) every bank is refused at once, and a load that has
// failed when it is added would keep the battle from ever starting.
void AddLoad(FilePollableSet& loads, const halde::HdRefCountablePtr<WwiseBank>& bank)
{
    if (bank && WwiseIntegrator::GetInstance().IsInitialised()) loads.Add(FileContentsRef(bank->GetLoadState()));
}

} // namespace

BattlerNode::Player::Player() = default;
BattlerNode::Player::~Player() = default;

BattlerNode* BattlerNode::GetCurrent() noexcept { return g_CurrentBattlerNode; }

std::unique_ptr<SceneNode> BattlerNode::Construct(LuaStack&) { return std::make_unique<BattlerNode>(); }

void BattlerNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &BattlerNode::Construct); }

std::string BattlerNode::FormatCharacterDigits(int character)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(character));
    return digits;
}

void BattlerNode::SetAgreedBattleSeed(std::optional<std::uint32_t> seed) noexcept
{
    g_AgreedBattleSeed.store(seed ? static_cast<std::int64_t>(*seed) : kNoAgreedSeed, std::memory_order_release);
}

std::optional<std::uint32_t> BattlerNode::GetAgreedBattleSeed() noexcept
{
    const std::int64_t seed = g_AgreedBattleSeed.load(std::memory_order_acquire);
    if (seed == kNoAgreedSeed) return std::nullopt;
    return static_cast<std::uint32_t>(seed);
}

std::uint32_t BattlerNode::TakeBattleSeed()
{
    const std::optional<std::uint32_t> agreed = GetAgreedBattleSeed();
    return agreed ? *agreed : MainRandom.Draw();
}

// The seed is taken before anything of the battle draws: the scripts'
// random numbers and the identities of the battle's objects then follow
// from it alone, so that two runs (or two peers) with one seed agree.
BattlerNode::BattlerNode() : BattlerNode(TakeBattleSeed()) {}

BattlerNode::BattlerNode(std::uint32_t seed) : SceneNode(kTypeName), m_Identity(seed)
{
    MainRandom = GameRandom(seed);
    PlayerPort& port = PlayerPort::GetInstance();
    for (int side = 0; side < kSideCount; ++side) {
        PlayerController& player = port.GetPlayer(side);
        if (player.GetCharacterId() < 0) player.SetAvatar(0, -1, false);
    }
    for (Player& player : m_Player) player.anim_list = halde::MakeRefCounted<AnimObjList>();
    g_CurrentBattlerNode = this;
    PlayerPort::SetBattleObjectIdentity(&m_Identity);
}

BattlerNode::~BattlerNode()
{
    if (g_CurrentBattlerNode == this) {
        g_CurrentBattlerNode = nullptr;
        PlayerPort::SetBattleObjectIdentity(nullptr);
    }
    // The rest goes in member order, reversed: the voice bank, the effect
    // generator (whose weak proxy the collision engine then finds empty),
    // the effect drawer, both sides, the shadow pass; then the bases.
}

BattleEnvironment& BattlerNode::GetEnvironment() const { return PlayerPort::GetInstance().GetEnvironment(); }

void BattlerNode::Load(FilePollableSet& loads)
{
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    halde::HdRefCountablePtr<AnimObjBank> effectBank = AnimObjBank::Get(AnimObjBank::kCommonEffectBankName, true);
    m_CommonVoiceBank = sound.LoadBank(kCommonVoiceBankName);
    AddLoad(loads, m_CommonVoiceBank);
    loads.Add(effectBank->MakeLoadStateRef());
    m_CommonEffectGenerator = std::make_unique<CommonEffectGenerator>(
        std::move(effectBank), halde::MakeRefCounted<CommonEffectGenerator::CommonEffectHook>(GetEnvironment()),
        halde::MakeRefCounted<AnimObjList>());

    PlayerPort& port = PlayerPort::GetInstance();
    for (int side = 0; side < kSideCount; ++side) {
        Player& player = m_Player[static_cast<std::size_t>(side)];
        const std::string digits = FormatCharacterDigits(port.GetPlayer(side).GetCharacterId());
        player.se_bank = sound.LoadBank("f_" + digits + "_se");
        player.voice_bank = sound.LoadBank("f_" + digits + "_voice");
        AddLoad(loads, player.se_bank);
        AddLoad(loads, player.voice_bank);
        player.anim_bank = AnimObjBank::Get("fighter/" + digits, true);
        loads.Add(player.anim_bank->MakeLoadStateRef());
    }
}

void BattlerNode::Setup(halde::HdDevice* device)
{
    const AnimObjIdentity::ScopedInstall identity(m_Identity);
    m_ScriptGuard.Run([&] { SetupFighters(device); });
}

void BattlerNode::SetupFighters(halde::HdDevice* device)
{
    m_ShadowDraw = halde::MakeRefCounted<ShadowDraw>(device);
    if (m_CommonEffectGenerator) {
        CollisionEngine::GetInstance().SetHitEffectGenerator(m_CommonEffectGenerator->GetWeakProxy());
        m_CommonFxDrawer = MakeDrawer(m_CommonEffectGenerator->GetBank());
    }
    for (int side = 0; side < kSideCount; ++side) {
        Player& player = m_Player[static_cast<std::size_t>(side)];
        player.image_drawer = MakeDrawer(player.anim_bank.Get());
        MakeMainObject(side, true);
    }
    PlayerPort& port = PlayerPort::GetInstance();
    const halde::HdVector3 left = port.GetPositionOnNewFrame(0);
    const halde::HdVector3 right = port.GetPositionOnNewFrame(1);
    GetEnvironment().ResetCamera((left.GetX() + right.GetX()) * 0.5f, (left.GetY() + right.GetY()) * 0.5f);
    AnimObj::AllInstanceSlowTickCounter& slow = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    slow.m_RemainingFrames = 0;
    slow.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    // Attack ages count from the battle's first frame: the clock is saved
    // with the battle, and two peers (or a battle and its replay) that ran
    // different frames before it must still agree on it.
    collision::AgingTimer::GetInstance().Restart();
    Join();
}

bool BattlerNode::IsLoading()
{
    for (const Player& player : m_Player) {
        if (!IsDrawerFilled(player.image_drawer.Get())) return true;
    }
    return !IsDrawerFilled(m_CommonFxDrawer.Get());
}

void BattlerNode::MakeMainObject(int side, bool fromRecords)
{
    Player& player = m_Player[static_cast<std::size_t>(side)];
    PlayerController& controller = PlayerPort::GetInstance().GetPlayer(side);
    halde::HdRefCountablePtr<AnimObjList> list;
    if (player.anim_bank) {
        player.anim_bank->CreateObject(list, halde::HdRefCountablePtr<AnimObjHook>(controller.CreateAvatarHook().Get()),
                                       "", true);
    }
    player.anim_list = list ? list : halde::MakeRefCounted<AnimObjList>();
    AnimObj* body = player.anim_list->GetFirst();
    if (!body) return;
    if (m_CommonEffectGenerator && m_CommonEffectGenerator->GetBank()) {
        body->SetUpperScopeBank(halde::HdRefCountablePtr<AnimObjBank>(m_CommonEffectGenerator->GetBank()));
    }
    body->SetDrawParam(BattleCamera::GetInstance().GetFighterDrawProjection());
    body->SetPaletteTexture(ChoosePalette(controller, fromRecords));
    body->SetAction(PlayerController::kFirstBodyAction, false);
    body->m_FlgDebug = true;
}

int BattlerNode::GetFirstSide() { return 1 - (PlayerPort::GetInstance().m_LastAttackSide & 1); }

bool BattlerNode::IsFramePaused()
{
    if (GamePause::GetInstance().m_FlgTrainingPause) return true;
    const OnlineMatching& online = GetOnlineMatching();
    if (IsOnlineGameAwaitingSync(online)) return true;
    return IsInOnlineRoom(online) && online.IsGameSyncRunning() && online.IsSyncWaitFrame();
}

void BattlerNode::RunFighterPass()
{
    const int first = GetFirstSide();
    AnimObjList& f = *m_Player[static_cast<std::size_t>(first)].anim_list;
    AnimObjList& s = *m_Player[static_cast<std::size_t>(1 - first)].anim_list;
    UpdateList(f);
    UpdateList(s);
    MoveList(f);
    MoveList(s);
    CollisionEngine::GetInstance().JudgeAll();
    PlayerPort::GetInstance().PostCollisionStep();
    for (Player& player : m_Player) CapUpScopeObjects(*player.anim_list);
    f.PreMoveAll();
    s.PreMoveAll();
}

void BattlerNode::CapUpScopeObjects(AnimObjList& list)
{
    UpScopeObjectCap cap;
    list.Traverse(cap);
}

void BattlerNode::SubmitDraws(DrawOrderTable& table)
{
    const AnimObjIdentity::ScopedInstall identity(m_Identity);
    m_ScriptGuard.Run([&] { RunDrawnFrame(table); });
}

void BattlerNode::RunDrawnFrame(DrawOrderTable& table)
{
    if (m_ShadowDraw) table.Add(SceneDrawPtr(m_ShadowDraw.Get()), 0, false);
    const bool paused = IsFramePaused();
    if (!paused) RunFighterPass();
    // Paused or not, the fighters are drawn where they stand, the last
    // attacker last.
    const int first = GetFirstSide();
    for (const int side : {first, 1 - first}) {
        AnimObjList& list = *m_Player[static_cast<std::size_t>(side)].anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) obj->SubmitDraws(table);
    }
    if (m_CommonEffectGenerator) m_CommonEffectGenerator->UpdateSceneContents(table);
    if (!paused) AnimObjList::ShakeoutCollisionGroup(*m_Player[0].anim_list, *m_Player[1].anim_list);
    PlayerPort::GetInstance().DrawDebugInfo();
}

void BattlerNode::Update()
{
    const AnimObjIdentity::ScopedInstall identity(m_Identity);
    m_ScriptGuard.Run([&] { RunCatchUpFrame(); });
}

void BattlerNode::RunCatchUpFrame()
{
    const bool paused = IsFramePaused();
    if (!paused) RunFighterPass();
    if (m_CommonEffectGenerator) m_CommonEffectGenerator->AdvanceFrameSceneContents();
    if (!paused) AnimObjList::ShakeoutCollisionGroup(*m_Player[0].anim_list, *m_Player[1].anim_list);
}

void BattlerNode::OnEvent(const char* name, std::size_t length, const GFxValue*, std::uint32_t)
{
    const std::size_t restartLength = std::strlen(kTrainingRestartEvent);
    if (length != restartLength || std::memcmp(name, kTrainingRestartEvent, restartLength) != 0) return;
    // The base joins the receivers at construction already; before set-up
    // there are no bodies to rebuild.
    if (!m_ShadowDraw) return;
    RestartTrainingMode();
}

void BattlerNode::RestartTrainingMode()
{
    const AnimObjIdentity::ScopedInstall identity(m_Identity);
    m_ScriptGuard.Run([&] { RemakeFighters(); });
}

void BattlerNode::RemakeFighters()
{
    BattleEnvironment& environment = GetEnvironment();
    environment.ResetBGColor();
    PlayerPort& port = PlayerPort::GetInstance();
    for (int side = 0; side < kSideCount; ++side) {
        MakeMainObject(side, false);
        port.GetPlayer(side).InitializeRound();
    }
    environment.ResetCamera(0.0f, 0.0f);
    GamePause::GetInstance().SetWeakPauseFrameCount(0);
}

void BattlerNode::RestartAttackAging()
{
    collision::AgingTimer::GetInstance().Restart();
    for (const Player& player : m_Player) {
        if (!player.anim_list) continue;
        const AnimObjList& list = *player.anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            if (CollisionReactor* reactor = FindFighterReactor(obj->GetHook())) reactor->ForgetAttackStamps();
        }
    }
}

AnimObj* BattlerNode::FindObjectByUuid(const std::array<std::uint8_t, 16>& uuid) const
{
    for (const Player& player : m_Player) {
        const AnimObjList& list = *player.anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            if (obj->m_UUID == uuid) return obj;
        }
    }
    return nullptr;
}

AnimObj* BattlerNode::FindObjectByName(const std::string& bankName, bool& isEffectBank) const
{
    for (const Player& player : m_Player) {
        const AnimObjList& list = *player.anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            if (obj->GetBank() && obj->GetBank()->GetName() == bankName) {
                isEffectBank = false;
                return obj;
            }
            if (obj->GetUpperScopeBank() && obj->GetUpperScopeBank()->GetName() == bankName) {
                isEffectBank = true;
                return obj;
            }
        }
    }
    return nullptr;
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application
