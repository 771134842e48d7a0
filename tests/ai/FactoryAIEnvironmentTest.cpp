#include "app/ai/FactoryAIEnvironment.h"

#include <gtest/gtest.h>

#include "AiTestSupport.h"

namespace application {
namespace {

constexpr const char* kIdleScript =
    "function SetAvatar() end\n"
    "function AIThread() while true do coroutine.yield() end end\n";

// The program's AI environment as the fighters and the training functions
// use it, over the AI factory of the fixture.
class FactoryAIEnvironmentTest : public tarn_test::AiFixture {
protected:
    void SetUp() override
    {
        AiFixture::SetUp();
        RunScripts(kIdleScript);
    }
    void TearDown() override
    {
        AiShared::SenseFlags = {0, 0};
        AiFixture::TearDown();
    }

    FighterAIEnvironment& m_Environment = FactoryAIEnvironment::GetInstance();
};

// What side 1's fighter reports is what side 0's AI reads of its opponent;
// the reports add up until the AI frame clears them.
TEST_F(FactoryAIEnvironmentTest, TheFightersReportsReachTheAiFunctions)
{
    ai_detail::ScriptAI& own = MakeAi(0);
    m_Environment.AddSenseFlags(1, AiShared::kSenseStandGuard);
    m_Environment.AddSenseFlags(1, AiShared::kSenseBody);
    EXPECT_EQ(Eval("ai.OpponentStandGuard()", &own), "1");
    EXPECT_EQ(Eval("ai.OpponentBody()", &own), "1");
    EXPECT_EQ(Eval("ai.OpponentCrouchGuard()", &own), "0");
    EXPECT_EQ(AiShared::SenseFlags[0], 0u);
}

// The training functions' settings are kept where the AI scripts and the
// fighters read them; the fighters' computer players come from the factory.
TEST_F(FactoryAIEnvironmentTest, SettingsAndComputerPlayersComeFromTheFactory)
{
    struct Case {
        const char* m_Action;
        bool m_FlgStand;
    };
    for (const Case& c : {Case{"STAND", true}, Case{"CPU", false}, Case{"CROUCH", false}}) {
        m_Environment.SetTrainingModeOption("ACTION", c.m_Action);
        EXPECT_EQ(Eval("TrainingModeOption.ACTION"), c.m_Action);
        EXPECT_EQ(m_Environment.GetTrainingModeOption("ACTION"), c.m_Action);
        EXPECT_EQ(m_Environment.IsTrainingActionStand(), c.m_FlgStand) << c.m_Action;
    }
    m_Environment.SetKeyRecordMode(3);
    m_Environment.SetSelectAction(true);
    m_Environment.SetTrialDemo(true);
    EXPECT_EQ(Factory().m_TrainingKeyRecordMode, 3);
    EXPECT_TRUE(Factory().m_FlgTrainingSelectAction);
    EXPECT_TRUE(Factory().m_FlgTrialDemoPlay);

    const halde::HdRefCountablePtr<AI> ai = m_Environment.CreateScriptAI(1);
    ASSERT_TRUE(ai);
    EXPECT_EQ(static_cast<ai_detail::ScriptAI&>(*ai).GetSide(), 1);
    EXPECT_EQ(ai_detail::ScriptAI::GetAll().Count(), 1);
}

} // namespace
} // namespace application
