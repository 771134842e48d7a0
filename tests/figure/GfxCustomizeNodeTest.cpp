// The colour-customize figure node: the menu's animations and broadcasts,
// the customize events, and the blink clock of the edited part.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FigureTestSupport.h"
#include "app/anim/AnimObj.h"
#include "app/figure/GfxCustomizeNode.h"
#include "app/figure/GfxCustomizeNodeDraw.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using figure_test::FigureFixture;
using tarn_test::RecordingUiReceiver;

// Character c has three animations here, actions 3c + 1 to 3c + 3, unlike the two of the select
// screen's node. The constructor's second argument decides whether the node takes part in
// customizing; without it, the animation and part colour events have no effect.
class GfxCustomizeNodeTest : public FigureFixture {
protected:
    static int ActionOf(const GfxCustomizeNode& node) { return node.GetFigure()->GetFirst()->m_CurrentAction; }
    // The highlight and other brightness the node builds the palette with
    // in the frame just stepped.
    static std::pair<int, int> Shifts(const GfxCustomizeNode& node)
    {
        // The timer is read once, so both shifts belong to the same frame.
        const int t = node.GetBlinkTimer();
        return {node.GetHighlightShift(t), GfxCustomizeNode::GetOtherShift(t)};
    }
};

// Character 4 starts at 3 x 4 + 1 = 13, goes on to 14 and 15 and wraps back to 13. Each change
// broadcasts the new animation number together with the count of 3.
TEST_F(GfxCustomizeNodeTest, ChangeAnimeCyclesTheThreeAnimationsAndBroadcastsEach)
{
    GfxCustomizeNode node(1, true);
    Start(node);
    Side(0).ui_current_avatar = 4;
    Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
    EXPECT_EQ(ActionOf(node), 13);
    // Created after the avatar event, so it records just the events that follow.
    RecordingUiReceiver receiver;
    std::vector<int> actions;
    for (int i = 0; i < 3; ++i) {
        Send("eventCustomChangeAnime");
        actions.push_back(ActionOf(node));
    }
    EXPECT_EQ(actions, (std::vector<int>{14, 15, 13}));
    std::vector<std::vector<RecordingUiReceiver::Value>> patterns;
    for (const RecordingUiReceiver::Event& event : receiver.m_Events) {
        if (event.m_Name == GfxCustomizeNode::kImagePatternEvent) patterns.push_back(event.m_Args);
    }
    using V = std::vector<RecordingUiReceiver::Value>;
    const auto n = &RecordingUiReceiver::Number;
    EXPECT_EQ(patterns, (std::vector<V>{V{n(2), n(3)}, V{n(3), n(3)}, V{n(1), n(3)}}));

    // Moves off the first animation, so the reset has something to undo.
    Send("eventCustomChangeAnime");
    Send("eventCustomResetAnime");
    EXPECT_EQ(node.GetAnimIndex(), 1);
    EXPECT_EQ(ActionOf(node), 13);
    ASSERT_GE(receiver.m_Events.size(), 2u);
    // The node broadcasts the pattern while it is still handling the reset, so the receiver
    // records the pattern first and the reset last. The pattern is therefore the last event but
    // one.
    const RecordingUiReceiver::Event& last = receiver.m_Events[receiver.m_Events.size() - 2];
    EXPECT_EQ(last.m_Name, GfxCustomizeNode::kImagePatternEvent) << "sent while the reset was delivered";
    EXPECT_EQ(last.m_Args, (V{n(1), n(3)}));
}

// An id from a script may be any int: one beyond the characters sets no
// action however the animation changes (3 x id would overflow).
TEST_F(GfxCustomizeNodeTest, AnIdBeyondTheCharactersSetsNoActionAtAnyAnimation)
{
    GfxCustomizeNode node(1, true);
    Start(node);
    Side(0).ui_current_avatar = 4;
    Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
    // Two ids whose triple does not fit an int, and 38, the first id beyond the characters. The
    // figure keeps action 13 from character 4 through all the events.
    for (const std::int32_t id : {2000000000, -2147483647 - 1, 38}) {
        Side(0).ui_current_avatar = id;
        Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
        Send("eventCustomChangeAnime");
        Send("eventCustomResetAnime");
        EXPECT_EQ(ActionOf(node), 13) << id;
    }
}

TEST_F(GfxCustomizeNodeTest, WithoutAnimFixOnlyTheCharacterAndColourEventsCount)
{
    GfxCustomizeNode node(1, false);
    Start(node);
    RecordingUiReceiver receiver;
    Send("eventCustomChangeAnime");
    Send("eventCustomAddColor", {Number(3)});
    Send("eventCustomSelectColor", {Number(0)});
    Send("NodeEventIsAlternativeColor", {GFxValue(true)});
    EXPECT_EQ(node.GetAnimIndex(), 1);
    EXPECT_TRUE(node.GetCustomColors().empty());
    EXPECT_EQ(node.GetBlinkTimer(), 0);
    EXPECT_FALSE(node.IsAlternative());
    // The four names are the four events sent above; a pattern broadcast would have made a fifth.
    EXPECT_EQ(receiver.GetNames().size(), 4u) << "no pattern broadcast";

    Side(1).ui_current_avatar = 2;
    Side(1).ui_current_color_variation = 6;
    Send("NodeEventCharaSelCurrentAvatar", {Number(1)});
    // Side 3 reads side 1's state by its lowest bit, so colour 6 arrives. Character 2 gives action
    // 3 x 2 + 1 = 7.
    Send("NodeEventCharaSelCurrentColor", {Number(3)});
    EXPECT_EQ(node.GetAvatarId(), 2);
    EXPECT_EQ(node.GetColorVariation(), 6);
    EXPECT_EQ(ActionOf(node), 7);
}

