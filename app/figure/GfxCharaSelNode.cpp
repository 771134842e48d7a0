/*
 * Drives the animated figure of one team slot on the select screens, from the movies' events to
 * the draw table. Events change the character, its action, the colour state and the mode at once,
 * while palette and position wait for SubmitDraws, which steps the mode, rebuilds a dirty palette
 * and moves the figure. The hook reads the character and the alternative flag back through a
 * shared proxy, so the node must clear itself as owner before it goes. Load has to run before
 * Setup, which makes the figure from the bank Load takes and then joins the event dispatch.
 */
#include "app/figure/GfxCharaSelNode.h"

#include <vector>

#include "app/anim/AnimObj.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/figure/FigureCustomColor.h"
#include "app/figure/FigureSupport.h"
#include "app/figure/GfxCharaSelNodeDraw.h"
#include "app/figure/GfxCharaSelNodeHook.h"
#include "app/io/FilePollableSet.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/TableFieldReader.h"

namespace application {

namespace {

using figure_detail::IsCharacter;
using figure_detail::LastEntry;
using figure_detail::ReadBoolArgument;
using figure_detail::ReadIntArgument;
using figure_detail::SideState;

constexpr const char* kPlayStartEvent = "NodeEventCharaSelPlayStart";
constexpr const char* kPlayEndEvent = "NodeEventUIPlayEnd";
constexpr const char* kCurrentAvatarEvent = "NodeEventCharaSelCurrentAvatar";
constexpr const char* kCurrentColorEvent = "NodeEventCharaSelCurrentColor";
constexpr const char* kCurrentAvatarRandomEvent = "NodeEventCharaSelCurrentAvatarRandom";
constexpr const char* kFixTeamMemberEvent = "NodeEventCharaSelFixTeamMember";
constexpr const char* kExcludeColorEvent = "NodeEventCharaSelExcludeColor";
constexpr const char* kOrderDecisionEvent = "eventOrderDecision";
constexpr const char* kAlternativeColorEvent = "NodeEventIsAlternativeColor";

constexpr std::int32_t kPaletteColorCount = PlayerClut::kColourCount;
// Variations from kPaletteColorCount up to this limit name the customize sets: kPaletteColorCount
// + 2 is set 2, and the last one is set 4.
constexpr std::int32_t kColorLimit = kPaletteColorCount + 5;
constexpr float kShownYOrderScreen = 3.0f;

} // namespace

// Takes no events yet: the base gets kJoinLater, and Setup calls Join once the figure exists.
GfxCharaSelNode::GfxCharaSelNode(std::int32_t pid, std::int32_t memberIndex, std::int32_t scene)
    : GFX_dispatcherHook(kJoinLater),
      SceneNode(kTypeName),
      m_ShownY(scene != 0 ? kShownYOrderScreen : 0.0f),
      m_Pid(pid),
      m_MemberIndex(memberIndex),
      m_Scene(scene),
      m_Matrix(halde::MakeRefCounted<SceneShaderMatrix>())
{
}

GfxCharaSelNode::~GfxCharaSelNode()
{
    // The proxy is reference counted and shared with the hook, so it can outlive the node; without
    // an owner ReadOwner returns false instead of following a dangling pointer.
    if (m_HookProxy) m_HookProxy->SetOwner(nullptr);
}

std::unique_ptr<SceneNode> GfxCharaSelNode::Create(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Cuts extra arguments or fills in a nil, so index 1 exists for the check; luaL_error does not
    // return, so the reader below always gets a table.
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) luaL_error(state, kParameterError);
    const scene_lua_detail::TableFieldReader reader(state, 1);
    const std::int32_t pid = figure_detail::ReadIntField(reader, "pid", 0);
    const std::int32_t member = figure_detail::ReadIntField(reader, "member_index", 0);
    const std::int32_t scene = figure_detail::ReadIntField(reader, "scene", 0);
    return std::make_unique<GfxCharaSelNode>(pid, member, scene);
}

void GfxCharaSelNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &GfxCharaSelNode::Create); }

void GfxCharaSelNode::Load(FilePollableSet& loads)
{
    m_Bank = AnimObjBank::Get(kBankName, true);
    loads.Add(m_Bank->MakeLoadStateRef());
}

void GfxCharaSelNode::Setup(halde::HdDevice* device)
{
    m_Matrix = figure_detail::MakeFigureProjection();
    // A repeated Setup makes a new hook, so the old proxy is detached first; otherwise the old
    // hook would go on reading this node.
    if (m_HookProxy) m_HookProxy->SetOwner(nullptr);
    auto hook = halde::MakeRefCounted<GfxCharaSelNodeHook>(m_Pid, m_MemberIndex);
    m_HookProxy = hook->GetProxy();
    m_HookProxy->SetOwner(this);
    m_Figure = nullptr;
    m_Figure = figure_detail::CreateFigure(m_Bank.Get(), hook, m_ScriptGuard, m_Matrix);
    Join();

    const TeamProfile& team = SideState(m_Pid).team;
    if (m_Scene == 0) {
        m_Draw = halde::MakeRefCounted<Draw>(device, m_Pid, m_MemberIndex, 0, m_Matrix);
        // With a full team the slot opens in the fixed look, and the alternative flag comes from
        // the third entry, whichever slot this node shows.
        if (team.m_MemberCount == static_cast<std::uint32_t>(kFullTeam)) {
            m_Draw->SetFixedLook();
            m_FlgAlternative = team.m_Member[kFullTeam - 1].color_is_alternative;
        }
    } else if (m_Scene == 1) {
        m_Draw = halde::MakeRefCounted<Draw>(device, m_Pid, m_MemberIndex, 1, m_Matrix);
        TakeTeamEntry(static_cast<std::uint32_t>(m_MemberIndex));
    } else {
        m_Draw = nullptr;
    }
    // The dirty flag starts out true, so a new node gets its palette here, before its first drawn
    // frame.
    UpdateColor();
    SetFigureAction(1);
}

void GfxCharaSelNode::TakeTeamEntry(std::uint32_t index)
{
    const TeamProfile& team = SideState(m_Pid).team;
    // A negative member index arrives as a huge unsigned number and fails the first test, so it
    // becomes an empty slot (character -1), like an index past the team's count.
    if (index < team.m_MemberCount && index < static_cast<std::uint32_t>(TeamProfile::kMaxMemberCount)) {
        const TeamProfile::Entry& entry = team.m_Member[index];
        m_AvatarId = entry.avatar_id;
        m_ColorVariation = static_cast<std::int32_t>(entry.color_variation);
        m_FlgAlternative = entry.color_is_alternative;
    } else {
        m_AvatarId = -1;
        m_ColorVariation = 0;
        m_FlgAlternative = false;
    }
}

void GfxCharaSelNode::SetFigureAction(std::int32_t offset)
{
    // A slot without character keeps its figure parked: there is no action
    // of a character -1, and an id from a movie's event or a script may be
    // any int, whose action number would not fit one.
    if (!IsCharacter(m_AvatarId)) return;
    // Character 5 gives action 11 with offset 1 and action 12 with offset 2.
    const std::int32_t action = kActionsPerCharacter * m_AvatarId + offset;
    AnimObj* obj = m_Figure ? m_Figure->GetFirst() : nullptr;
    if (!obj) return;
    m_ScriptGuard.Run([&] { obj->SetAction(action, false); });
}

