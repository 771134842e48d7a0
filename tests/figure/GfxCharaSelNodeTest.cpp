// The select-screen figure node: its slides, its events and the argument
// rules, the colour updates and the order decisions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FigureTestSupport.h"
#include "app/anim/AnimObj.h"
#include "app/figure/GfxCharaSelNode.h"
#include "app/figure/GfxCharaSelNodeDraw.h"

namespace application {
namespace {

using figure_test::FigureFixture;

// The node takes side, member and scene. Its state is driven by broadcast events and read back
// from the first object of its figure. Character c shows action 2c + 1, or 2c + 2 after some order
// decisions, so the expected action numbers below follow from the avatar ids.
class GfxCharaSelNodeTest : public FigureFixture {
protected:
    // Needs a node that already has its figure, so the tests call Start first.
    static int ActionOf(const GfxCharaSelNode& node) { return node.GetFigure()->GetFirst()->m_CurrentAction; }
    static float Y(const GfxCharaSelNode& node) { return node.GetPosition().m_Impl.y; }
};

// Character 0 gives action 2 x 0 + 1 = 1. Frames alone do not move the node: it stays at -300
// until an event starts the slide.
TEST_F(GfxCharaSelNodeTest, BeforeTheFirstAvatarEventTheFigureHoldsCharacterZeroHidden)
{
    GfxCharaSelNode node(0, 0, 0);
    Start(node);
    Step(node, 3);
    EXPECT_EQ(node.GetAvatarId(), 0);
    EXPECT_EQ(ActionOf(node), 1);
    EXPECT_EQ(Y(node), -300.0f);
    EXPECT_EQ(node.GetFigure()->GetFirst()->m_Position, (halde::HdVector3{-32.0f, -300.0f, 0.0f}));
    EXPECT_EQ(node.GetMode(), GfxCharaSelNode::kModeRest);
    EXPECT_FALSE(node.GetDraw()->IsFlashing());
}

// From -300 at 12 units a frame, the select screen's figure reaches 0 after exactly 25 frames.
// Scene 1 rests at 3: the same start and step would need 303 / 12 = 25.25 frames, which agrees
// with the 26 expected and a last step cut short at the resting place.
TEST_F(GfxCharaSelNodeTest, ASlideInReachesItsPlaceAndStartsTheFlash)
{
    struct Case {
        int m_Scene;
        int m_Frames;
        float m_ShownY;
    };
    for (const Case c : {Case{0, 25, 0.0f}, Case{1, 26, 3.0f}}) {
        // In scene 1 a side without a team has no character, so the entry must exist before the
        // node starts.
        AddMember(1, 4, 2);
        GfxCharaSelNode node(1, 0, c.m_Scene);
        Start(node);
        Send("NodeEventCharaSelPlayStart", {Number(1), Number(0)});
        ASSERT_EQ(node.GetMode(), GfxCharaSelNode::kModeSlideIn) << c.m_Scene;
        // Stops one frame short, to show that the flash begins with the arrival and not before it.
        Step(node, c.m_Frames - 1);
        EXPECT_LT(Y(node), c.m_ShownY) << c.m_Scene;
        EXPECT_FALSE(node.GetDraw()->IsFlashing());
        Step(node);
        EXPECT_EQ(Y(node), c.m_ShownY) << c.m_Scene;
        EXPECT_EQ(node.GetMode(), GfxCharaSelNode::kModeRest);
        EXPECT_TRUE(node.GetDraw()->IsFlashing());
        EXPECT_EQ(node.GetFigure()->GetFirst()->m_Position.m_Impl.y, c.m_ShownY);
        // Slid out again, it parks at -300.
        Send("NodeEventUIPlayEnd");
        Step(node, 30);
        EXPECT_EQ(Y(node), c.m_Scene == 0 ? -300.0f : c.m_ShownY) << "only the select screen slides out";
        // Empties the team, so the next case again starts with a single entry.
        application::BattleProfile::GetInstance().Reset();
    }
}

// Mode 2 is the slide out and 0 is rest. The last three nodes each break one condition: a second
// member, scene 1, and a side other than 0 and 1.
TEST_F(GfxCharaSelNodeTest, OnlyTheFirstMembersOfTheSelectScreenSlideOut)
{
    GfxCharaSelNode nodes[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {2, 0, 0}};
    // Every node is started before the one broadcast, so all five receive the same event.
    for (GfxCharaSelNode& node : nodes) Start(node);
    Send("NodeEventUIPlayEnd");
    std::vector<int> modes;
    for (const GfxCharaSelNode& node : nodes) modes.push_back(node.GetMode());
    EXPECT_EQ(modes, (std::vector<int>{2, 2, 0, 0, 0}));
}

TEST_F(GfxCharaSelNodeTest, ArgumentsReadAsNumbersOrZeroAndSidesSelectTheirStateByTheirLowestBit)
{
    GfxCharaSelNode first(0, 0, 0);
    GfxCharaSelNode second(1, 1, 0);
    Start(first);
    Start(second);
    // Too few arguments: the member reads 0; a string reads 0.
    Send("NodeEventCharaSelPlayStart", {Number(0)});
    EXPECT_EQ(first.GetMode(), GfxCharaSelNode::kModeSlideIn);
    // The string reads as member 0, so the event means side 1, member 0, and the node of member 1
    // stays at rest.
    Send("NodeEventCharaSelPlayStart", {Number(1), GFxValue("1")});
    EXPECT_EQ(second.GetMode(), GfxCharaSelNode::kModeRest);
    // 1.9 and 1.2 both become 1, which matches the second node's side and member.
    Send("NodeEventCharaSelPlayStart", {Number(1.9), Number(1.2)});
    EXPECT_EQ(second.GetMode(), GfxCharaSelNode::kModeSlideIn) << "numbers are truncated";

    // Side 3 reads side 1's state but is not side 1.
    Side(1).ui_current_avatar = 6;
    Send("NodeEventCharaSelCurrentAvatar", {Number(3)});
    EXPECT_EQ(second.GetAvatarId(), 0);
    EXPECT_TRUE(second.IsColorDirty()) << "every avatar event marks the palette";
    // The node compares the full side number, 3 with 3, but looks up its state by the lowest bit,
    // 3 & 1 = 1. It therefore shows side 1's avatar 6 with action 2 x 6 + 1 = 13.
    GfxCharaSelNode third(3, 0, 7);
    Start(third);
    EXPECT_EQ(third.GetDraw(), nullptr) << "scene 7 has no portrait";
    Send("NodeEventCharaSelCurrentAvatar", {Number(3)});
    EXPECT_EQ(third.GetAvatarId(), 6);
    EXPECT_EQ(ActionOf(third), 13);
    Send("NodeEventCharaSelCurrentAvatar", {});
    EXPECT_EQ(first.GetAvatarId(), 0);
    // Character ids run from 0 to 37, so 38 is the first one beyond them. The id is stored all the
    // same, and the figure keeps action 1.
    Side(0).ui_current_avatar = 38;
    Send("NodeEventCharaSelCurrentAvatar", {GFxValue(true)});
    EXPECT_EQ(first.GetAvatarId(), 38) << "a bool reads as side 0";
    EXPECT_EQ(ActionOf(first), 1) << "an id beyond the characters sets no action";
    // This node has been sliding in since the first event but was not stepped until now: five
    // frames bring it from -300 to -240.
    Step(first, 5);
    EXPECT_EQ(first.GetPosition().m_Impl.y, -300.0f + 5 * 12.0f) << "the slide still runs";
}

// A colour event marks the palette when its side matches, the value is a colour and it differs
// from the one shown; each broadcast below fails one of these conditions until the last. The next
// step rebuilds the palette and clears the mark.
TEST_F(GfxCharaSelNodeTest, ColourEventsMarkThePaletteOnlyWhenTheColourChanges)
{
    GfxCharaSelNode node(0, 0, 0);
    EXPECT_TRUE(node.IsColorDirty());
    Start(node);
    EXPECT_FALSE(node.IsColorDirty()) << "Setup built the palette";
    Step(node, 5);
    EXPECT_FALSE(node.IsColorDirty());

    Side(0).ui_current_color_variation = 0;
    Send("NodeEventCharaSelCurrentColor", {Number(0)});
    EXPECT_FALSE(node.IsColorDirty()) << "the colour shown already";
    Side(0).ui_current_color_variation = 15;
    Send("NodeEventCharaSelCurrentColor", {Number(0)});
    EXPECT_FALSE(node.IsColorDirty()) << "15 and above are no colours";
    // Colours from 10 to 14 are customise sets, so 12 stands for set 2.
    Side(0).ui_current_color_variation = 12;
    Send("NodeEventCharaSelCurrentColor", {Number(1)});
    EXPECT_FALSE(node.IsColorDirty()) << "the other side's";
    Send("NodeEventCharaSelCurrentColor", {Number(0)});
    EXPECT_EQ(node.GetColorVariation(), 12);
    EXPECT_TRUE(node.IsColorDirty());
    Step(node);
    EXPECT_FALSE(node.IsColorDirty());

    // A customise set takes its alternative flag from its record.
    Send("NodeEventIsAlternativeColor", {Number(0), GFxValue(true)});
    EXPECT_TRUE(node.IsAlternative());
    // The palette rebuild reads the flag from the set's record and overrides what the event has
    // just set.
    Step(node);
    EXPECT_FALSE(node.IsAlternative()) << "the owner's empty set 2 has no alternative colour";
    Send("NodeEventIsAlternativeColor", {Number(0), Number(1)});
    EXPECT_FALSE(node.IsAlternative()) << "only a boolean sets it";
    Send("NodeEventIsAlternativeColor", {Number(0)});
    EXPECT_FALSE(node.IsAlternative());
}

// The random event takes both character and colour from the last entry, here 5 and 7, giving
// action 2 x 5 + 1 = 11. The exclude event picks up a changed colour from the same entry.
TEST_F(GfxCharaSelNodeTest, RandomAndExcludedColoursFollowTheTeamsLastEntry)
{
    GfxCharaSelNode node(1, 0, 0);
    Start(node);
    AddMember(1, 9, 3);
    AddMember(1, 5, 7);
    Send("NodeEventCharaSelCurrentAvatarRandom", {Number(1)});
    EXPECT_EQ(node.GetAvatarId(), 5);
    EXPECT_EQ(node.GetColorVariation(), 7);
    EXPECT_EQ(ActionOf(node), 11);
    Side(1).team.m_Member[1].color_variation = 4;
    Send("NodeEventCharaSelExcludeColor", {Number(1)});
    EXPECT_EQ(node.GetColorVariation(), 4);
    // The entries stay in the array and just the count drops, so the node has to go by the count.
    // With no entry it holds avatar -1 and colour 0.
    Side(1).team.m_MemberCount = 0;
    Send("NodeEventCharaSelCurrentAvatarRandom", {Number(1)});
    EXPECT_EQ(node.GetAvatarId(), -1);
    EXPECT_EQ(node.GetColorVariation(), 0);
    Step(node);
    // Without a character x is 0 as well, where a shown figure has an offset of -32.
    EXPECT_EQ(node.GetFigure()->GetFirst()->m_Position, (halde::HdVector3{0.0f, -300.0f, 0.0f})) << "parked";
}

// The entry shown is the node's member number plus the retired count. With one retired, member 0
// moves to entry 1, while member 2 would need entry 3 of a team that ends at 2 and is left without
// a character.
TEST_F(GfxCharaSelNodeTest, AnOrderDecisionShowsTheSlotsEntryAndFlashesAfterTwentyFrames)
{
    AddMember(0, 2, 1);
    AddMember(0, 7, 5, true);
    AddMember(0, 9, 0);
    GfxCharaSelNode first(0, 0, 1);
    GfxCharaSelNode third(0, 2, 1);
    GfxCharaSelNode other(1, 0, 1);
    Start(first);
    Start(third);
    Start(other);
    EXPECT_EQ(first.GetAvatarId(), 2);
    EXPECT_EQ(third.GetAvatarId(), 9);
    EXPECT_EQ(other.GetAvatarId(), -1) << "side 1 has no team";

    Side(0).team.m_RetiredMemberCount = 1;
    Send("eventOrderDecision", {Number(0)});
    EXPECT_EQ(first.GetAvatarId(), 7) << "the second entry, past the retired one";
    EXPECT_EQ(first.GetColorVariation(), 5);
    EXPECT_TRUE(first.IsAlternative());
    EXPECT_EQ(ActionOf(first), 16) << "2c + 2";
    EXPECT_EQ(third.GetAvatarId(), -1) << "beyond the members";
    EXPECT_EQ(first.GetDraw()->GetTint(), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.4f}));
    EXPECT_EQ(first.GetMode(), GfxCharaSelNode::kModeDecisionWait);
    // Nineteen frames leave the wait running; the twentieth starts the flash and returns the node
    // to rest.
    Step(first, 19);
    EXPECT_FALSE(first.GetDraw()->IsFlashing());
    Step(first);
    EXPECT_TRUE(first.GetDraw()->IsFlashing());
    EXPECT_EQ(first.GetMode(), GfxCharaSelNode::kModeRest);

