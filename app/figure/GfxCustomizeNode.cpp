/*
 * Shows the fighter of the colour-customize menu and keeps its animation, palette and blinking in
 * step with the movie's events. OnEvent stores state and, with anim_fix set, hands names it does
 * not know to OnCustomizeEvent. SubmitDraws then advances the blink clock, chooses the palette and
 * submits the figure. Load must come before Setup, which makes the figure from the bank and joins
 * the event dispatch.
 */
#include "app/figure/GfxCustomizeNode.h"

#include "app/anim/AnimObj.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/figure/FigureSupport.h"
#include "app/figure/GfxCustomizeNodeDraw.h"
#include "app/figure/GfxCustomizeNodeHook.h"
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

constexpr const char* kCurrentAvatarEvent = "NodeEventCharaSelCurrentAvatar";
constexpr const char* kCurrentColorEvent = "NodeEventCharaSelCurrentColor";
constexpr const char* kCurrentAvatarRandomEvent = "NodeEventCharaSelCurrentAvatarRandom";
constexpr const char* kExcludeColorEvent = "NodeEventCharaSelExcludeColor";
constexpr const char* kColorSceneEvent = "NodeEventCustomizeColorScene";
constexpr const char* kChangeAnimeEvent = "eventCustomChangeAnime";
constexpr const char* kResetAnimeEvent = "eventCustomResetAnime";
constexpr const char* kClearColorEvent = "eventCustomClearColor";
constexpr const char* kAddColorEvent = "eventCustomAddColor";
constexpr const char* kSelectColorEvent = "eventCustomSelectColor";
constexpr const char* kAlternativeColorEvent = "NodeEventIsAlternativeColor";

} // namespace

GfxCustomizeNode::GfxCustomizeNode(std::int32_t scene, bool animFix)
    : GFX_dispatcherHook(kJoinLater),
      SceneNode(kTypeName),
      m_Scene(scene),
      m_FlgAnimFix(animFix),
      m_Matrix(halde::MakeRefCounted<SceneShaderMatrix>())
{
}

GfxCustomizeNode::~GfxCustomizeNode()
{
    // The hook can hold the proxy longer than the node lives, so the proxy must not keep pointing
    // here.
    if (m_HookProxy) m_HookProxy->SetOwner(nullptr);
}

std::unique_ptr<SceneNode> GfxCustomizeNode::Create(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) luaL_error(state, kParameterError);
    const scene_lua_detail::TableFieldReader reader(state, 1);
    const std::int32_t scene = figure_detail::ReadIntField(reader, "scene", 0);
    const bool animFix = figure_detail::ReadIntField(reader, "anim_fix", 0) != 0;
    return std::make_unique<GfxCustomizeNode>(scene, animFix);
}

void GfxCustomizeNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &GfxCustomizeNode::Create); }

void GfxCustomizeNode::Load(FilePollableSet& loads)
{
    m_Bank = AnimObjBank::Get(kBankName, true);
    loads.Add(m_Bank->MakeLoadStateRef());
}

void GfxCustomizeNode::Setup(halde::HdDevice* device)
{
    m_Matrix = figure_detail::MakeFigureProjection();
    if (m_HookProxy) m_HookProxy->SetOwner(nullptr);
    auto hook = halde::MakeRefCounted<GfxCustomizeNodeHook>(m_Scene);
    m_HookProxy = hook->GetProxy();
    m_HookProxy->SetOwner(this);
    m_Figure = nullptr;
    m_Figure = figure_detail::CreateFigure(m_Bank.Get(), hook, m_ScriptGuard, m_Matrix);
    Join();
    m_CustomColors.clear();
    m_Draw = halde::MakeRefCounted<Draw>(device, m_Scene);
    // Scenes other than 0 get their preset palette here alone, since SubmitDraws applies presets
    // just for scene 0.
    SetPresetPalette();
    SetFigureAction(m_AnimIndex);
}

void GfxCustomizeNode::SetPresetPalette()
{
    const PlayerClut& clut = PlayerClut::GetInstance();
    SetPalette(m_FlgAlternative ? clut.GetAlternativePaletteTexture(m_AvatarId, m_ColorVariation)
                                : clut.GetPaletteTexture(m_AvatarId, m_ColorVariation));
}

