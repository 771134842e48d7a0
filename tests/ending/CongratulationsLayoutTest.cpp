// Where the congratulations lines put their figures: who stands in which
// line, in which list order, facing which way, from where to where, and the
// passes' colours. The expected places are the screen's layout numbers,
// worked out by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EndingTestSupport.h"
#include "app/battle/lua/BattleLuaLibrary.h"
#include "app/figure/CongratulationsBrightnessDraw.h"
#include "app/figure/CongratulationsNodeHook.h"
#include "app/figure/CongratulationsShadowDraw.h"

namespace ending_test {
namespace {

// Places come out of float divisions, and mirrored ones need not match to the last digit:
// 107.04226 on the right stands against -107.04224 on the left. Values compared exactly, such as
// flips and heights, do not need it.
constexpr float kNear = 0.001f;

// One figure as expected right after the node is made. Heights are left out because a whole line
// shares one, which is passed to ExpectPlaced.
struct Placed {
    int m_Character;
    // -1 faces left and 1 faces right.
    float m_Flip;
    // Compared with the object's current position, so it holds only until the figure has moved;
    // m_TargetX is compared with the entry's goal.
    float m_StartX;
    float m_TargetX;
};

struct LineCase {
    const char* m_What;
    int m_Rank;
    std::vector<int> m_Beaten;
    // In list order.
    std::vector<Placed> m_Figures;
};

// Each test sets rank and run through EndingWorld first, then makes the node for a line and reads
// its figures without advancing it, so start places and first states are still there to see.
class CongratulationsLayoutTest : public ::testing::Test, protected EndingWorld {
protected:
    static void ExpectPlaced(const CongratulationsNode& node, const std::vector<Placed>& expected, float y,
                             const std::string& what)
    {
        const CongratulationsNode::FigureList& figures = node.GetFigures();
        // Longer lists are accepted so that a test can check just the first few of many; callers
        // that mean the whole list check its size themselves. A failed assertion leaves this
        // helper, not the calling test.
        ASSERT_GE(figures.size(), expected.size()) << what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const CongratulationsNode::FigureEntry& entry = figures[i];
            const AnimObj* obj = entry.GetObject();
            ASSERT_NE(obj, nullptr) << what << " " << i;
            EXPECT_EQ(entry.m_AvatarId, expected[i].m_Character) << what << " " << i;
            EXPECT_EQ(obj->m_Flip.m_Impl.x, expected[i].m_Flip) << what << " " << i;
            EXPECT_NEAR(obj->m_Position.m_Impl.x, expected[i].m_StartX, kNear) << what << " " << i;
            EXPECT_NEAR(entry.m_Target.m_Impl.x, expected[i].m_TargetX, kNear) << what << " " << i;
            // Start and target share the height, so these figures walk purely sideways.
            EXPECT_EQ(obj->m_Position.m_Impl.y, y) << what << " " << i;
            EXPECT_EQ(entry.m_Target.m_Impl.y, y) << what << " " << i;
            EXPECT_EQ(entry.m_State, CongratulationsNode::kFigureWalking) << what << " " << i;
            // Actions are numbered in blocks of six per character: for character 7 the walk is 42
            // + kActionWalk.
            EXPECT_EQ(obj->m_CurrentAction, 6 * expected[i].m_Character + CongratulationsNode::kActionWalk)
                << what << " " << i;
        }
    }
};

// The places are screen distances divided by the line's scale of 0.71. Six opponents spread over
// -380 to 380 in steps of 152, so the outermost stands at 380 / 0.71 = 535.21126 and the next at
// 228 / 0.71 = 321.12676. The last beaten comes first in the list, except that 33 goes to the
// front. Its target is shifted by 25 / 0.71 = 35.21 against the way it came in from, or towards
// where it walks: 0 becomes -35.21 from the right, -535.21 becomes -500 from the left. Its start
// is not shifted.
TEST_F(CongratulationsLayoutTest, BeatenOpponentsWalkInFromBothSidesOrFromTheRight)
{
    const LineCase cases[] = {
        {"rank 1, six opponents: three from each side",
         1,
         {2, 3, 4, 5, 6, 7},
         {{7, -1, 1245.0704f, 535.21126f},
          {6, -1, 1030.9859f, 321.12676f},
          {5, -1, 816.9014f, 107.04226f},
          {4, 1, -1245.0704f, -535.21124f},
          {3, 1, -1030.9859f, -321.12674f},
          {2, 1, -816.9014f, -107.04224f}}},
        {"rank 2: all from the right; character 33 first and off its slot",
         2,
         {4, 33, 6},
         {{33, -1, 1352.1127f, -35.21126f}, {6, -1, 1887.3239f, 535.21126f}, {4, -1, 816.9014f, -535.21124f}}},
        {"rank 1: character 33 facing right stands off the other way",
         1,
         {33, 5},
         {{33, 1, -816.9014f, -499.99997f}, {5, -1, 816.9014f, 535.21126f}}},
        {"a single opponent takes the first place", 1, {7}, {{7, -1, 816.9014f, -535.21124f}}},
    };
    for (const LineCase& entry : cases) {
        SetRank(entry.m_Rank);
        // Two team members mark side 0 as the one that played the run; with a single member the
        // line would be read from the other side.
        SetRun(0, {{0}, {1}}, entry.m_Beaten);
        const std::unique_ptr<CongratulationsNode> node = MakeNode(1);
        EXPECT_EQ(node->GetFigures().size(), entry.m_Figures.size()) << entry.m_What;
        ExpectPlaced(*node, entry.m_Figures, 60.0f, entry.m_What);
        EXPECT_TRUE(node->GetBossFigures().empty()) << entry.m_What;
    }
}

TEST_F(CongratulationsLayoutTest, TheOtherCharactersWalkInUnderTheTwoBosses)
{
    // The team {0, 1} and the beaten 2 lie below the range this line draws from, so nothing in it
    // is used up and it is at its fullest.
    SetRank(2);
    SetRun(0, {{0}, {1}}, {2});
    const std::unique_ptr<CongratulationsNode> node = MakeNode(2);
    // 3 to 37 without the bosses 25 and 26 and the variants 30 and 31: 31
    // characters 48.717953 apart; 33 is the 27th (i = 26), first in the
    // list; the others follow from the last candidate down.
    const CongratulationsNode::FigureList& figures = node->GetFigures();
    ASSERT_EQ(figures.size(), 31u);
    // The 30 gaps of 48.717953 span 1461.54, from 730.7693 for character 3 down to -730.7693 for
    // 37. The slot of 33 is 730.7693 - 26 * 48.717953 = -535.90; its target lies about 48.08
    // further right, while its start is still the slot less the common walk of 1846.154.
    ExpectPlaced(*node,
                 {{33, 1, -2382.0513f, -487.82056f}, {37, 1, -2576.9232f, -730.7693f}, {36, 1, -2528.2053f, -682.05135f}},
                 205.0f, "line 2");
    EXPECT_EQ(figures.back().m_AvatarId, 3);
    EXPECT_NEAR(figures.back().m_Target.m_Impl.x, 730.7693f, kNear);
    for (const CongratulationsNode::FigureEntry& entry : figures) {
        for (int absent : {0, 1, 2, 25, 26, 30, 31}) EXPECT_NE(entry.m_AvatarId, absent);
    }

    // The bosses stand where they appear: 25 on the right facing left, then
    // 26 on the left facing right.
    const CongratulationsNode::FigureList& bosses = node->GetBossFigures();
    // The bosses have a list of their own and are not among the 31 above.
    ASSERT_EQ(bosses.size(), 2u);
    const int characters[] = {25, 26};
    const float xs[] = {300.0f, -300.0f};
    const float flips[] = {-1.0f, 1.0f};
    for (std::size_t j = 0; j < 2; ++j) {
        const AnimObj* obj = bosses[j].GetObject();
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(bosses[j].m_AvatarId, characters[j]);
        EXPECT_EQ(obj->m_Position.m_Impl.x, xs[j]);
        EXPECT_EQ(obj->m_Position.m_Impl.y, 345.0f);
        EXPECT_EQ(obj->m_Flip.m_Impl.x, flips[j]);
        // Target and start are equal: a boss does not travel but plays its arrival on the spot.
        EXPECT_EQ(bosses[j].m_Target.m_Impl.x, xs[j]);
        EXPECT_EQ(bosses[j].m_State, CongratulationsNode::kFigureArriving);
        EXPECT_EQ(obj->m_CurrentAction, 6 * characters[j] + CongratulationsNode::kActionArrive);
    }
}

TEST_F(CongratulationsLayoutTest, ASingleCandidateTakesTheFirstPlaceOfLine2)
{
    SetRank(2);
    std::vector<int> beaten;
    // Beating everyone from 3 to 37 but 9 leaves one candidate, as team members and beaten
    // opponents are not shown in this line. With no gaps to divide by, it takes the first slot,
    // 730.7693, and starts 1846.154 to the left, at -1115.3846.
    for (int c = 3; c <= 37; ++c) {
        if (c != 9) beaten.push_back(c);
    }
    SetRun(0, {{0}, {1}, {2}}, beaten);
    const std::unique_ptr<CongratulationsNode> node = MakeNode(2);
    EXPECT_EQ(node->GetFigures().size(), 1u);
    ExpectPlaced(*node, {{9, 1, -1115.3846f, 730.7693f}}, 205.0f, "single");
}

TEST_F(CongratulationsLayoutTest, TheTeamAlwaysFallsInAsThreeFigures)
{
    SetRank(0);
    // Chosen in the order 7 then 5: the line sorts by selection.
    SetRun(0, {{7, 1, true}, {5, 2}}, {});
    // The first member, 7, gets position 1 and the second, 5, position 0, so 5 stands in slot 0 at
    // x -280 and 7 in slot 1 at x 0.
    SetSelection(0, {1, 0});
    const std::unique_ptr<CongratulationsNode> node = MakeNode(0);
    const CongratulationsNode::FigureList& figures = node->GetFigures();
    // Two members still give three entries; the unused slot has id -1 and an object of its own.
    ASSERT_EQ(figures.size(), 3u);
    // Slot 2 (empty), slot 1, slot 0: each inserted at the front.
    const int characters[] = {-1, 7, 5};
    const float xs[] = {280.0f, 0.0f, -280.0f};
    const float flips[] = {-1.0f, -1.0f, 1.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        const AnimObj* obj = figures[i].GetObject();
        ASSERT_NE(obj, nullptr) << i;
        EXPECT_EQ(figures[i].m_AvatarId, characters[i]) << i;
        EXPECT_EQ(obj->m_Position.m_Impl.x, xs[i]) << i;
        EXPECT_EQ(obj->m_Position.m_Impl.y, 480.0f) << i;
        EXPECT_EQ(obj->m_Flip.m_Impl.x, flips[i]) << i;
        EXPECT_EQ(figures[i].m_Target.m_Impl.x, xs[i]) << i;
        // From 480 to -20 with x unchanged: a straight drop of 500.
        EXPECT_EQ(figures[i].m_Target.m_Impl.y, -20.0f) << i;
        EXPECT_EQ(figures[i].m_State, CongratulationsNode::kFigureFalling) << i;
    }
    EXPECT_EQ(figures[1].GetObject()->m_CurrentAction, 6 * 7 + CongratulationsNode::kActionFall);
    EXPECT_EQ(figures[0].GetObject()->m_CurrentAction, 0) << "an empty slot has no action of its own";
    auto* hook = static_cast<CongratulationsNode::CongratulationsNodeHook*>(figures[1].GetObject()->GetHook());
    // The true in the first member's entry reaches the hook as the alternative colour flag, and
    // the avatar id arrives with it.
    EXPECT_TRUE(hook->IsAlternative());
    EXPECT_EQ(hook->GetAvatarId(), 7);
}

// A beaten opponent's id comes from the battle script and may be any int:
// one that names no character walks in without an action (its action number
// would overflow), and the others keep theirs.
TEST_F(CongratulationsLayoutTest, BeatenIdsThatNameNoCharacterWalkInWithoutAnAction)
{
    // Needed before the script below runs, since it calls into the Battle table.
    application::RegisterBattleLuaLibrary(Main());
    SetRank(1);
    SetRun(0, {{0}, {1}}, {});
    // Six times 400000000 is 2400000000, above the largest 32-bit int, and six times -2147483648
    // is below the smallest. 38 would not overflow but is one past the last character, 37. Four
    // calls give four figures, so the third argument of the last call adds none.
    ASSERT_EQ(RunLua("Battle.SetLoseEnemyInfo(0, 400000000) Battle.SetLoseEnemyInfo(0, 4) "
                     "Battle.SetLoseEnemyInfo(0, -2147483648) Battle.SetLoseEnemyInfo(0, 38, 400000000)"),
              "nil");
    const std::unique_ptr<CongratulationsNode> node = MakeNode(1);
    const CongratulationsNode::FigureList& figures = node->GetFigures();
    ASSERT_EQ(figures.size(), 4u);
    for (const CongratulationsNode::FigureEntry& entry : figures) {
        const AnimObj* obj = entry.GetObject();
        ASSERT_NE(obj, nullptr) << entry.m_AvatarId;
        EXPECT_EQ(obj->m_CurrentAction, entry.m_AvatarId == 4 ? 6 * 4 + CongratulationsNode::kActionWalk : 0)
            << entry.m_AvatarId;
    }
}

// Side 0 has one member, so both lines are filled from side 1: its team 8 and 9 in front, its
// beaten 10 and 11 behind. Neither 3 nor 20 shows up.
TEST_F(CongratulationsLayoutTest, ATeamOfOneMeansTheOtherSidePlayedTheRun)
{
    SetRank(1);
    SetRun(0, {{3}}, {20});
    SetRun(1, {{8}, {9}}, {10, 11});
    const std::unique_ptr<CongratulationsNode> line0 = MakeNode(0);
    const std::unique_ptr<CongratulationsNode> line1 = MakeNode(1);
    ASSERT_EQ(line0->GetFigures().size(), 3u);
    // Entry 0 is the empty third slot; slots 1 and 0 follow because each figure is inserted at the
    // front.
    EXPECT_EQ(line0->GetFigures()[1].m_AvatarId, 9);
    EXPECT_EQ(line0->GetFigures()[2].m_AvatarId, 8);
    ASSERT_EQ(line1->GetFigures().size(), 2u);
    EXPECT_EQ(line1->GetFigures()[0].m_AvatarId, 11);
    EXPECT_EQ(line1->GetFigures()[1].m_AvatarId, 10);
}

// The passes' colours per line, and the shadow offset: the fourth row of
// the line's matrix (the projection's translation, which the scale leaves
// alone: x -1/960, y 1/540 - 0.7) moved down or up.
TEST_F(CongratulationsLayoutTest, EachLineBuildsItsTwoPasses)
{
    struct PassCase {
        int m_Line;
        float m_Shadow;
        float m_OffsetY;
        float m_Brightness;
        float m_ShadowStep;
        float m_BrightnessStep;
    };
    const PassCase cases[] = {
        {0, 1.0f, -0.78518516f, 1.0f, 0.038f, 0.038f},
        {1, 0.468813f, -0.54957403f, 0.55451f, 0.035f, 0.035f},
        {2, 0.251472f, -0.31007400f, 0.2704f, 0.03f, 0.032f},
    };
    SetRank(2);
    SetRun(0, {{0}, {1}}, {2, 3});
    for (const PassCase& entry : cases) {
        const std::unique_ptr<CongratulationsNode> node = MakeNode(entry.m_Line);
        const CongratulationsNode::ShadowDraw* shadow = node->GetShadowDraw();
        const CongratulationsNode::BrightnessDraw* brightness = node->GetBrightnessDraw();
        ASSERT_TRUE(shadow && brightness) << entry.m_Line;
        EXPECT_EQ(shadow->m_Color, (application::congratulations_detail::Float4{entry.m_Shadow, 0, 0, 0})) << entry.m_Line;
        // The offset comes out of matrix arithmetic and gets a tolerance; the colours and fade
        // steps are compared exactly.
        EXPECT_NEAR(shadow->m_Offset[0], -0.0010416667f, 1e-6f) << entry.m_Line;
        EXPECT_NEAR(shadow->m_Offset[1], entry.m_OffsetY, 1e-5f) << entry.m_Line;
        EXPECT_NEAR(shadow->m_Offset[2], 0.0f, 1e-6f) << entry.m_Line;
        EXPECT_EQ(shadow->m_Offset[3], 1.0f) << entry.m_Line;
        EXPECT_EQ(brightness->m_Color, (application::congratulations_detail::Float4{entry.m_Brightness, 0, 0, 0}))
            << entry.m_Line;
        EXPECT_EQ(brightness->m_Adjust, (application::congratulations_detail::Float4{}));
        EXPECT_EQ(shadow->m_FadeStep, entry.m_ShadowStep);
        EXPECT_EQ(brightness->m_FadeStep, entry.m_BrightnessStep);
        EXPECT_EQ(shadow->m_Composite.m_Fade, (application::congratulations_detail::Float4{17.72f, 0, 0, 0}));
    }
    // Another line builds nothing.
    const std::unique_ptr<CongratulationsNode> other = MakeNode(3);
    EXPECT_TRUE(other->GetFigures().empty());
    EXPECT_FALSE(other->GetShadowDraw());
}

} // namespace
} // namespace ending_test