    // The argument does not filter by side: this side 0 node reacts to both values, with action 16
    // for 0 and 15 for 1.
    Send("eventOrderDecision", {Number(1)});
    EXPECT_EQ(ActionOf(first), 15) << "2c + 1";
}

// Team entries and avatar events may carry any int: an id beyond the
// characters sets no action at an order decision (2 x id would overflow).
TEST_F(GfxCharaSelNodeTest, AnIdBeyondTheCharactersSetsNoActionAtADecision)
{
    // A team entry holds 16 bits of id; the side's current avatar any int.
    AddMember(0, 32767, 0);
    // Scene 1 reads the team entry at the start, so the oversized id is in place before any event
    // arrives.
    GfxCharaSelNode first(0, 0, 1);
    Start(first);
    EXPECT_EQ(first.GetAvatarId(), 32767);
    // The figure keeps the action it was made with.
    const int made = ActionOf(first);
    // Both values are tried because each one leads to a different action formula.
    for (const int flag : {0, 1}) {
        Send("eventOrderDecision", {Number(flag)});
        EXPECT_EQ(ActionOf(first), made) << flag;
    }
    // The smallest int, written as a subtraction because 2147483648 itself does not fit an int.
    Side(0).ui_current_avatar = -2147483647 - 1;
    Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
    Send("eventOrderDecision", {Number(0)});
    EXPECT_EQ(ActionOf(first), made);
}

