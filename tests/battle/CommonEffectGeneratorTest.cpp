/*
 * Checks that common effects which draw from the battle's random or identity generator are
 * reported, because a restored battle would then not repeat. Each test spawns effects from a small
 * Lua bank, steps the generator through its update or advance pass, and reads the hook's lines
 * back from the captured log. Effects that draw from neither must stay silent.
 */
#include "app/battle/CommonEffectGenerator.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "app/scene/DrawOrderTable.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeBattleEnvironment.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Effects whose first cell does nothing, rolls math.random or makes an
// effect object of its own when it is entered.
constexpr const char* kEffectBank = R"(
actions = {
  { {30}, name = "quiet" },
  { {30, function(obj) math.random() end}, name = "rolls" },
  { {30, function(obj) obj:CreateEffect(0, 1) end}, name = "spawns" },
}
)";
// The numbers follow the order of the bank's actions table, counted from 1 as Lua does; reordering
// the bank means renumbering these.
constexpr int kQuiet = 1;
constexpr int kRolls = 2;
constexpr int kSpawns = 3;

constexpr const char* kPrefix = "> CommonEffectHook:";

// The generator on a fixture bank, advanced as the battle node advances it.
class CommonEffectGeneratorTest : public ::testing::Test {
protected:
    CommonEffectGeneratorTest() { anim_test::ResetBattleState(); }
    ~CommonEffectGeneratorTest() override { anim_test::ResetBattleState(); }

    // As the judgement pass asks for an effect (between the effects' frames).
    void Spawn(int effect) { m_Generator.Generate(effect, 0.0f, 0.0f, false, true); }

    // The hook's report lines.
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> reports;
        for (const std::string& line : m_Log.GetLines()) {
            // A backward search from position 0 can match just at the start of the line, so a line
            // that mentions the prefix later on is left out.
            if (line.rfind(kPrefix, 0) == 0) reports.push_back(line);
        }
        return reports;
    }

    tarn_test::CapturingLog m_Log;
    anim_test::FakeEventTable m_Events;
    tarn_test::FakeBattleEnvironment m_Environment;
    // Declared after m_Environment because the hook is constructed from it.
    CommonEffectGenerator m_Generator{anim_test::MakeLoadedBank(kEffectBank, "fixture/common_fx"),
                                      halde::MakeRefCounted<CommonEffectGenerator::CommonEffectHook>(m_Environment),
                                      halde::MakeRefCounted<AnimObjList>()};
    DrawOrderTable m_Table;
};

TEST_F(CommonEffectGeneratorTest, EffectsThatDrawNothingReportNothing)
{
    Spawn(kQuiet);
    Spawn(kQuiet);
    for (int frame = 0; frame < 5; ++frame) m_Generator.UpdateSceneContents(m_Table);
    for (int frame = 0; frame < 5; ++frame) m_Generator.AdvanceFrameSceneContents();
    EXPECT_EQ(m_Generator.GetEffects().Count(), 2);
    EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(CommonEffectGeneratorTest, AnEffectThatRollsMathRandomIsReportedOnce)
{
    // A copy of the generator's state to compare after the pass: without a real roll, the report
    // check below would prove nothing.
    const GameRandom before = MainRandom;
    Spawn(kRolls);
    Spawn(kRolls);
    m_Generator.UpdateSceneContents(m_Table);
    ASSERT_FALSE(MainRandom == before) << "the effects' cells rolled";
    // A later roll in the same battle adds no line.
    Spawn(kRolls);
    m_Generator.AdvanceFrameSceneContents();
    EXPECT_THAT(Reports(), ElementsAre("> CommonEffectHook: a common effect drew from MainRandom; effects stay out "
                                       "of battle snapshots, so a restored battle will not repeat\n"));
}

TEST_F(CommonEffectGeneratorTest, AnEffectThatMakesAnObjectDrawsAnIdentityAndIsReported)
{
    // One spawn must end as two effects, the parent and the one its cell makes. The advance pass
    // alone, with no update before it, is enough to run the cell and report it.
    Spawn(kSpawns);
    m_Generator.AdvanceFrameSceneContents();
    EXPECT_EQ(m_Generator.GetEffects().Count(), 2) << "the child joined the effects";
    EXPECT_THAT(Reports(), ElementsAre("> CommonEffectHook: a common effect drew from the identity generator (it made "
                                       "an object); effects stay out of battle snapshots, so a restored battle will "
                                       "not repeat\n"));
}

} // namespace
} // namespace application
