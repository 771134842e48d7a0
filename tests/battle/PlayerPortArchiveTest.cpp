/*
 * Checks how the state of a PlayerPort, with its two controllers, is written to an archive and
 * read back. A fixture holds a source port and a target port on one input root; tests save the
 * source to a string, load that string into the target and compare. The XML form is also used to
 * read member names, which pins the order of the records. Binary, text and XML archives run
 * through the same round-trip tests by way of a typed suite. A last group of checks covers bad or
 * empty input: a ring that is too long, and empty containers loaded over filled ones.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "app/battle/fighter/PlayerPortArchive.h"
#include "app/command/AvatarOpHistory.h"
#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using battle_test::BinaryArchive;
using battle_test::LoadArchive;
using battle_test::SaveArchive;
using battle_test::TextArchive;
using battle_test::XmlArchive;
using battle_test::XmlMemberNames;

// A ring with more words than the history holds, in the history's shape.
struct LongRing {
    // One word over kLength is the smallest excess, so a load that accepted it would write just
    // past the end of the history's ring.
    std::uint32_t m_RingBuffer[AvatarOpHistory::kLength + 1] = {};
    std::uint32_t m_RingBegin = 0;
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        // An archive stores a built-in array with its element count ahead of the elements, and
        // that count is what lets a load notice the extra word.
        archive& boost::serialization::make_nvp("m_RingBuffer", m_RingBuffer);
        archive& boost::serialization::make_nvp("m_RingBegin", m_RingBegin);
    }
};

// Two ports of their own on an input root of their own.
class PlayerPortArchiveTest : public ::testing::Test {
protected:
    // Gives every archived member of the port a value of its own, and fills
    // members the snapshot leaves out.
    static void Fill(PlayerPort& port)
    {
        // Only the history words and the health depend on the side, so these are the members that
        // tell the two controllers apart after a load.
        for (int side = 0; side < PlayerPort::kSideCount; ++side) {
            PlayerController& p = port.GetPlayer(side);
            // The last word pushed is 5000 * 3 + side, which is 15000 for side 0 and 15001 for
            // side 1. GetWord(0) reads the newest word, so the round-trip test can work out its
            // expected value without knowing the ring's length.
            for (std::uint32_t word = 1; word <= 5000; ++word) p.m_AvatarOpHistory->Push(word * 3u + side);
            p.m_JointParam.m_Category = 2;
            p.m_JointParam.m_Offset = halde::HdVector3{1.0f, 2.0f, 3.0f};
            p.m_health.m_health = 321 + side;
            p.m_GuardHardiness.m_Value = 12.5f;
            p.m_StunHardiness.m_CheatFullValue = 44;
            p.m_ComboCount.m_VanishCount = 7;
            p.m_CCPower.m_FlgConsumeMode = true;
            p.m_SkillPower.m_StockCount = 2;
            p.m_PositionOnNewFrame = halde::HdVector3{-40.0f, 0.0f, 1.0f};
            p.m_HitStopCounter = 6;
            p.m_Damage = -3;
            // The second entry carries the largest 32-bit value, so an archive that passed the
            // frames through a narrower or signed type would be noticed.
            p.m_DeferredAnimObjEventSet = {{11, 2}, {12, 0xFFFFFFFFu}};
            p.m_AvatarDependModePowerCoefTable = {{1.5f, 0.75f}};
            p.m_EffectiveName = "fighter";
            p.m_DistanceNearAttack = 81.0f;
            p.m_DistanceNearAttack_D = 92.0f;
            p.m_FlgNoStun = true;
            p.m_KeyReplay_nowIndex = 17;
            p.m_PausedKeyFrames = 4;
            p.m_FirstDeadFrame = 1234;
            p.m_DeadFrameCount = 12;
            // The queue and m_ShownHealth below are the members left out of the snapshot. The
            // queue is appended to, not assigned, so a second Fill of the same port would make it
            // longer.
            p.m_KeyOperationQueue.push_back(KeyOperation{0x10, 1});
            p.m_ShownHealth = 99;
        }
        port.m_LastAttackSide = 1;
        port.m_TrainingModeAIZenithGuardTimer = 25;
        port.m_FlgAvatarInvincible = true;
    }

    // Members are built from top to bottom and destroyed in reverse, so the renderer exists before
    // the root that takes it, and both ports go before the root they were built on.
    tarn_test::FakeRendererEnvironment m_RendererEnvironment;
    Renderer m_Renderer{m_RendererEnvironment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    PlayerPort m_Source{m_Root};
    PlayerPort m_Target{m_Root};
};

TEST_F(PlayerPortArchiveTest, ThePortWritesBothControllersInPlaceThenItsOwnMembers)
{
    // Only the names directly under the port are listed; what each controller holds is checked in
    // the next test.
    EXPECT_EQ(XmlMemberNames(SaveArchive<XmlArchive>(m_Source)),
              (std::vector<std::string>{"m_Player0", "m_Player1", "m_LastAttackSide",
                                        "m_TrainingModeAIZenithGuardTimer", "m_FlgAvatarInvincible"}));
}

TEST_F(PlayerPortArchiveTest, TheControllerRecordKeepsItsArchivedOrder)
{
    const std::vector<std::string> names = XmlMemberNames(SaveArchive<XmlArchive>(m_Source.GetPlayer(0)));
    // The size must be asserted first, as front() and back() on an empty list would be undefined.
    ASSERT_EQ(names.size(), 76u) << "the 75 members and the paused key frames";
    EXPECT_EQ(names.front(), "m_AvatarOpHistory");
    EXPECT_EQ(names.back(), "m_DeadFrameCount");
    // Pairs that must follow each other, whatever the declaration order.
    const std::pair<const char*, const char*> neighbours[] = {
        {"m_AvatarOpHistory", "m_JointParam"},
        {"m_JointParam", "m_health"},
        {"m_GuardHardiness", "m_StunHardiness"},
        {"m_StrongThrowInvincible", "m_ComboCountClearPending"},
        {"m_HitBackClearTime", "m_DistanceNearAttack"},
        {"m_DistanceNearAttack", "m_DistanceNearAttack_D"},
        {"m_DistanceNearAttack_D", "m_FlipOnNewFrame"},
        {"m_FlgThrowGrabbedTrack", "m_FlgLastDamageIsBacked"},
        {"m_KeyReplay_nowIndex", "m_PausedKeyFrames"},
        {"m_PausedKeyFrames", "m_TrialEventIndex"},
        {"m_TutorialCancelId", "m_IsSkillHitCheckNewAction"},
    };
    // Checking pairs keeps the test readable while still fixing the places where a new or moved
    // member would most easily break the order.
    for (const auto& [first, second] : neighbours) {
        const auto at = std::find(names.begin(), names.end(), first);
        ASSERT_NE(at, names.end()) << first;
        // A name found in last place has no successor, and this stops the test before the next
        // line would read past the end.
        ASSERT_NE(at + 1, names.end()) << first;
        EXPECT_EQ(*(at + 1), second) << "after " << first;
    }
}

TEST_F(PlayerPortArchiveTest, AStoredRingLongerThanTheHistoryFailsTheLoad)
{
    LongRing ring;
    // Only the ring of one controller is loaded, not a port, so the exception can come from
    // nothing but the history's own load.
    EXPECT_THROW(LoadArchive<BinaryArchive>(SaveArchive<BinaryArchive>(ring), *m_Target.GetPlayer(0).m_AvatarOpHistory),
                 boost::archive::archive_exception);
}

// Kind is not used in the class; it only makes each archive type a suite of its own, and the tests
// read it back as TypeParam.
template <class Kind>
class PlayerPortArchiveKindsTest : public PlayerPortArchiveTest {};
using ArchiveKinds = ::testing::Types<BinaryArchive, TextArchive, XmlArchive>;
// In these tests the fixture is a base that depends on the type parameter, so its members have to
// be reached through this->.
TYPED_TEST_SUITE(PlayerPortArchiveKindsTest, ArchiveKinds);

TYPED_TEST(PlayerPortArchiveKindsTest, ALoadRestoresTheArchivedMembersAndLeavesTheOthers)
{
    // The target is left unfilled, so whatever the checks find in it must have come from the
    // archive.
    this->Fill(this->m_Source);
    const std::string stored = SaveArchive<TypeParam>(this->m_Source);
    PlayerController& target = this->m_Target.GetPlayer(1);
    // An empty queue and a health of 5 differ from the source's one entry and 99, so a load that
    // touched either would show.
    target.m_KeyOperationQueue.clear();
    target.m_ShownHealth = 5;

    LoadArchive<TypeParam>(stored, this->m_Target);
    // Saving the target again and comparing whole strings covers every archived member at once;
    // the checks below add exact values for a few of them.
    EXPECT_EQ(SaveArchive<TypeParam>(this->m_Target), stored);
    EXPECT_EQ(target.m_AvatarOpHistory->GetRingBuffer(), this->m_Source.GetPlayer(1).m_AvatarOpHistory->GetRingBuffer());
    EXPECT_EQ(target.m_AvatarOpHistory->GetWord(0), 5000u * 3u + 1u);
    EXPECT_EQ(target.m_FirstDeadFrame, 1234);
    EXPECT_EQ(target.m_DeadFrameCount, 12u);
    EXPECT_EQ(target.m_DeferredAnimObjEventSet.back().m_Frames, 0xFFFFFFFFu);
    EXPECT_EQ(this->m_Target.m_TrainingModeAIZenithGuardTimer, 25);
    EXPECT_TRUE(target.m_KeyOperationQueue.empty()) << "the key-operation queue is not archived";
    EXPECT_EQ(target.m_ShownHealth, 5) << "the shown values are not archived";
}

TYPED_TEST(PlayerPortArchiveKindsTest, EmptyContainersLoadIntoFilledOnesAsEmpty)
{
    // The source is saved without a Fill, so its containers, name and history are still in their
    // starting state.
    const std::string stored = SaveArchive<TypeParam>(this->m_Source);
    // The target needs old content here: a load that appended to its containers instead of
    // replacing them would leave entries behind.
    this->Fill(this->m_Target);
    LoadArchive<TypeParam>(stored, this->m_Target);
    for (int side = 0; side < PlayerPort::kSideCount; ++side) {
        PlayerController& p = this->m_Target.GetPlayer(side);
        EXPECT_TRUE(p.m_DeferredAnimObjEventSet.empty());
        EXPECT_TRUE(p.m_AvatarDependModePowerCoefTable.empty());
        EXPECT_TRUE(p.m_EffectiveName.empty());
        // Fill left 15000 or 15001 as the newest word, so zero shows that the loaded ring and its
        // begin replaced it.
        EXPECT_EQ(p.m_AvatarOpHistory->GetWord(0), 0u);
    }
}

} // namespace
} // namespace application