void GfxCharaSelNode::SubmitDraws(DrawOrderTable& table)
{
    if (m_Draw && m_Draw->GetDrawMethod()) table.Add(SceneDrawPtr(m_Draw.Get()), 0, false);
    // Runs ahead of the figure check, so slides and the decision wait go on without a figure, and
    // ahead of the position copy, so this frame already shows the new height.
    StepMode();
    if (!m_Figure) return;
    AnimObj* obj = m_Figure->GetFirst();
    if (IsCharacter(m_AvatarId)) {
        UpdateColor();
        if (obj) obj->m_Position = m_Position;
        m_ScriptGuard.Run([&] {
            m_Figure->UpdateAll();
            for (AnimObj* each = m_Figure->GetFirst(); each; each = m_Figure->GetNext(*each)) each->UpdateMove();
        });
        m_Figure->SubmitDrawsAll(table);
    } else if (m_AvatarId == -1) {
        // Character -1 still submits its figure, at the hidden height and without updating it;
        // other ids that are no character submit no figure.
        if (obj) obj->m_Position = halde::HdVector3{0.0f, m_HiddenY, 0.0f};
        m_Figure->SubmitDrawsAll(table);
    }
}

void GfxCharaSelNode::StepMode()
{
    float y = m_Position.m_Impl.y;
    switch (m_Mode) {
    case kModeSlideIn:
        // From -300 to 0 at 12 a frame takes 25 frames. On the order screen the 26th step would
        // reach 12 and is cut back to 3. Arrival starts the flash.
        y += m_SlideSpeed;
        if (y >= m_ShownY) {
            y = m_ShownY;
            m_Mode = kModeRest;
            StartFlash();
        }
        break;
    case kModeSlideOut:
        // Slides begin at the current height, so one that interrupts a slide-in turns back from
        // where the figure is.
        y -= m_SlideSpeed;
        if (y <= m_HiddenY) {
            y = m_HiddenY;
            m_Mode = kModeRest;
        }
        break;
    case kModeDecisionWait:
        // DecideOrder sets the count to 0, so the flash starts on the 20th step.
        if (++m_DecisionCount >= kDecisionFrames) {
            StartFlash();
            m_Mode = kModeRest;
        }
        break;
    default:
        break;
    }
    m_Position.m_Impl.y = y;
}

void GfxCharaSelNode::StartFlash()
{
    if (m_Draw) m_Draw->StartFlash();
}

void GfxCharaSelNode::SetFixedLook()
{
    if (m_Draw) m_Draw->SetFixedLook();
}

// Turns the colour state into a palette when it is marked dirty. A variation out of range yields
// no texture and leaves the old palette. The flag is cleared even if nothing was applied, so
// another try needs a new event.
void GfxCharaSelNode::UpdateColor()
{
    if (!m_FlgColorDirty) return;
    halde::platform::TexturePtr texture;
    const PlayerClut& clut = PlayerClut::GetInstance();
    if (m_ColorVariation >= 0 && m_ColorVariation < kPaletteColorCount) {
        texture = m_FlgAlternative ? clut.GetAlternativePaletteTexture(m_AvatarId, m_ColorVariation)
                                   : clut.GetPaletteTexture(m_AvatarId, m_ColorVariation);
    } else if (m_ColorVariation >= kPaletteColorCount && m_ColorVariation < kColorLimit) {
        const CustomizeColor set =
            figure_detail::ReadCustomizeSet(m_Pid, m_AvatarId, m_ColorVariation - kPaletteColorCount);
        // A customize set carries its own alternative flag, which replaces the one the events left
        // and which the hook then reads too.
        m_FlgAlternative = set.m_FlgAlternative;
        // With -1 no entry is selected and both shifts are 0, so the colours show without the
        // blinking that GfxCustomizeNode adds.
        texture = clut.BuildCustomizePalette(m_AvatarId, std::vector<std::uint32_t>(set.m_Values.begin(),
                                                                                     set.m_Values.end()),
                                             -1, 0, 0);
    }
    if (texture && m_Figure) {
        figure_detail::SetFigurePalette(*m_Figure, texture);
    }
    m_FlgColorDirty = false;
}

