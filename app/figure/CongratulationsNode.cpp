#include "app/figure/CongratulationsNode.h"

#include <algorithm>
#include <string>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/lua/BattleLuaArcadeRecords.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/figure/CongratulationsBrightnessDraw.h"
#include "app/figure/CongratulationsNodeHook.h"
#include "app/figure/CongratulationsShadowDraw.h"
#include "app/figure/FigureSupport.h"
#include "app/io/FilePollableSet.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/TableFieldReader.h"

namespace application {

namespace {

using congratulations_detail::Float4;

constexpr const char* kEventStart = "eventCongratulationsAvatarActionStart";
constexpr const char* kEventInActionEnd = "eventInActionEnd";
constexpr const char* kEventBossAppearStart = "eventBossAppearStart";
constexpr const char* kEventBossAppearEnd = "eventBossAppearEnd";
constexpr const char* kEventVictoryStart = "eventVictoryStart";
constexpr const char* kEventVictoryEnd = "eventVictoryEnd";
constexpr const char* kEventTypePrefix = "eventCongratulationsType";
constexpr const char* kEventColorize = "eventColorize";
constexpr const char* kEventSkip = "eventCongratulationsSceneSkip";

constexpr int kTeamSize = 3;
// Colour variations from 10 on are the owner's custom sets, five of them.
constexpr int kFirstCustomColour = 10;
constexpr int kCustomColourSets = 5;
// Characters that never walk in line 2: the two bosses and two variants.
constexpr int kLeftOutOfLine2[] = {25, 26, 30, 31};
// The character that stands a little off its slot, first in its list.
constexpr int kOffSlotCharacter = 33;
constexpr int kFirstBoss = 25;
constexpr int kSecondBoss = 26;
constexpr std::int32_t kPassPriority = 0;

void SendEvent(const char* name) { GFX_dispatcherHook::Broadcast(name, nullptr, 0); }

// The bank's action of a character. A beaten opponent's id comes from a
// script and may be any int, where the multiplication would overflow: an id
// that names no character gets -1, which no object plays (as the empty slot
// of a team, -1, gets a negative action).
int ActionOf(int character, int action)
{
    if (!figure_detail::IsCharacter(character)) return -1;
    return CongratulationsNode::kActionsPerCharacter * character + action;
}

// The side whose team and beaten opponents the screen shows: side 1 when
// side 0's team has exactly one member (the other side played the run).
BattleProfile::PlayerState& RunSide()
{
    BattleProfile& profile = BattleProfile::GetInstance();
    return profile.m_PlayerState[profile.m_PlayerState[0].team.m_MemberCount == 1 ? 1 : 0];
}

// The spacing of n figures over a width; a single figure takes the first
// place (the width cannot be divided among fewer than two).
float Spacing(float width, std::size_t n) { return n > 1 ? width / static_cast<float>(n - 1) : 0.0f; }

float Row4(const SceneShaderMatrixPtr& matrix, int column) { return matrix->GetMatrix()(3, column); }

void PlaceObject(AnimObj& obj, float x, float y, float flipX)
{
    obj.m_Position = halde::HdVector3{x, y, 0.0f};
    obj.m_Flip = halde::HdVector3{flipX, obj.m_Flip.m_Impl.y, obj.m_Flip.m_Impl.z};
}

} // namespace

// The line's render target, scale and composite colours.
struct CongratulationsNode::LineStyle {
    const char* m_RenderTarget;
    float m_Scale;
    float m_ShadowColour;
    float m_ShadowOffsetY;
    float m_BrightnessColour;
};

namespace {

constexpr float kLine0Scale = 1.0f;
constexpr float kLine1Scale = 0.71f;
constexpr float kLine2Scale = 0.52f;
constexpr float kBossScale = 0.4f;

} // namespace

CongratulationsNode::CongratulationsNode(int line)
    : GFX_dispatcherHook(kJoinLater), m_Line(line), m_Projection(halde::HdMatrix4::Identity())
{
}

CongratulationsNode::~CongratulationsNode()
{
    m_Figures.clear();
    m_BossFigures.clear();
    m_ShadowDraw.Reset();
    m_BrightnessDraw.Reset();
    m_Bank.Reset();
}

std::unique_ptr<SceneNode> CongratulationsNode::CreateFromLua(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) luaL_error(state, kParameterError);
    const scene_lua_detail::TableFieldReader fields(state, 1);
    return std::make_unique<CongratulationsNode>(figure_detail::ReadIntField(fields, "line", 0));
}

void CongratulationsNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &CongratulationsNode::CreateFromLua); }

void CongratulationsNode::Load(FilePollableSet& loads)
{
    m_Bank = AnimObjBank::Get(kBankName, true);
    loads.Add(m_Bank->MakeLoadStateRef());
}

halde::HdMatrix4 CongratulationsNode::MakeProjection()
{
    return halde::HdMatrix4::Multiply(halde::HdMatrix4::Translation(-0.5f, 0.5f, 1.0f),
                                      halde::HdMatrix4::OrthoOffCenterRH(-480.0f, 480.0f, -81.0f, 459.0f, -1.0f, 1.0f));
}

void CongratulationsNode::Setup(halde::HdDevice* device)
{
    m_Projection = MakeProjection();
    m_Rank = GetCongratulationsRank();
    m_ScriptGuard.Run([&] {
        switch (m_Line) {
        case 0: BuildLine0(device); break;
        case 1: BuildLine1(device); break;
        case 2: BuildLine2(device); break;
        default: break;
        }
    });
    Join();
}

SceneShaderMatrixPtr CongratulationsNode::MakeLineMatrix(float scale) const
{
    auto matrix = halde::MakeRefCounted<SceneShaderMatrix>();
    matrix->SetMatrix(halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(scale, scale, 1.0f), m_Projection));
    return matrix;
}

CongratulationsNode::FigureEntry CongratulationsNode::MakeFigure(const char* renderTarget,
                                                                 const SceneShaderMatrixPtr& matrix, int character,
                                                                 bool alternative,
                                                                 const halde::platform::TexturePtr& palette)
{
    FigureEntry entry;
    entry.m_AvatarId = character;
    auto hook = halde::MakeRefCounted<CongratulationsNodeHook>(renderTarget, character, alternative);
    if (m_Bank) m_Bank->CreateObject(entry.m_Object, hook, "", false);
    if (AnimObj* obj = entry.GetObject()) {
        obj->SetDrawParam(matrix);
        obj->SetPaletteTexture(palette);
    }
    return entry;
}

void CongratulationsNode::BuildPasses(halde::HdDevice* device, const LineStyle& style,
                                      const SceneShaderMatrixPtr& matrix)
{
    const Float4 shadowColour{style.m_ShadowColour, 0.0f, 0.0f, 0.0f};
    const Float4 offset{Row4(matrix, 0), Row4(matrix, 1) + style.m_ShadowOffsetY, Row4(matrix, 2), Row4(matrix, 3)};
    const Float4 brightnessColour{style.m_BrightnessColour, 0.0f, 0.0f, 0.0f};
    m_ShadowDraw = halde::MakeRefCounted<ShadowDraw>(device, shadowColour, offset, style.m_RenderTarget, m_Line);
    m_BrightnessDraw = halde::MakeRefCounted<BrightnessDraw>(device, brightnessColour, style.m_RenderTarget, m_Line);
}