void GfxCustomizeNode::SetPalette(halde::platform::TexturePtr texture)
{
    if (!m_Figure) return;
    figure_detail::SetFigurePalette(*m_Figure, texture);
}

void GfxCustomizeNode::SetFigureAction(std::int32_t offset)
{
    // A figure without character stays parked: there is no action of a
    // character -1, and an id from a movie's event or a script may be any
    // int, whose action number would not fit one.
    if (!IsCharacter(m_AvatarId)) return;
    const std::int32_t action = kActionsPerCharacter * m_AvatarId + offset;
    AnimObj* obj = m_Figure ? m_Figure->GetFirst() : nullptr;
    if (!obj) return;
    m_ScriptGuard.Run([&] { obj->SetAction(action, false); });
}

// The shift falls with the timer. After a selection t runs from 44 to 1 and the shift from 264 to
// 6. In the later cycle t 30 to 26 gives -20 for 5 frames, then 25 to 1 gives 150 down to 6. A
// stopped clock, t 0, shifts nothing.
std::int32_t GfxCustomizeNode::GetHighlightShift(std::int32_t t) const noexcept
{
    if (t == 0) return 0;
    if (t >= kDarkPhaseStart && !m_FlgSelectBlink) return kDarkPhaseShift;
    return kGlowStep * t;
}

void GfxCustomizeNode::StepBlinkClock()
{
    if (m_BlinkTimer == 0) return;
    // 0 means stopped, so a running clock jumps to 30 instead of resting there, and blinks on
    // until the colour list is cleared. Dropping the flag ends the first phase and lets the dark
    // phase in.
    if (--m_BlinkTimer == 0) {
        m_BlinkTimer = kBlinkCycleFrames;
        m_FlgSelectBlink = false;
    }
}

void GfxCustomizeNode::SubmitDraws(DrawOrderTable& table)
{
    if (m_Draw && m_Draw->GetDrawMethod()) table.Add(SceneDrawPtr(m_Draw.Get()), 0, false);
    StepBlinkClock();
    // Read after the step, so the first frame after a selection sees 44, not 45.
    const std::int32_t t = m_BlinkTimer;
    if (!m_Figure) return;
    AnimObj* obj = m_Figure->GetFirst();
    if (m_AvatarId == -1) {
        // The parked figure is submitted without an update, and a dirty colour waits until a
        // character is shown.
        if (obj) obj->m_Position = halde::HdVector3{0.0f, m_HiddenY, 0.0f};
        m_Figure->SubmitDrawsAll(table);
        return;
    }
    if (!IsCharacter(m_AvatarId)) return;
    // The blink changes the shifts, so this palette is built anew in each drawn frame. A scene
    // other than 0 outside customize mode matches neither branch and keeps its last palette.
    if (m_Scene != 0 && m_FlgCustomizeMode) {
        const std::vector<std::uint32_t> values(m_CustomColors.begin(), m_CustomColors.end());
        SetPalette(PlayerClut::GetInstance().BuildCustomizePalette(m_AvatarId, values, m_SelectedColor,
                                                                   GetHighlightShift(t), GetOtherShift(t)));
    } else if (m_Scene == 0 && m_FlgColorDirty && !m_FlgCustomizeMode) {
        // Customize mode skips this branch and leaves the flag set, so a pending preset is applied
        // once the mode ends.
        SetPresetPalette();
        m_FlgColorDirty = false;
    }
    if (obj) obj->m_Position = m_Position;
    m_ScriptGuard.Run([&] {
        m_Figure->UpdateAll();
        for (AnimObj* each = m_Figure->GetFirst(); each; each = m_Figure->GetNext(*each)) each->UpdateMove();
    });
    m_Figure->SubmitDrawsAll(table);
}

void GfxCustomizeNode::ShowCharacter(std::int32_t character)
{
    // Compared before the new id is stored, so a repeated character keeps its running action.
    const bool unchanged = character == m_AvatarId || !IsCharacter(character);
    m_AvatarId = character;
    if (!unchanged) SetFigureAction(m_AnimIndex);
}