void GfxCharaSelNode::SetCurrentAvatar(std::int32_t side, std::int32_t character)
{
    if (side != m_Pid) return;
    // A repeated character returns here, so its running action is not restarted. An id that is no
    // character is stored as well, and SubmitDraws then parks or skips the figure.
    if (character == m_AvatarId || !IsCharacter(character)) {
        m_AvatarId = character;
        return;
    }
    m_AvatarId = character;
    SetFigureAction(1);
    // A new pick drops the alternative flag; with 3 members in the team it stays as it is.
    if (SideState(m_Pid).team.m_MemberCount < static_cast<std::uint32_t>(kFullTeam)) m_FlgAlternative = false;
}

void GfxCharaSelNode::DecideOrder(std::int32_t flag)
{
    const TeamProfile& team = SideState(m_Pid).team;
    // Steps over the retired members: with 1 retired, member index 0 takes entry 1, and a slot
    // past the team's count becomes empty.
    TakeTeamEntry(team.m_RetiredMemberCount + static_cast<std::uint32_t>(m_MemberIndex));
    SetFigureAction(flag != 0 ? 1 : 2);
    // Cancels a running flash. The wait set below also replaces a slide in progress, and StepMode
    // starts the new flash when it ends.
    SetFixedLook();
    m_DecisionCount = 0;
    m_Mode = kModeDecisionWait;
}

// Leaves the dirty flag to its callers, which set it themselves; a missing last entry counts as
// colour 0.
void GfxCharaSelNode::TakeLastEntryColour(std::int32_t side)
{
    const TeamProfile::Entry* last = LastEntry(side);
    const std::int32_t colour = last ? static_cast<std::int32_t>(last->color_variation) : 0;
    if (side == m_Pid && colour != m_ColorVariation && colour < kColorLimit) m_ColorVariation = colour;
}

void GfxCharaSelNode::OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count)
{
    const std::int32_t side = ReadIntArgument(args, count, 0);
    const auto is = [&](const char* expected) { return IsEvent(name, length, expected); };
    if (is(kPlayStartEvent)) {
        if (side == m_Pid && ReadIntArgument(args, count, 1) == m_MemberIndex) m_Mode = kModeSlideIn;
    } else if (is(kPlayEndEvent)) {
        // Slides out the first slot of the character screen for both sides, without looking at the
        // event's arguments.
        if (m_Scene == 0 && m_MemberIndex == 0 && (m_Pid == 0 || m_Pid == 1)) m_Mode = kModeSlideOut;
    } else if (is(kCurrentAvatarEvent)) {
        // Set before the side is checked, so an event of the other side costs a palette rebuild
        // from unchanged values.
        m_FlgColorDirty = true;
        SetCurrentAvatar(side, SideState(side).ui_current_avatar);
    } else if (is(kCurrentColorEvent)) {
        const std::int32_t colour = SideState(side).ui_current_color_variation;
        if (side == m_Pid && colour != m_ColorVariation && colour >= 0 && colour < kColorLimit) {
            m_ColorVariation = colour;
            m_FlgColorDirty = true;
        }
    } else if (is(kCurrentAvatarRandomEvent)) {
        m_FlgColorDirty = true;
        // A random pick is read from the last team entry, not from the ui_current fields.
        const TeamProfile::Entry* last = LastEntry(side);
        SetCurrentAvatar(side, last ? last->avatar_id : -1);
        TakeLastEntryColour(side);
    } else if (is(kFixTeamMemberEvent)) {
        if (side == m_Pid) SetFixedLook();
    } else if (is(kExcludeColorEvent)) {
        m_FlgColorDirty = true;
        TakeLastEntryColour(side);
    } else if (is(kOrderDecisionEvent)) {
        m_FlgColorDirty = true;
        // The first argument is a flag here, not a side, so nodes of both sides react.
        DecideOrder(side);
    } else if (is(kAlternativeColorEvent)) {
        m_FlgColorDirty = true;
        const bool alternative = ReadBoolArgument(args, count, 1);
        if (side == m_Pid) m_FlgAlternative = alternative;
    }
}

} // namespace application
