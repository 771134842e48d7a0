// The congratulations sequence as the line nodes run it among themselves
// through UI events, watched by a recording receiver: the arrival, the
// bosses, the victory pose, the ending type and the fade, for ranks 0, 1
// and 2 on the fixture bank.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EndingTestSupport.h"
#include "app/figure/CongratulationsBrightnessDraw.h"
#include "app/figure/CongratulationsShadowDraw.h"
#include "app/script/GameRandom.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace ending_test {
namespace {

using Names = std::vector<std::string>;

constexpr const char* kStart = "eventCongratulationsAvatarActionStart";
constexpr int kFrameLimit = 600;

class CongratulationsSequenceTest : public ::testing::Test, protected EndingWorld {
protected:
    // One node per line 0 to 2 (joining after the receiver, so the receiver
    // hears every event before the nodes answer it).
    void MakeNodes(int rank)
    {
        SetRank(rank);
        for (int line = 0; line <= 2; ++line) m_Nodes.push_back(MakeNode(line));
    }
    std::vector<CongratulationsNode*> Nodes() const
    {
        std::vector<CongratulationsNode*> nodes;
        for (const auto& node : m_Nodes) nodes.push_back(node.get());
        return nodes;
    }
    // Frames until the receiver heard the event; the number of frames.
    int RunUntil(const std::string& event)
    {
        for (int frame = 1; frame <= kFrameLimit; ++frame) {
            Frame(Nodes());
            if (Heard(event)) return frame;
        }
        ADD_FAILURE() << "never heard " << event;
        return -1;
    }
    bool Heard(const std::string& event) const
    {
        const Names names = m_Receiver.GetNames();
        return std::find(names.begin(), names.end(), event) != names.end();
    }
    // The names heard since the last call.
    Names Take()
    {
        Names names = m_Receiver.GetNames();
        m_Receiver.m_Events.clear();
        return names;
    }

    tarn_test::RecordingUiReceiver m_Receiver;
    std::vector<std::unique_ptr<CongratulationsNode>> m_Nodes;
};

TEST_F(CongratulationsSequenceTest, RankZeroPlaysTheTeamAloneAndCountsItsOwnReports)
{
    SetRun(0, {{4}, {5}}, {6, 7});
    MakeNodes(0);
    EXPECT_EQ(Frame(Nodes()), 0) << "nothing plays before the start";
    Send(kStart);
    Take();
    RunUntil("eventInActionEnd");
    // Its own report is counted at once, inside the same broadcast.
    EXPECT_EQ(Take(), (Names{"eventInActionEnd", "eventBossAppearStart"}));
    // Without bosses the appearance ends on the next frame.
    Frame(Nodes());
    EXPECT_EQ(Take(), (Names{"eventBossAppearEnd", "eventVictoryStart"}));
    for (const CongratulationsNode::FigureEntry& entry : m_Nodes[0]->GetFigures()) {
        EXPECT_EQ(entry.m_State, CongratulationsNode::kFigureVictoryPose);
    }
    RunUntil("eventVictoryEnd");
    EXPECT_EQ(Take(), (Names{"eventVictoryEnd", "eventCongratulationsType1", "eventColorize"}));
    // The victory reaches the inert lines too; they never step it.
    for (int line = 1; line <= 2; ++line) {
        for (const CongratulationsNode::FigureEntry& entry : m_Nodes[static_cast<std::size_t>(line)]->GetFigures()) {
            EXPECT_EQ(entry.m_State, CongratulationsNode::kFigureVictoryPose) << "the victory reaches every node";
        }
    }
    const CongratulationsNode& team = *m_Nodes[0];
    EXPECT_TRUE(team.GetShadowDraw()->m_Composite.m_FlgFading);
    EXPECT_TRUE(team.GetBrightnessDraw()->m_Composite.m_FlgFading);
    EXPECT_EQ(team.GetBrightnessDraw()->m_Adjust, (application::congratulations_detail::Float4{}))
        << "rank 0 keeps the plain brightness";
    // The team stands on its marks; the empty slot never moved.
    for (const CongratulationsNode::FigureEntry& entry : team.GetFigures()) {
        if (entry.m_AvatarId < 0) {
            EXPECT_EQ(entry.GetObject()->m_Position.m_Impl.y, 480.0f);
            continue;
        }
        EXPECT_EQ(entry.GetObject()->m_Position.m_Impl.y, -20.0f);
        EXPECT_EQ(entry.m_State, CongratulationsNode::kFigureVictoryDone);
    }
    EXPECT_EQ(team.GetState(), CongratulationsNode::kStateDone);
}

TEST_F(CongratulationsSequenceTest, ALineAboveTheRankNeitherMovesNorDrawsNorCounts)
{
    SetRun(0, {{4}, {5}}, {6, 7});
    MakeNodes(1);
    Send(kStart);
    CongratulationsNode& line2 = *m_Nodes[2];
    const float before = line2.GetFigures().front().GetObject()->m_Position.m_Impl.x;
    for (int frame = 0; frame < 5; ++frame) {
        m_Table.Clear();
        line2.SubmitDraws(m_Table);
        EXPECT_EQ(m_Table.GetLayerCount(), 0);
    }
    EXPECT_EQ(line2.GetFigures().front().GetObject()->m_Position.m_Impl.x, before);
    // Its counters stay still: reports it hears start nothing.
    Take();
    for (int i = 0; i < 3; ++i) Send("eventVictoryEnd");
    const Names heard = Take();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "eventCongratulationsType2"), 1)
        << "only line 1 counts, and only to two";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "eventCongratulationsType3"), 0);
}

