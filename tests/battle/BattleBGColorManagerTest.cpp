/*
 * Drives the background colour effects of the battle frame by frame and checks what they write
 * into three shader parameters: a colour matrix, a front multiplier and a foreground multiplier.
 * An effect is started by one of the Start calls, blends in, holds and, once its frame count has
 * run out, blends back while a sound is posted once. The finish and the knockout flash are tried
 * beside these effects, and ResetEffect ends what is running. The fixture holds one bound manager;
 * the last tests carry a manager's state through the archives into another.
 */
#include "app/battle/BattleBGColorManager.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "app/battle/common/GamePause.h"
#include "app/core/Renderer.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/SystemGameScripterEnvironment.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/RecordingSoundEngine.h"

namespace application {
namespace {

using ::testing::ElementsAreArray;

// Copies the values in as written, row by row. The matrices multiply row vectors, so a column
// holds the weights of one output channel.
halde::HdMatrix4 Rows(const float (&rows)[4][4])
{
    halde::HdMatrix4 matrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix(r, c) = rows[r][c];
    return matrix;
}

// Its three colour columns are equal, so red, green and blue all come out as 0.299 r + 0.587 g +
// 0.114 b, the usual luma weights, and the last column keeps alpha.
const halde::HdMatrix4 kGrey = Rows({{0.299f, 0.299f, 0.299f, 0.0f},
                                     {0.587f, 0.587f, 0.587f, 0.0f},
                                     {0.114f, 0.114f, 0.114f, 0.0f},
                                     {0.0f, 0.0f, 0.0f, 1.0f}});
// Only the first column takes colour: red becomes r + g + b + a, so a pixel with alpha 1 is at
// full red whatever its colour, and green and blue drop to 0.
const halde::HdMatrix4 kRed2 =
    Rows({{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}});
const halde::HdMatrix4 kIdentity = halde::HdMatrix4::Identity();

// A manager of its own on a local frame loop, bound to three parameters, with
// the program's sound object (made by a script host) posting into a
// recording engine.
class BattleBGColorManagerTest : public ::testing::Test {
protected:
    BattleBGColorManagerTest()
    {
        m_Manager.SetShaderParam(m_Colorize, m_Front, m_Foreground);
        // Drops whatever was posted while the members were set up, so that a test counts its own
        // events alone.
        m_Sound.TakeEvents();
    }
    ~BattleBGColorManagerTest() override
    {
        // The pause flags sit in a singleton and would hold up the managers of later tests if a
        // test ended early with one still set.
        GamePause& pause = GamePause::GetInstance();
        pause.m_FlgPauseReply = false;
        pause.m_FlgTrainingPause = false;
    }

    void Step(int frames = 1)
    {
        for (int frame = 0; frame < frames; ++frame) m_Manager.Update(Renderer::kHookAfterDraw);
    }

    // Taking the events also empties the engine's record, so a call counts the sounds since the
    // previous one.
    int CountEffectEndSounds()
    {
        int count = 0;
        for (const auto& event : m_Sound.TakeEvents()) count += event.m_Name == "black_out_off" ? 1 : 0;
        return count;
    }