void CongratulationsNode::BuildLine0(halde::HdDevice* device)
{
    static constexpr LineStyle kStyle{"battle_sfx0", kLine0Scale, 1.0f, -0.087037034f, 1.0f};
    const SceneShaderMatrixPtr matrix = MakeLineMatrix(kStyle.m_Scale);
    const PlayerClut& cluts = PlayerClut::GetInstance();
    TeamProfile& team = RunSide().team;
    for (int i = 0; i < kTeamSize; ++i) {
        team.SortBySelection();
        int character = -1;
        int colour = 0;
        bool alternative = false;
        if (i < static_cast<int>(team.m_MemberCount)) {
            const TeamProfile::Entry& member = team.m_Member[i];
            character = member.avatar_id;
            colour = static_cast<int>(member.color_variation);
            alternative = member.color_is_alternative;
        }
        halde::platform::TexturePtr palette;
        if (colour >= kFirstCustomColour && colour < kFirstCustomColour + kCustomColourSets) {
            std::vector<std::uint32_t> sets;
            if (const OwnerSetting::CustomColor* custom =
                    OwnerSetting::GetInstance().FindCustomColor(character, colour - kFirstCustomColour)) {
                sets.assign(custom->m_Values.begin(), custom->m_Values.end());
            }
            palette = cluts.BuildCustomizePalette(character, sets, -1, 0, 0);
        } else {
            palette = alternative ? cluts.GetAlternativePaletteTexture(character, colour)
                                  : cluts.GetPaletteTexture(character, colour);
        }
        FigureEntry entry = MakeFigure(kStyle.m_RenderTarget, matrix, character, alternative, palette);
        const float x = 280.0f * static_cast<float>(i) - 280.0f;
        if (AnimObj* obj = entry.GetObject()) {
            obj->SetAction(ActionOf(character, kActionFall), false);
            PlaceObject(*obj, x, 480.0f, i == 0 ? obj->m_Flip.m_Impl.x : -1.0f);
        }
        entry.m_State = kFigureFalling;
        entry.m_Target = halde::HdVector3{x, -20.0f, 0.0f};
        m_Figures.insert(m_Figures.begin(), std::move(entry));
    }
    BuildPasses(device, kStyle, matrix);
}

void CongratulationsNode::BuildLine1(halde::HdDevice* device)
{
    static constexpr LineStyle kStyle{"battle_lfx1", kLine1Scale, 0.468813f, 0.14857407f, 0.55451f};
    static constexpr float kWidth = 1070.4225f;
    static constexpr float kStartOffset = 816.9014f;
    static constexpr float kTargetOffset = -535.21124f;
    static constexpr float kOffSlot = 35.21127f;
    static constexpr float kY = 60.0f;
    const SceneShaderMatrixPtr matrix = MakeLineMatrix(kStyle.m_Scale);
    const PlayerClut& cluts = PlayerClut::GetInstance();
    const BattleProfile::PlayerState& side = RunSide();
    const std::size_t n = std::min(side.lose_enemy_info1.size(), side.lose_enemy_info2.size());
    const float step = Spacing(kWidth, n);
    const int half = static_cast<int>(n / 2);
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
        const int character = side.lose_enemy_info1[static_cast<std::size_t>(i)];
        const int colour = side.lose_enemy_info2[static_cast<std::size_t>(i)];
        FigureEntry entry =
            MakeFigure(kStyle.m_RenderTarget, matrix, character, false, cluts.GetPaletteTexture(character, colour));
        const float fi = static_cast<float>(i);
        float flip = -1.0f;
        float start = fi * step + kStartOffset;
        float target = fi * step + kTargetOffset;
        if (m_Rank == 1 && i < half) {
            flip = 1.0f;
            start = -(fi * step + kStartOffset);
            target = static_cast<float>(half - i - 1) * step + kTargetOffset;
        } else if (m_Rank == 1) {
            start = static_cast<float>(i - half) * step + kStartOffset;
        }
        if (character == kOffSlotCharacter) target += flip < 0.0f ? -kOffSlot : kOffSlot;
        if (AnimObj* obj = entry.GetObject()) {
            obj->SetAction(ActionOf(character, kActionWalk), false);
            PlaceObject(*obj, start, kY, flip);
        }
        entry.m_State = kFigureWalking;
        entry.m_Target = halde::HdVector3{target, kY, 0.0f};
        if (character == kOffSlotCharacter) {
            m_Figures.insert(m_Figures.begin(), std::move(entry));
        } else {
            m_Figures.push_back(std::move(entry));
        }
    }
    BuildPasses(device, kStyle, matrix);
}