// The presets are 0 to 9. Colour 12 from a team entry is ignored as well, yet the random event
// still takes the character from that entry, so avatar and colour are decided separately.
TEST_F(GfxCustomizeNodeTest, ColoursOfTenOrMoreLeaveThePreset)
{
    GfxCustomizeNode node(0, true);
    Start(node);
    for (int colour : {10, 14, -1, 9}) {
        Side(0).ui_current_color_variation = colour;
        Send("NodeEventCharaSelCurrentColor", {Number(0)});
    }
    EXPECT_EQ(node.GetColorVariation(), 9);
    AddMember(0, 3, 12);
    Send("NodeEventCharaSelExcludeColor", {Number(0)});
    EXPECT_EQ(node.GetColorVariation(), 9);
    Send("NodeEventCharaSelCurrentAvatarRandom", {Number(0)});
    EXPECT_EQ(node.GetAvatarId(), 3);
    EXPECT_EQ(node.GetColorVariation(), 9);
    Side(0).team.m_Member[0].color_variation = 5;
    Send("NodeEventCharaSelExcludeColor", {Number(2)});
    EXPECT_EQ(node.GetColorVariation(), 5) << "side 2 is side 0";
}

// After a selection the highlight starts at 264 and falls by 6 a frame, reaching 264 - 43 x 6 = 6
// in the 44th frame, while the other parts stay at -65. Then a 30-frame cycle begins: five frames
// at -20, then 25 frames from 150 down to 150 - 24 x 6 = 6.
TEST_F(GfxCustomizeNodeTest, TheEditedPartGlowsAfterASelectionThenBlinksUntilTheListIsCleared)
{
    GfxCustomizeNode node(1, true);
    Start(node);
    Send("NodeEventCustomizeColorScene", {Number(1)});
    ASSERT_TRUE(node.IsCustomizeMode());
    for (int value : {3, 7, 30}) Send("eventCustomAddColor", {Number(value)});
    EXPECT_EQ(node.GetCustomColors(), (std::vector<std::int32_t>{3, 7, 30}));
    // Customize mode and a filled list are not enough for a highlight; it takes a selection.
    Step(node);
    EXPECT_EQ(Shifts(node), (std::pair<int, int>{0, 0})) << "no selection yet";

    Send("eventCustomSelectColor", {Number(2)});
    EXPECT_EQ(node.GetSelectedColor(), 2);
    std::vector<int> highlight;
    for (int frame = 0; frame < 44; ++frame) {
        Step(node);
        highlight.push_back(Shifts(node).first);
        ASSERT_EQ(Shifts(node).second, -65) << frame;
    }
    EXPECT_EQ(highlight.front(), 264);
    EXPECT_EQ(highlight[1], 258);
    EXPECT_EQ(highlight.back(), 6);
    std::vector<int> cycle;
    // One frame more than the cycle is long, so the last value shows the restart.
    for (int frame = 0; frame < 31; ++frame) {
        Step(node);
        cycle.push_back(Shifts(node).first);
    }
    EXPECT_EQ(std::vector<int>(cycle.begin(), cycle.begin() + 6), (std::vector<int>{-20, -20, -20, -20, -20, 150}));
    EXPECT_EQ(cycle[29], 6);
    EXPECT_EQ(cycle[30], -20) << "the cycle starts again";

    // Clearing empties the list and also ends the blinking, with both shifts back at 0.
    Send("eventCustomClearColor");
    Step(node);
    EXPECT_EQ(Shifts(node), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(node.GetCustomColors().empty());
}

TEST_F(GfxCustomizeNodeTest, TheColourListHoldsOneValuePerPartAtMost)
{
    GfxCustomizeNode node(1, true);
    Start(node);
    // Forty events with values from 0 to 30 leave 24 entries, so the list stops growing at its
    // limit.
    for (int value = 0; value < 40; ++value) Send("eventCustomAddColor", {Number(value % 31)});
    EXPECT_EQ(node.GetCustomColors().size(), 24u);
}

// This figure does not slide: it stands at y 16 from its first drawn frame.
TEST_F(GfxCustomizeNodeTest, TheFigureIsDrawnIntoTheScenesTargetsAndParkedWithoutCharacter)
{
    GfxCustomizeNode node(0, false);
    Start(node);
    DrawOrderTable table;
    node.SubmitDraws(table);
    NamedRTFactory& targets = NamedRTFactory::GetInstance();
    EXPECT_EQ(table.CountDraws(targets.FindIndex("gfx_ui_dot1_1_dst")), 1);
    EXPECT_EQ(table.CountDraws(targets.FindIndex("gfx_ui_dot1_1_src")), 1);
    EXPECT_EQ(node.GetFigure()->GetFirst()->m_Position, (halde::HdVector3{-32.0f, 16.0f, 0.0f}));
    EXPECT_FALSE(node.IsColorDirty());

    // With an empty team the random event leaves avatar -1, and the next drawn frame moves the
    // figure out of view to y -300.
    Side(0).team.m_MemberCount = 0;
    Send("NodeEventCharaSelCurrentAvatarRandom", {Number(0)});
    EXPECT_EQ(node.GetAvatarId(), -1);
    Step(node);
    EXPECT_EQ(node.GetFigure()->GetFirst()->m_Position, (halde::HdVector3{0.0f, -300.0f, 0.0f}));
}

} // namespace
} // namespace application