TEST_F(CongratulationsSequenceTest, RankOneWaitsForBothLinesAndColoursTheBrightness)
{
    SetRun(0, {{4}, {5}}, {6, 7, 8, 9});
    MakeNodes(1);
    Send(kStart);
    Take();
    RunUntil("eventColorize");
    EXPECT_EQ(Take(), (Names{"eventInActionEnd", "eventInActionEnd", "eventBossAppearStart", "eventBossAppearEnd",
                             "eventBossAppearEnd", "eventVictoryStart", "eventVictoryEnd", "eventVictoryEnd",
                             "eventCongratulationsType2", "eventColorize"}));
    for (int line = 0; line <= 1; ++line) {
        const CongratulationsNode& node = *m_Nodes[static_cast<std::size_t>(line)];
        EXPECT_EQ(node.GetBrightnessDraw()->m_Adjust,
                  (application::congratulations_detail::Float4{0.1f, 0.05f, 0.0f, 0.0f}));
        EXPECT_TRUE(node.GetShadowDraw()->m_Composite.m_FlgFading);
    }
    // The beaten opponents stand on their slots.
    for (const CongratulationsNode::FigureEntry& entry : m_Nodes[1]->GetFigures()) {
        EXPECT_EQ(entry.GetObject()->m_Position.m_Impl.x, entry.m_Target.m_Impl.x) << entry.m_AvatarId;
        EXPECT_EQ(entry.m_State, CongratulationsNode::kFigureVictoryDone);
    }
}

TEST_F(CongratulationsSequenceTest, RankTwoWaitsForTheBossesAndLeavesTheGameRandomAlone)
{
    application::SeedGameRandom(1234);
    const application::GameRandom mainBefore = application::MainRandom;
    const application::GameRandom stageBefore = application::StageRandom;
    SetRun(0, {{4}, {5}}, {6, 7});
    MakeNodes(2);
    Send(kStart);
    Take();
    RunUntil("eventBossAppearStart");
    Take();
    // The two lines without bosses report at once; the bosses' line once
    // both bosses are idle.
    Frame(Nodes());
    EXPECT_EQ(Take(), (Names{"eventBossAppearEnd", "eventBossAppearEnd"}));
    EXPECT_FALSE(Heard("eventVictoryStart"));
    const int frames = RunUntil("eventVictoryStart");
    EXPECT_GT(frames, 1) << "the bosses' arrival runs for a few frames";
    EXPECT_EQ(Take(), (Names{"eventBossAppearEnd", "eventVictoryStart"}));
    EXPECT_EQ(m_Nodes[2]->GetBossFigures().front().GetObject()->m_CurrentAction,
              6 * 25 + CongratulationsNode::kActionVictory);
    for (const CongratulationsNode::FigureEntry& boss : m_Nodes[2]->GetBossFigures()) {
        EXPECT_EQ(boss.m_State, CongratulationsNode::kFigureVictoryPose);
    }
    RunUntil("eventColorize");
    EXPECT_EQ(Take(), (Names{"eventVictoryEnd", "eventVictoryEnd", "eventVictoryEnd", "eventCongratulationsType3",
                             "eventColorize"}));
    // Everything the screen drew, drawn only as drawn state.
    for (int frame = 0; frame < 30; ++frame) Frame(Nodes());
    EXPECT_EQ(application::MainRandom, mainBefore);
    EXPECT_EQ(application::StageRandom, stageBefore);
}