    // The order of these members matters: the host and the manager are built with the renderer,
    // and the renderer with its environment, so those must exist first and be destroyed last.
    tarn_test::RecordingSoundEngine m_Sound;
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    halde::HdRefCountablePtr<GameScripter> m_Host = GameScripter::Create(m_Renderer, GetSystemScripterEnvironment());
    SceneShaderMatrixPtr m_Colorize = halde::MakeRefCounted<SceneShaderMatrix>();
    SceneShaderFloat4Ptr m_Front = halde::MakeRefCounted<SceneShaderFloat4>(halde::HdVector4{1.0f, 1.0f, 1.0f, 1.0f});
    SceneShaderFloat4Ptr m_Foreground =
        halde::MakeRefCounted<SceneShaderFloat4>(halde::HdVector4{1.0f, 1.0f, 1.0f, 1.0f});
    BattleBGColorManager m_Manager{m_Renderer};
};

TEST_F(BattleBGColorManagerTest, GreyTurnsFullAfterEightFramesHoldsForItsFramesAndFadesOverThirtyTwo)
{
    m_Manager.StartOpt16(60);
    Step(7);
    EXPECT_NE(m_Colorize->GetMatrix(), kGrey);
    // Seven attack steps of 0.125 leave the front at 1 - 0.875. The rate is a power of two, so the
    // sums are exact and can be compared with EXPECT_EQ.
    EXPECT_EQ(m_Front->GetValue().GetW(), 0.125f);
    Step();
    EXPECT_EQ(m_Colorize->GetMatrix(), kGrey) << "frame 8";
    EXPECT_EQ(m_Front->GetValue().GetW(), 0.0f);
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kSustain);
    // The 60 frames count from the start, attack included: 8 to turn grey and 52 to hold.
    Step(52);
    EXPECT_EQ(m_Colorize->GetMatrix(), kGrey) << "frame 60";
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kRelease);
    EXPECT_EQ(CountEffectEndSounds(), 1);
    Step(31);
    EXPECT_NE(m_Colorize->GetMatrix(), kIdentity);
    Step();
    EXPECT_EQ(m_Colorize->GetMatrix(), kIdentity) << "32 frames back";
    EXPECT_EQ(m_Front->GetValue(), (halde::HdVector4{1.0f, 1.0f, 1.0f, 1.0f}));
    Step(10);
    EXPECT_EQ(CountEffectEndSounds(), 0) << "once per effect";
}

