#include "app/figure/CongratulationsNode.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

// Line 0: the run's team falls in from above onto three slots.
constexpr float kLine0Spacing = 280.0f;
constexpr float kLine0StartY = 480.0f;
constexpr float kLine0TargetY = -20.0f;
// Line 1: the beaten opponents walk in, spread over the width.
constexpr float kLine1Width = 1070.4225f;
constexpr float kLine1StartOffset = 816.9014f;
constexpr float kLine1TargetOffset = -535.21124f;
constexpr float kLine1OffSlot = 35.21127f;
constexpr float kLine1Y = 60.0f;
// Line 2: every other character walks in from the left.
constexpr float kLine2Width = 1461.5386f;
constexpr float kLine2StartOffset = 1115.3846f;
constexpr float kLine2TargetOffset = 730.7693f;
constexpr float kLine2OffSlot = 48.076923f;
constexpr float kLine2Y = 205.0f;
// The bosses above line 2.
constexpr float kBossSpacing = 600.0f;
constexpr float kBossY = 345.0f;

using FigureEntry = CongratulationsNode::FigureEntry;
using FigureList = CongratulationsNode::FigureList;

// --- Palettes ----------------------------------------------------------------

// A team member of line 0: character, colour variation and alternative
// flag; a slot past the team's members is empty (character -1).
struct LineMember {
    int m_Character = -1;
    int m_Colour = 0;
    bool m_Alternative = false;
};

LineMember TeamMember(const TeamProfile& team, int index)
{
    if (index >= static_cast<int>(team.m_MemberCount)) return {};
    const TeamProfile::Entry& member = team.m_Member[index];
    return {member.avatar_id, static_cast<int>(member.color_variation), member.color_is_alternative};
}

halde::platform::TexturePtr StockPalette(int character, int colour)
{
    return PlayerClut::GetInstance().GetPaletteTexture(character, colour);
}

// A member's palette: one of the owner's custom sets is built from its
// record (a set without record from no values); a stock colour takes the
// alternative palette when the member chose it.
halde::platform::TexturePtr MemberPalette(const LineMember& member)
{
    const PlayerClut& cluts = PlayerClut::GetInstance();
    const int colour = member.m_Colour;
    if (colour >= kFirstCustomColour && colour < kFirstCustomColour + kCustomColourSets) {
        std::vector<std::uint32_t> sets;
        if (const OwnerSetting::CustomColor* custom =
                OwnerSetting::GetInstance().FindCustomColor(member.m_Character, colour - kFirstCustomColour)) {
            sets.assign(custom->m_Values.begin(), custom->m_Values.end());
        }
        return cluts.BuildCustomizePalette(member.m_Character, sets, -1, 0, 0);
    }
    return member.m_Alternative ? cluts.GetAlternativePaletteTexture(member.m_Character, colour)
                                : StockPalette(member.m_Character, colour);
}

// --- Placement -----------------------------------------------------------------

// Line 0's slot i, centred on the screen; the first slot keeps the
// figure's own facing, the others face left.
float Line0X(int index) { return kLine0Spacing * static_cast<float>(index) - kLine0Spacing; }

std::optional<float> Line0FlipX(int index)
{
    if (index == 0) return std::nullopt;
    return -1.0f;
}

// Where a walking figure starts and stops, and its facing (none: its own).
struct FigureWalk {
    float m_Start;
    float m_Target;
    std::optional<float> m_FlipX;
};

// Line 1's spacing and, at rank 1, the split into two halves.
struct Line1Layout {
    float m_Step;
    int m_Half;
    bool m_Split;
};

// Line 1 walks in from the right, facing left. At rank 1 the first half
// comes from the left instead, facing right, and the second half closes up
// behind it.
FigureWalk Line1Walk(const Line1Layout& layout, int index, int character)
{
    const float offset = static_cast<float>(index) * layout.m_Step;
    float flipX = -1.0f;
    float start = offset + kLine1StartOffset;
    float target = offset + kLine1TargetOffset;
    if (layout.m_Split && index < layout.m_Half) {
        flipX = 1.0f;
        start = -(offset + kLine1StartOffset);
        target = static_cast<float>(layout.m_Half - index - 1) * layout.m_Step + kLine1TargetOffset;
    } else if (layout.m_Split) {
        start = static_cast<float>(index - layout.m_Half) * layout.m_Step + kLine1StartOffset;
    }
    if (character == kOffSlotCharacter) target += flipX < 0.0f ? -kLine1OffSlot : kLine1OffSlot;
    return {start, target, flipX};
}

// Line 2 walks in from the left with the figures' own facing.
FigureWalk Line2Walk(float step, int index, int character)
{
    const float offset = static_cast<float>(index) * step;
    FigureWalk walk{-(offset + kLine2StartOffset), kLine2TargetOffset - offset, std::nullopt};
    if (character == kOffSlotCharacter) walk.m_Target += kLine2OffSlot;
    return walk;
}