void CongratulationsNode::BuildLine2(halde::HdDevice* device)
{
    static constexpr LineStyle kStyle{"battle_lfx0", kLine2Scale, 0.251472f, 0.3880741f, 0.2704f};
    static constexpr float kWidth = 1461.5386f;
    static constexpr float kStartOffset = 1115.3846f;
    static constexpr float kTargetOffset = 730.7693f;
    static constexpr float kOffSlot = 48.076923f;
    static constexpr float kY = 205.0f;
    const SceneShaderMatrixPtr matrix = MakeLineMatrix(kStyle.m_Scale);
    const PlayerClut& cluts = PlayerClut::GetInstance();
    const BattleProfile::PlayerState& side = RunSide();
    std::vector<int> candidates;
    for (int c = TeamProfile::kAvatarFirst; c <= TeamProfile::kAvatarLast; ++c) {
        if (std::find(std::begin(kLeftOutOfLine2), std::end(kLeftOutOfLine2), c) != std::end(kLeftOutOfLine2)) {
            continue;
        }
        if (side.team.ContainsCharacter(c)) continue;
        if (std::find(side.lose_enemy_info1.begin(), side.lose_enemy_info1.end(), c) != side.lose_enemy_info1.end()) {
            continue;
        }
        candidates.push_back(c);
    }
    const float step = Spacing(kWidth, candidates.size());
    for (int i = static_cast<int>(candidates.size()) - 1; i >= 0; --i) {
        const int character = candidates[static_cast<std::size_t>(i)];
        FigureEntry entry =
            MakeFigure(kStyle.m_RenderTarget, matrix, character, false, cluts.GetPaletteTexture(character, 0));
        const float fi = static_cast<float>(i);
        float target = kTargetOffset - fi * step;
        if (character == kOffSlotCharacter) target += kOffSlot;
        if (AnimObj* obj = entry.GetObject()) {
            obj->SetAction(ActionOf(character, kActionWalk), false);
            PlaceObject(*obj, -(fi * step + kStartOffset), kY, obj->m_Flip.m_Impl.x);
        }
        entry.m_State = kFigureWalking;
        entry.m_Target = halde::HdVector3{target, kY, 0.0f};
        if (character == kOffSlotCharacter) {
            m_Figures.insert(m_Figures.begin(), std::move(entry));
        } else {
            m_Figures.push_back(std::move(entry));
        }
    }
    BuildPasses(device, kStyle, matrix);

    const SceneShaderMatrixPtr bossMatrix = MakeLineMatrix(kBossScale);
    for (int j = 0; j < 2; ++j) {
        const int character = j == 0 ? kSecondBoss : kFirstBoss;
        FigureEntry entry = MakeFigure(kStyle.m_RenderTarget, bossMatrix, character, false,
                                       cluts.GetPaletteTexture(character, 0));
        const float x = 600.0f * static_cast<float>(j) - 300.0f;
        if (AnimObj* obj = entry.GetObject()) {
            obj->SetAction(ActionOf(character, kActionArrive), false);
            PlaceObject(*obj, x, 345.0f, j == 0 ? 1.0f : -1.0f);
        }
        entry.m_State = kFigureArriving;
        entry.m_Target = halde::HdVector3{x, 345.0f, 0.0f};
        m_BossFigures.insert(m_BossFigures.begin(), std::move(entry));
    }
}

// ---------------------------------------------------------------------------
// The frame