// Three entries make a team full. The node of member 0 then takes the alternative flag from the
// third entry, not from its own, and gets the green tint in place of its side's red or blue.
TEST_F(GfxCharaSelNodeTest, AFullTeamShowsTheFixedLookFromTheStart)
{
    AddMember(1, 2, 1);
    AddMember(1, 3, 2);
    AddMember(1, 4, 3, true);
    GfxCharaSelNode full(1, 0, 0);
    GfxCharaSelNode open(0, 0, 0);
    Start(full);
    Start(open);
    EXPECT_EQ(full.GetDraw()->GetTint(), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.2f}));
    EXPECT_TRUE(full.IsAlternative()) << "the third entry's flag";
    EXPECT_EQ(open.GetDraw()->GetTint(), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.25f}));
    // The event gives the same look to a side whose team is still empty.
    Send("NodeEventCharaSelFixTeamMember", {Number(0)});
    EXPECT_EQ(open.GetDraw()->GetTint(), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.2f}));
}

// Going from character 0 to 12 clears the flag and sets action 2 x 12 + 1 = 25. Sending 12 again
// is no change, so a flag set in between survives.
TEST_F(GfxCharaSelNodeTest, AvatarChangesSetTheShownActionAndDropTheAlternativeOfAnOpenTeam)
{
    GfxCharaSelNode node(0, 0, 0);
    Start(node);
    Send("NodeEventIsAlternativeColor", {Number(0), GFxValue(true)});
    Side(0).ui_current_avatar = 12;
    Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
    EXPECT_EQ(ActionOf(node), 25);
    EXPECT_FALSE(node.IsAlternative());
    Side(0).ui_current_avatar = 12;
    Send("NodeEventIsAlternativeColor", {Number(0), GFxValue(true)});
    Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
    EXPECT_TRUE(node.IsAlternative()) << "the character shown already keeps its colours";
}