TEST_F(CongratulationsSequenceTest, AWalkerAlreadyPastItsSlotStopsOnTheFirstFrame)
{
    SetRun(0, {{4}, {5}}, {6, 7, 8});
    MakeNodes(2);
    CongratulationsNode& line1 = *m_Nodes[1];
    // All three face left: put the first one left of its slot already.
    const CongratulationsNode::FigureEntry& entry = line1.GetFigures().front();
    AnimObj* obj = entry.GetObject();
    obj->m_Position = halde::HdVector3{entry.m_Target.m_Impl.x - 500.0f, 60.0f, 0.0f};
    Send(kStart);
    Frame(Nodes());
    EXPECT_EQ(entry.m_State, CongratulationsNode::kFigureArriving);
    EXPECT_EQ(obj->m_Position.m_Impl.x, entry.m_Target.m_Impl.x);
    EXPECT_EQ(obj->m_CurrentAction, 6 * entry.m_AvatarId + CongratulationsNode::kActionArrive);
    EXPECT_EQ(line1.GetFigures()[1].m_State, CongratulationsNode::kFigureWalking);
}

// The passes hold the line for 440 frames and then fade at the line's
// step; a skipped screen starts from 0.9.
TEST_F(CongratulationsSequenceTest, ThePassesFadeAtTheirLinesPace)
{
    SetRun(0, {{4}, {5}}, {6, 7});
    MakeNodes(2);
    halde::HdDevice device(nullptr);
    CongratulationsNode::ShadowDraw& shadow0 = *m_Nodes[0]->GetShadowDraw();
    CongratulationsNode::BrightnessDraw& brightness2 = *m_Nodes[2]->GetBrightnessDraw();
    for (int frame = 0; frame < 3; ++frame) shadow0.Execute(device);
    EXPECT_EQ(shadow0.m_Composite.m_Fade[3], 1.0f) << "a pass that never fades stays at full strength";
    EXPECT_EQ(shadow0.m_Composite.m_Fade[0], 17.72f);

    Send("eventColorize");
    const auto framesToZero = [&device](auto& pass) {
        int frames = 0;
        do {
            pass.Execute(device);
            ++frames;
            if (frames == 439) {
                EXPECT_EQ(pass.m_Composite.m_Fade[3], 1.0f);
            }
        } while (pass.m_Composite.m_Fade[3] > 0.0f && frames < 1000);
        return frames;
    };
    EXPECT_EQ(framesToZero(shadow0), 440 + 27);
    EXPECT_EQ(framesToZero(brightness2), 440 + 32);

    const std::unique_ptr<CongratulationsNode> skipped = MakeNode(1);
    Send("eventCongratulationsSceneSkip");
    CongratulationsNode::ShadowDraw& shadow1 = *skipped->GetShadowDraw();
    EXPECT_TRUE(shadow1.m_Composite.m_FlgFading);
    EXPECT_EQ(shadow1.m_Composite.m_Fade[0], 0.9f);
    shadow1.Execute(device);
    EXPECT_NEAR(shadow1.m_Composite.m_Fade[3], 0.9f - 0.035f, 1e-6f);
    EXPECT_EQ(shadow0.m_Composite.m_Fade[0], 0.0f) << "a finished fade stays at 0";
}

} // namespace
} // namespace ending_test