void CongratulationsNode::SubmitDraws(DrawOrderTable& table)
{
    if (!m_FlgStarted || m_Rank < m_Line) return;
    m_ScriptGuard.Run([&] {
        if (m_State > kStateWalkIn) StepBosses(table);
        StepFigures(table);
    });
    CheckState();
    table.Add(SceneDrawPtr(m_ShadowDraw.Get()), kPassPriority, false);
    table.Add(SceneDrawPtr(m_BrightnessDraw.Get()), kPassPriority, false);
}

void CongratulationsNode::StepBosses(DrawOrderTable& table)
{
    for (FigureEntry& entry : m_BossFigures) {
        AnimObj* obj = entry.GetObject();
        if (obj && entry.m_State == kFigureArriving && obj->IsLastCell()) {
            obj->SetAction(ActionOf(entry.m_AvatarId, kActionIdle), false);
            entry.m_State = kFigureIdle;
        }
    }
    for (FigureEntry& entry : m_BossFigures) UpdateObjects(entry, table);
}

void CongratulationsNode::StepFigures(DrawOrderTable& table)
{
    for (FigureEntry& entry : m_Figures) {
        StepFigure(entry);
        UpdateObjects(entry, table);
    }
}

void CongratulationsNode::StepFigure(FigureEntry& entry)
{
    AnimObj* obj = entry.GetObject();
    if (!obj) return;
    halde::HdVector3& position = obj->m_Position;
    const halde::HdVector3& target = entry.m_Target;
    switch (entry.m_State) {
    case kFigureVictoryPose:
        if (obj->IsLastCell()) entry.m_State = kFigureVictoryDone;
        break;
    case kFigureFalling:
        if (target.m_Impl.y > position.m_Impl.y) {
            obj->SetAction(ActionOf(entry.m_AvatarId, kActionLanding), false);
            position = halde::HdVector3{position.m_Impl.x, target.m_Impl.y, position.m_Impl.z};
            entry.m_State = kFigureLanding;
        }
        break;
    case kFigureLanding:
    case kFigureArriving:
        if (obj->IsLastCell()) {
            obj->SetAction(ActionOf(entry.m_AvatarId, kActionIdle), false);
            entry.m_State = kFigureIdle;
        }
        break;
    case kFigureWalking: {
        const bool facingLeft = obj->m_Flip.m_Impl.x < 0.0f;
        const bool crossed =
            facingLeft ? target.m_Impl.x >= position.m_Impl.x : position.m_Impl.x >= target.m_Impl.x;
        if (crossed) {
            obj->SetAction(ActionOf(entry.m_AvatarId, kActionArrive), false);
            position = halde::HdVector3{target.m_Impl.x, position.m_Impl.y, position.m_Impl.z};
            entry.m_State = kFigureArriving;
        }
        break;
    }
    default:
        break;
    }
}

void CongratulationsNode::UpdateObjects(FigureEntry& entry, DrawOrderTable& table)
{
    if (!entry.m_Object || entry.m_Object->IsEmpty()) return;
    entry.m_Object->UpdateAll();
    if (AnimObj* first = entry.GetObject()) first->UpdateMove();
    entry.m_Object->SubmitDrawsAll(table);
}

// A figure without object (its bank never loaded) or without character (an
// empty slot of the team) never moves: it counts as arrived and as done, so
// that it cannot hold up the sequence.
namespace {

bool IsStandIn(const CongratulationsNode::FigureEntry& entry)
{
    return !entry.GetObject() || entry.m_AvatarId < 0;
}

} // namespace

bool CongratulationsNode::HaveFiguresArrived() const
{
    return std::all_of(m_Figures.begin(), m_Figures.end(), [](const FigureEntry& entry) {
        if (IsStandIn(entry)) return true;
        const halde::HdVector3& position = entry.GetObject()->m_Position;
        return position.m_Impl.x == entry.m_Target.m_Impl.x && position.m_Impl.y == entry.m_Target.m_Impl.y;
    });
}