// Side 1 and member 2 count from zero while the target names count from one, hence dot2_3. The
// portrait goes to the _dst target and the figure to _src.
TEST_F(GfxCharaSelNodeTest, TheNodeSubmitsItsPortraitAndTheFigureIntoTheSlotsTargets)
{
    GfxCharaSelNode node(1, 2, 0);
    Start(node);
    DrawOrderTable table;
    node.SubmitDraws(table);
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    EXPECT_EQ(table.CountDraws(targets.FindIndex("gfx_ui_dot2_3_dst")), 1);
    EXPECT_EQ(table.CountDraws(targets.FindIndex("gfx_ui_dot2_3_src")), 1);
    // Compares pointers: the figure draws with the node's own matrix object, so a change to that
    // matrix reaches both.
    EXPECT_EQ(node.GetFigure()->GetFirst()->GetProjection(), node.GetMatrix());
    // The figure space: (-190, -10) and (190, 390) at the corners of clip
    // space, shifted by the translation.
    const halde::HdMatrix4& m = node.GetMatrix()->GetMatrix();
    // The corners are half a unit off the round numbers, x by +0.5 and y by -0.5. The spans stay
    // 380 and 400, from -189.5 to 190.5 and from -10.5 to 389.5.
    const halde::HdVector4 low = halde::HdMatrix4::Transform(halde::HdVector4(-189.5f, -10.5f, -1.0f, 1.0f), m);
    const halde::HdVector4 high = halde::HdMatrix4::Transform(halde::HdVector4(190.5f, 389.5f, -1.0f, 1.0f), m);
    EXPECT_NEAR(low.m_Impl.x, -1.0f, 1e-5f);
    EXPECT_NEAR(low.m_Impl.y, -1.0f, 1e-5f);
    EXPECT_NEAR(high.m_Impl.x, 1.0f, 1e-5f);
    EXPECT_NEAR(high.m_Impl.y, 1.0f, 1e-5f);
}

} // namespace
} // namespace application
