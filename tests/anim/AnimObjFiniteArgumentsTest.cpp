// The numbers the objects' methods store as positions, sizes, gauges and
// frame counts: NaN and the infinities are refused with an argument error
// before anything changes; huge finite numbers are clamped to what the
// target holds (a stored float within 1e9, which snapshots accept).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimMethodTestSupport.h"

namespace anim_test {
namespace {

constexpr const char* kScript = R"(
actions = { { {4} } }
moves = {}
variables = {}
objects = {
  fighter = {
    states = { { [5] = 1 } },
    behaviors = { function(o) return 1 end },
    stateCategories = { { [5] = 1 } },
  },
}
)";

class AnimObjFiniteArgumentsTest : public AnimFixture {
protected:
    AnimObj& MakeFighter()
    {
        AnimObj& obj = Make(*m_Bank, "fighter", m_MethodHook);
        Take();
        return obj;
    }

    Ptr<AnimObjBank> m_Bank = MakeLoadedBank(kScript);
    Ptr<MethodHook> m_MethodHook = halde::MakeRefCounted<MethodHook>(m_Journal);
};

TEST_F(AnimObjFiniteArgumentsTest, NanAndInfinityAreRefusedBeforeAnythingChanges)
{
    const char* const calls[] = {
        "o:SetImage(0, 0/0)",
        "o:SetImage(0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1/0)",
        "o:SetRect(0, 0/0)",
        "o:SetRect(0, 0, 0, 1/0, 1)",
        "o:SetJoint(0, 0, -1/0)",
        "o:CreateEffect(0, 0, 0/0, 0)",
        "o:CreateObject('fighter', 1/0, 0)",
        "o:Opt_04(0/0)",
        "o:Opt_05(1/0)",
        "o:Opt_06(0/0)",
        "o:Opt_07(0/0)",
        "o:Opt_08(1/0)",
        "o:Opt_09(-1/0)",
        "o:Opt_12('nan')",
        "o:Opt_13(0/0)",
        "o:Opt_15(1/0)",
        "o:Opt_18(0/0)",
        "o:Opt_21(0/0)",
        "o:Opt_22(1/0)",
        "o:Opt_23(1/0)",
        "o:Opt_24(-1/0)",
        "o:Opt_30(0/0)",
        "o:Opt_41(0/0)",
        "o:Opt_42(1/0)",
        "o:Opt_46(0/0)",
        "o:Opt_47(1/0)",
        "o:Opt_55(0/0)",
        "o:Opt_74(0/0)",
    };
    AnimObj& obj = MakeFighter();
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_NE(RunOn(obj, call).find("finite number expected"), std::string::npos);
        EXPECT_EQ(Take(), Journal{});
        EXPECT_EQ(obj.m_Position.GetX(), 0.0f);
        EXPECT_EQ(obj.m_Position.GetY(), 0.0f);
        EXPECT_TRUE(obj.m_CollisionStack.empty());
        EXPECT_EQ(obj.m_FreezeUpdateMoveFuncCount, 0);
    }
}

TEST_F(AnimObjFiniteArgumentsTest, HugeNumbersAreClampedToWhatTheTargetHolds)
{
    AnimObj& obj = MakeFighter();
    ASSERT_EQ(RunOn(obj, "o:Opt_12(1e300) o:Opt_07(-1e300)"), "");
    EXPECT_EQ(obj.m_Position.GetX(), 1.0e9f);
    EXPECT_EQ(obj.m_Position.GetY(), -1.0e9f);

    // Centre and half sizes are clamped to half the range each, so the
    // corner and the size stay within it.
    ASSERT_EQ(RunOn(obj, "o:SetRect(0, 1e300, -1e300, 1e300, 1e300)"), "");
    ASSERT_EQ(obj.m_CollisionStack.size(), 1u);
    const float* rect = obj.m_CollisionStack[0].m_Rect;
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0.0f, -1.0e9f, 1.0e9f, 1.0e9f}));

    ASSERT_EQ(RunOn(obj, "o:SetJoint(3, 1e300, 2) o:Opt_23(1e300) o:Opt_13(-1e300) o:Opt_05(1e20) o:Opt_55(-1e300)"),
              "");
    EXPECT_EQ(Take(), (Journal{"SetJoint:3,1000000000,2", "AddSkillPower:2147483647", "ApplyDamage:-2147483648,1,0",
                               "SetThrowInvincible:2147483647"}));
    EXPECT_EQ(obj.m_FreezeUpdateMoveFuncCount, 0);
}

} // namespace
} // namespace anim_test