bool CongratulationsNode::HaveFiguresFinishedVictory() const
{
    return std::all_of(m_Figures.begin(), m_Figures.end(), [](const FigureEntry& entry) {
        return IsStandIn(entry) || entry.m_State == kFigureVictoryDone;
    });
}

bool CongratulationsNode::AreBossesIdle() const
{
    return std::all_of(m_BossFigures.begin(), m_BossFigures.end(), [](const FigureEntry& entry) {
        return !entry.GetObject() || entry.m_State == kFigureIdle;
    });
}

void CongratulationsNode::CheckState()
{
    switch (m_State) {
    case kStateWalkIn:
        if (!HaveFiguresArrived()) return;
        m_State = kStateDone;
        SendEvent(kEventInActionEnd);
        return;
    case kStateBossAppear:
        if (m_Rank == 2 && !AreBossesIdle()) return;
        m_State = kStateDone;
        SendEvent(kEventBossAppearEnd);
        return;
    case kStateVictory:
        if (!HaveFiguresFinishedVictory()) return;
        m_State = kStateDone;
        SendEvent(kEventVictoryEnd);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Events

void CongratulationsNode::OnEvent(const char* name, std::size_t length, const GFxValue* /*args*/,
                                  std::uint32_t /*count*/)
{
    if (IsEvent(name, length, kEventStart)) {
        m_FlgStarted = true;
    } else if (IsEvent(name, length, kEventInActionEnd)) {
        OnCounted(m_InActionEndCount, kEventBossAppearStart);
    } else if (IsEvent(name, length, kEventBossAppearStart)) {
        m_State = kStateBossAppear;
    } else if (IsEvent(name, length, kEventBossAppearEnd)) {
        OnCounted(m_BossAppearEndCount, kEventVictoryStart);
    } else if (IsEvent(name, length, kEventVictoryStart)) {
        StartVictory();
    } else if (IsEvent(name, length, kEventVictoryEnd)) {
        if (m_Line != m_Rank) return;
        if (++m_VictoryEndCount != m_Rank + 1) return;
        const std::string type = kEventTypePrefix + std::to_string(m_Rank + 1);
        SendEvent(type.c_str());
        SendEvent(kEventColorize);
    } else if (IsEvent(name, length, kEventColorize)) {
        if (m_Rank > 0 && m_BrightnessDraw) m_BrightnessDraw->m_Adjust = {0.1f, 0.05f, 0.0f, 0.0f};
        StartFades(false);
    } else if (IsEvent(name, length, kEventSkip)) {
        StartFades(true);
    }
}

// Only the node of the rank's line counts: it hears one report from each
// line 0 to the rank.
void CongratulationsNode::OnCounted(int& counter, const char* next)
{
    if (m_Line != m_Rank) return;
    if (++counter == m_Rank + 1) SendEvent(next);
}

void CongratulationsNode::StartVictory()
{
    const auto pose = [](FigureEntry& entry) {
        if (AnimObj* obj = entry.GetObject()) obj->SetAction(ActionOf(entry.m_AvatarId, kActionVictory), false);
        entry.m_State = kFigureVictoryPose;
    };
    std::for_each(m_Figures.begin(), m_Figures.end(), pose);
    std::for_each(m_BossFigures.begin(), m_BossFigures.end(), pose);
    m_State = kStateVictory;
}

void CongratulationsNode::StartFades(bool skip)
{
    for (congratulations_detail::CompositeQuad* composite :
         {m_ShadowDraw ? &m_ShadowDraw->m_Composite : nullptr,
          m_BrightnessDraw ? &m_BrightnessDraw->m_Composite : nullptr}) {
        if (!composite) continue;
        composite->m_FlgFading = true;
        if (skip) composite->m_Fade[0] = std::min(composite->m_Fade[0], congratulations_detail::CompositeQuad::kSkipFade);
    }
}

} // namespace application