void GfxCustomizeNode::TakeColour(std::int32_t colour)
{
    // Variations from kColourCount up, which GfxCharaSelNode takes as customize sets, are refused,
    // so the preset lookup gets an index in range.
    if (colour != m_ColorVariation && colour >= 0 && colour < PlayerClut::kColourCount) m_ColorVariation = colour;
}

void GfxCustomizeNode::SetAnimation(std::int32_t index)
{
    m_AnimIndex = index;
    SetFigureAction(m_AnimIndex);
    // The movie is told the new index and the count, such as 2 and 3, even if there is no
    // character and SetFigureAction did nothing.
    const GFxValue pattern[2] = {GFxValue(static_cast<double>(m_AnimIndex)), GFxValue(static_cast<double>(kAnimCount))};
    Broadcast(kImagePatternEvent, pattern, 2);
}

void GfxCustomizeNode::OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count)
{
    const std::int32_t side = ReadIntArgument(args, count, 0);
    const auto is = [&](const char* expected) { return IsEvent(name, length, expected); };
    if (is(kCurrentAvatarEvent)) {
        m_FlgColorDirty = true;
        // The node has no side of its own and follows whichever side the event names.
        ShowCharacter(SideState(side).ui_current_avatar);
    } else if (is(kCurrentColorEvent)) {
        TakeColour(SideState(side).ui_current_color_variation);
    } else if (is(kCurrentAvatarRandomEvent)) {
        const TeamProfile::Entry* last = LastEntry(side);
        ShowCharacter(last ? last->avatar_id : -1);
        TakeColour(last ? static_cast<std::int32_t>(last->color_variation) : 0);
    } else if (is(kExcludeColorEvent)) {
        const TeamProfile::Entry* last = LastEntry(side);
        TakeColour(last ? static_cast<std::int32_t>(last->color_variation) : 0);
    } else if (is(kColorSceneEvent)) {
        // Argument 0 is a switch here, not a side: above 0 turns customize mode on.
        m_FlgCustomizeMode = side > 0;
    } else if (m_FlgAnimFix) {
        OnCustomizeEvent(name, length, args, count);
    }
}

bool GfxCustomizeNode::OnCustomizeEvent(const char* name, std::size_t length, const GFxValue* args,
                                        std::uint32_t count)
{
    const auto is = [&](const char* expected) { return IsEvent(name, length, expected); };
    if (is(kChangeAnimeEvent)) {
        // Goes 1, 2, 3 and back to 1. Offset 0 must not occur: for character 5 it gives action 15,
        // which is character 4 with offset 3.
        SetAnimation(m_AnimIndex >= kAnimCount ? 1 : m_AnimIndex + 1);
    } else if (is(kResetAnimeEvent)) {
        SetAnimation(1);
    } else if (is(kClearColorEvent)) {
        m_CustomColors.clear();
        // Stops the clock, so both shifts are 0 until the next selection.
        m_BlinkTimer = 0;
        m_FlgSelectBlink = false;
    } else if (is(kAddColorEvent)) {
        // One value per customisable part; the palette reads no more, so
        // a movie sending on cannot grow the list without bound.
        if (m_CustomColors.size() < static_cast<std::size_t>(PlayerClut::kMaskPartCount)) {
            m_CustomColors.push_back(ReadIntArgument(args, count, 0));
        }
    } else if (is(kSelectColorEvent)) {
        // Restarts a running blink from its first phase, so the newly selected part lights up at
        // its brightest.
        m_BlinkTimer = kSelectBlinkFrames;
        m_FlgSelectBlink = true;
        m_SelectedColor = ReadIntArgument(args, count, 0);
    } else if (is(kAlternativeColorEvent)) {
        // The flag is argument 0 here, while GfxCharaSelNode reads it from argument 1 of the same
        // event.
        m_FlgAlternative = ReadBoolArgument(args, count, 0);
    } else {
        return false;
    }
    return true;
}

} // namespace application