TEST_F(BattleBGColorManagerTest, FullRedHidesTheForegroundWhileAttackingAndTheReleaseRestoresIt)
{
    m_Manager.StartOpt66(3);
    Step();
    EXPECT_EQ(m_Colorize->GetMatrix(), kRed2) << "full red at once";
    EXPECT_EQ(m_Foreground->GetValue(), (halde::HdVector4{1.0f, 1.0f, 1.0f, 0.0f}));
    // The third frame uses up the count and moves on to the release, but the foreground comes back
    // only with the next step.
    Step(2);
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kRelease);
    EXPECT_EQ(m_Foreground->GetValue().GetW(), 0.0f);
    Step();
    EXPECT_EQ(m_Foreground->GetValue(), (halde::HdVector4{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(m_Manager.m_flgRedAttack);

    // Other effects never touch the foreground.
    m_Foreground->SetValue({0.5f, 0.5f, 0.5f, 0.5f});
    m_Manager.StartOpt65(5);
    Step(3);
    EXPECT_EQ(m_Foreground->GetValue(), (halde::HdVector4{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(BattleBGColorManagerTest, NoFramesRunsOneFrame)
{
    m_Manager.StartBlackOut(0);
    EXPECT_EQ(m_Manager.m_FrameCounter, 1u);
    Step();
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kRelease);
    // The release starts from the colour reached so far, not from full black: one attack step of
    // 0.0625, a sixteenth of the way.
    EXPECT_EQ(m_Manager.m_BeginMat, m_Colorize->GetMatrix());
    EXPECT_EQ(m_Manager.m_Alpha, 0.0625f);
    EXPECT_EQ(CountEffectEndSounds(), 1);
}

TEST_F(BattleBGColorManagerTest, StartsDoNothingUnboundOrDuringTheSpecialFinish)
{
    m_Manager.StartVelmoFinish();
    m_Manager.StartOpt16(60);
    m_Manager.StartOpt66(60);
    m_Manager.StartLastMemberKOFlash();
    // kRelease doubles as the idle state, which is why a manager that has never run an effect
    // reports it too.
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kRelease);
    EXPECT_FALSE(m_Manager.m_FlgStartEffect);
    EXPECT_FALSE(m_Manager.m_flgRedAttack);
    EXPECT_EQ(m_Manager.m_KOFlashCounter, 0u);

    BattleBGColorManager unbound(m_Renderer);
    unbound.StartOpt16(60);
    unbound.StartBlackOut(60);
    EXPECT_EQ(unbound.GetUpdateMethodType(), BattleBGColorManager::kRelease);
    EXPECT_FALSE(unbound.m_FlgStartEffect);
    EXPECT_EQ(unbound.m_FrameCounter, 0u);
}

TEST_F(BattleBGColorManagerTest, TheLastMemberKOPulsesGreyEverySixteenFrames)
{
    m_Manager.StartLastMemberKOFlash();
    const halde::HdMatrix4 tinted = halde::HdMatrix4::Multiply(kGrey, halde::HdMatrix4::Scaling(1.0f, 0.25f, 0.25f));
    std::vector<bool> isTinted;
    for (int frame = 0; frame < 63; ++frame) {
        Step();
        ASSERT_TRUE(m_Colorize->GetMatrix() == tinted || m_Colorize->GetMatrix() == kGrey) << frame;
        isTinted.push_back(m_Colorize->GetMatrix() == tinted);
    }
    // The count starts just below its top: 15 tinted frames, then runs of 16.
    for (int frame = 0; frame < 63; ++frame) EXPECT_EQ(isTinted[frame], ((frame + 1) / 16) % 2 == 0) << frame;

    m_Manager.ResetEffect();
    Step();
    EXPECT_EQ(m_Colorize->GetMatrix(), kIdentity) << "until the next reset";
}

TEST_F(BattleBGColorManagerTest, TheSpecialFinishEndsTheEffectFadesTheFrontOutAndBackAfterTheMovieStops)
{
    m_Manager.StartOpt16(60);
    Step(2);
    m_Manager.StartVelmoFinish();
    EXPECT_TRUE(m_Manager.HasFinishListener());
    Step();
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kRelease) << "the running effect ends";
    // The front was at 0.75 after two steps of 0.125. One more such drop gives 0.625, and only
    // from the next frame on does the finish take off 0.25 at a time.
    EXPECT_EQ(m_Front->GetValue().GetW(), 0.625f);
    EXPECT_EQ(CountEffectEndSounds(), 1);
    std::vector<float> fronts;
    for (int frame = 0; frame < 5; ++frame) {
        Step();
        fronts.push_back(m_Front->GetValue().GetW());
    }
    // 0.625 falls by 0.25 a frame; the third step would give -0.125 and is held at 0.
    EXPECT_THAT(fronts, ElementsAreArray({0.375f, 0.125f, 0.0f, 0.0f, 0.0f}));

    // A name that is one letter short and one that merely begins with the event's name are both
    // ignored: the match is on the whole string.
    GFX_dispatcherHook::Broadcast("eventFnishSto", nullptr, 0);
    GFX_dispatcherHook::Broadcast("eventFnishStopped", nullptr, 0);
    EXPECT_FALSE(m_Manager.m_FlgSpecialFinishStop);
    GFX_dispatcherHook::Broadcast("eventFnishStop", nullptr, 0);
    EXPECT_TRUE(m_Manager.m_FlgSpecialFinishStop);
    // The event only sets a flag; the listener stays until the manager is stepped, so it is not
    // removed from within the broadcast.
    EXPECT_TRUE(m_Manager.HasFinishListener());
    Step(31);
    EXPECT_FALSE(m_Manager.HasFinishListener());
    EXPECT_EQ(m_Front->GetValue().GetW(), 31.0f * 0.03125f);
    Step();
    EXPECT_EQ(m_Front->GetValue().GetW(), 1.0f) << "back over 32 frames";
    Step();
    EXPECT_EQ(m_Front->GetValue().GetW(), 1.0f);
}

TEST_F(BattleBGColorManagerTest, AResetEndsEverythingAndAnnouncesARunningEffect)
{
    m_Manager.StartOpt65(60);
    Step(3);
    m_Manager.StartVelmoFinish();
    m_Manager.ResetEffect();
    // The reset cuts the effect off long before its 60 frames are over, and still the end sound is
    // posted.
    EXPECT_EQ(CountEffectEndSounds(), 1);
    EXPECT_EQ(m_Colorize->GetMatrix(), kIdentity);
    EXPECT_FALSE(m_Manager.m_FlgSpecialFinish);
    EXPECT_FALSE(m_Manager.HasFinishListener());
    EXPECT_EQ(m_Manager.m_Alpha, 0.0f);
    EXPECT_EQ(m_Manager.m_ReleaseRate, 1.0f);
    m_Manager.ResetEffect();
    EXPECT_EQ(CountEffectEndSounds(), 0);
    m_Manager.StartOpt16(5);
    EXPECT_TRUE(m_Manager.m_FlgStartEffect) << "the finish no longer holds the background";
}

TEST_F(BattleBGColorManagerTest, RunsOnlyOnItsCodesAndNotWhilePaused)
{
    m_Manager.StartOpt16(60);
    m_Manager.Update(Renderer::kHookFrameStart);
    m_Manager.Update(Renderer::kHookAfterUpdate);
    EXPECT_EQ(m_Manager.m_FrameCounter, 60u);
    GamePause& pause = GamePause::GetInstance();
    // Either pause flag alone is enough to stop the step; the first is tried with one accepted
    // code and the second with the other.
    pause.m_FlgPauseReply = true;
    m_Manager.Update(Renderer::kHookAfterDraw);
    pause.m_FlgPauseReply = false;
    pause.m_FlgTrainingPause = true;
    m_Manager.Update(Renderer::kHookCatchUp);
    pause.m_FlgTrainingPause = false;
    EXPECT_EQ(m_Manager.m_FrameCounter, 60u);
    m_Manager.Update(Renderer::kHookCatchUp);
    EXPECT_EQ(m_Manager.m_FrameCounter, 59u);

    // The renderer's lists of codes 4 and 13 reach it.
    m_Renderer.CallHooks(Renderer::kHookAfterDraw);
    m_Renderer.CallHooks(Renderer::kHookCatchUp);
    m_Renderer.CallHooks(Renderer::kHookEndOfFrame);
    // 59 less one each for the two accepted codes; the end-of-frame list does not move the
    // counter.
    EXPECT_EQ(m_Manager.m_FrameCounter, 57u);
}

TEST_F(BattleBGColorManagerTest, TheManagerNeedsTheColourMatrixAndTheFrontMultiplier)
{
    m_Manager.SetShaderParam(m_Colorize, nullptr, m_Foreground);
    EXPECT_FALSE(m_Manager.m_FlgBound);
    // A start is accepted here although the manager counts as unbound, unlike in the manager that
    // was given no parameters at all; it is Update that holds still.
    m_Manager.StartOpt16(60);
    Step(3);
    EXPECT_EQ(m_Manager.m_FrameCounter, 60u) << "started, but not stepped";
    m_Manager.SetShaderParam(m_Colorize, m_Front, nullptr);
    EXPECT_TRUE(m_Manager.m_FlgBound);
    m_Manager.StartOpt66(5);
    Step(6);
    EXPECT_EQ(m_Manager.GetUpdateMethodType(), BattleBGColorManager::kRelease);
}

// --- Archive ----------------------------------------------------------------------

template <class Kind>
class BattleBGColorManagerArchiveTest : public BattleBGColorManagerTest {};
using ArchiveKinds = ::testing::Types<battle_test::BinaryArchive, battle_test::TextArchive, battle_test::XmlArchive>;
TYPED_TEST_SUITE(BattleBGColorManagerArchiveTest, ArchiveKinds);

TYPED_TEST(BattleBGColorManagerArchiveTest, AnEffectSavedInItsDecayStepResumesThereInAnIdleManager)
{
    BattleBGColorManager& saved = this->m_Manager;
    saved.StartOpt16(60);
    // Twelve steps are 8 of attack and 4 of hold, leaving 48 of the 60 frames. The rate, level and
    // flag set by hand afterwards give the archive values to carry that are particular to this
    // effect.
    this->Step(12);
    saved.m_DecayRate = 0.0625f;
    saved.m_SustainLevel = 0.5f;
    saved.m_flgRedAttack = true;
    ASSERT_EQ(saved.GetUpdateMethodType(), BattleBGColorManager::kSustain);
    const std::string bytes = battle_test::SaveArchive<TypeParam>(saved);

    BattleBGColorManager idle(this->m_Renderer);
    auto colorize = halde::MakeRefCounted<SceneShaderMatrix>();
    auto front = halde::MakeRefCounted<SceneShaderFloat4>();
    idle.SetShaderParam(colorize, front, nullptr);
    idle.m_KOFlashCounter = 7;
    battle_test::LoadArchive<TypeParam>(bytes, idle);
    EXPECT_EQ(idle.GetUpdateMethodType(), BattleBGColorManager::kSustain);
    EXPECT_EQ(idle.m_BeginMat, saved.m_BeginMat);
    EXPECT_EQ(idle.m_AttackMat, kGrey);
    EXPECT_EQ(idle.m_SustainMat, saved.m_SustainMat);
    EXPECT_EQ(idle.m_BaseMat, saved.m_BaseMat);
    EXPECT_EQ(idle.m_AttackRate, 0.125f);
    EXPECT_EQ(idle.m_DecayRate, 0.0625f);
    EXPECT_EQ(idle.m_ReleaseRate, 0.03125f);
    EXPECT_EQ(idle.m_SustainLevel, 0.5f);
    EXPECT_EQ(idle.m_Alpha, 1.0f);
    EXPECT_EQ(idle.m_FrameCounter, 48u);
    EXPECT_TRUE(idle.m_flgRedAttack);
    EXPECT_TRUE(idle.m_FlgStartEffect);
    EXPECT_EQ(idle.m_KOFlashCounter, 7u) << "not archived";
    EXPECT_EQ(battle_test::SaveArchive<TypeParam>(idle), bytes) << "saving again gives the same bytes";

    // It decays from there as the saved one does.
    this->Step();
    // idle is not the manager that Step drives, so it is stepped by hand; both then go from alpha
    // 1 to 1 - 0.0625.
    idle.Update(Renderer::kHookAfterDraw);
    EXPECT_EQ(colorize->GetMatrix(), this->m_Colorize->GetMatrix());
    EXPECT_EQ(idle.m_Alpha, 0.9375f);
}

TEST_F(BattleBGColorManagerTest, AnUnknownStepNumberLeavesTheStepWhileTheMembersLoad)
{
    m_Manager.StartBlackOut(30);
    m_Manager.m_Alpha = 0.375f;
    std::string xml = battle_test::SaveArchive<battle_test::XmlArchive>(m_Manager);
    // Right after a start the stored step number is 1, and 3 stands for no step the loader
    // accepts.
    const std::string stored = "<updateMethodType>1</updateMethodType>";
    ASSERT_NE(xml.find(stored), std::string::npos);
    xml.replace(xml.find(stored), stored.size(), "<updateMethodType>3</updateMethodType>");

    BattleBGColorManager loaded(m_Renderer);
    loaded.SetShaderParam(halde::MakeRefCounted<SceneShaderMatrix>(), halde::MakeRefCounted<SceneShaderFloat4>(),
                          nullptr);
    loaded.StartOpt66(10);
    loaded.Update(Renderer::kHookAfterDraw);
    ASSERT_EQ(loaded.GetUpdateMethodType(), BattleBGColorManager::kSustain);
    battle_test::LoadArchive<battle_test::XmlArchive>(xml, loaded);
    // The bad number is passed over, yet the members after it are still read: the values below are
    // those of the black-out, not of the red.
    EXPECT_EQ(loaded.GetUpdateMethodType(), BattleBGColorManager::kSustain);
    EXPECT_EQ(loaded.m_Alpha, 0.375f);
    EXPECT_EQ(loaded.m_AttackMat, halde::HdMatrix4::Scaling(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(loaded.m_AttackRate, 0.0625f);
    EXPECT_EQ(loaded.m_FrameCounter, 30u);
    EXPECT_FALSE(loaded.m_flgRedAttack);
}

TEST_F(BattleBGColorManagerTest, TheXmlArchiveNamesTheMembersInOrder)
{
    // A name or place changed here changes what saved archives look like; the knockout counter and
    // the finish flags are not in the list.
    EXPECT_THAT(battle_test::XmlMemberNames(battle_test::SaveArchive<battle_test::XmlArchive>(m_Manager)),
                ElementsAreArray<std::string>({"updateMethodType", "m_BeginMat", "m_AttackMat", "m_SustainMat",
                                               "m_BaseMat", "m_AttackRate", "m_DecayRate", "m_ReleaseRate",
                                               "m_SustainLevel", "m_Alpha", "m_FrameCounter", "m_flgRedAttack",
                                               "m_FlgStartEffect"}));
}

} // namespace
} // namespace application