// Sets a figure off: its action, where it starts and its facing, the state
// it moves in and where it stops.
void SetOff(FigureEntry& entry, int action, float x, float y, std::optional<float> flipX, int state, float targetX,
            float targetY)
{
    if (AnimObj* obj = entry.GetObject()) {
        obj->SetAction(ActionOf(entry.m_AvatarId, action), false);
        PlaceObject(*obj, x, y, flipX.value_or(obj->m_Flip.m_Impl.x));
    }
    entry.m_State = state;
    entry.m_Target = halde::HdVector3{targetX, targetY, 0.0f};
}

// --- Order ----------------------------------------------------------------------

// Line 2's characters in id order: every character but those left out of
// it, the run's team and the beaten opponents.
std::vector<int> Line2Characters(const BattleProfile::PlayerState& side)
{
    const auto contains = [](const auto& list, int character) {
        return std::find(std::begin(list), std::end(list), character) != std::end(list);
    };
    std::vector<int> characters;
    for (int c = TeamProfile::kAvatarFirst; c <= TeamProfile::kAvatarLast; ++c) {
        if (contains(kLeftOutOfLine2, c) || side.team.ContainsCharacter(c) || contains(side.lose_enemy_info1, c)) {
            continue;
        }
        characters.push_back(c);
    }
    return characters;
}

// A walking line's draw order: the off-slot character is drawn first,
// behind the others, which follow in the order they were made.
void AddInDrawOrder(FigureList& figures, FigureEntry&& entry)
{
    if (entry.m_AvatarId == kOffSlotCharacter) {
        figures.insert(figures.begin(), std::move(entry));
    } else {
        figures.push_back(std::move(entry));
    }
}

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
    TeamProfile& team = RunSide().team;
    for (int i = 0; i < kTeamSize; ++i) {
        team.SortBySelection();
        const LineMember member = TeamMember(team, i);
        FigureEntry entry = MakeFigure(kStyle.m_RenderTarget, matrix, member.m_Character, member.m_Alternative,
                                       MemberPalette(member));
        const float x = Line0X(i);
        SetOff(entry, kActionFall, x, kLine0StartY, Line0FlipX(i), kFigureFalling, x, kLine0TargetY);
        m_Figures.insert(m_Figures.begin(), std::move(entry));
    }
    BuildPasses(device, kStyle, matrix);
}

void CongratulationsNode::BuildLine1(halde::HdDevice* device)
{
    static constexpr LineStyle kStyle{"battle_lfx1", kLine1Scale, 0.468813f, 0.14857407f, 0.55451f};
    const SceneShaderMatrixPtr matrix = MakeLineMatrix(kStyle.m_Scale);
    const BattleProfile::PlayerState& side = RunSide();
    const std::size_t n = std::min(side.lose_enemy_info1.size(), side.lose_enemy_info2.size());
    const Line1Layout layout{Spacing(kLine1Width, n), static_cast<int>(n / 2), m_Rank == 1};
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
        const int character = side.lose_enemy_info1[static_cast<std::size_t>(i)];
        const int colour = side.lose_enemy_info2[static_cast<std::size_t>(i)];
        FigureEntry entry =
            MakeFigure(kStyle.m_RenderTarget, matrix, character, false, StockPalette(character, colour));
        const FigureWalk walk = Line1Walk(layout, i, character);
        SetOff(entry, kActionWalk, walk.m_Start, kLine1Y, walk.m_FlipX, kFigureWalking, walk.m_Target, kLine1Y);
        AddInDrawOrder(m_Figures, std::move(entry));
    }
    BuildPasses(device, kStyle, matrix);
}

void CongratulationsNode::BuildLine2(halde::HdDevice* device)
{
    static constexpr LineStyle kStyle{"battle_lfx0", kLine2Scale, 0.251472f, 0.3880741f, 0.2704f};
    const SceneShaderMatrixPtr matrix = MakeLineMatrix(kStyle.m_Scale);
    const std::vector<int> characters = Line2Characters(RunSide());
    const float step = Spacing(kLine2Width, characters.size());
    for (int i = static_cast<int>(characters.size()) - 1; i >= 0; --i) {
        const int character = characters[static_cast<std::size_t>(i)];
        FigureEntry entry = MakeFigure(kStyle.m_RenderTarget, matrix, character, false, StockPalette(character, 0));
        const FigureWalk walk = Line2Walk(step, i, character);
        SetOff(entry, kActionWalk, walk.m_Start, kLine2Y, walk.m_FlipX, kFigureWalking, walk.m_Target, kLine2Y);
        AddInDrawOrder(m_Figures, std::move(entry));
    }
    BuildPasses(device, kStyle, matrix);
    BuildBosses(kStyle.m_RenderTarget);
}

// The two bosses arrive above line 2: the second boss on the left, facing
// right, the first on the right, facing left.
void CongratulationsNode::BuildBosses(const char* renderTarget)
{
    const SceneShaderMatrixPtr matrix = MakeLineMatrix(kBossScale);
    for (int j = 0; j < 2; ++j) {
        const int character = j == 0 ? kSecondBoss : kFirstBoss;
        FigureEntry entry = MakeFigure(renderTarget, matrix, character, false, StockPalette(character, 0));
        const float x = kBossSpacing * static_cast<float>(j) - kBossSpacing / 2.0f;
        SetOff(entry, kActionArrive, x, kBossY, j == 0 ? 1.0f : -1.0f, kFigureArriving, x, kBossY);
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
