/*
 * Checks that the fighter hooks, the joint and the health survive a save and load through Boost
 * archives, and that their stored form keeps its shape. The typed tests fill an object, save it
 * with a marker behind it, load into a second object and compare the two, for binary, text and XML
 * archives. Pointers taken before a load show that it fills the existing proxy and controller. The
 * XML tests pin member names and their order, the binary tests pin the byte layout and the failure
 * on a cut record. The fill helpers' values are tied to the bytes expected there.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "app/battle/fighter/PlayerGauges.h"

namespace application {
namespace {

using ::testing::ElementsAre;

// Saves a value followed by a marker, so a test sees whether a load of the
// value consumed exactly its own record.
template <class Kind, class T>
std::string SaveWithMarker(const T& value, std::int32_t marker)
{
    // The archive must be destroyed before the stream is read: a Boost XML archive writes its
    // closing tag in its destructor, so str() inside the block would return an incomplete
    // document.
    std::ostringstream stream;
    {
        typename Kind::Out archive(stream);
        archive << boost::serialization::make_nvp("value", value);
        archive << boost::serialization::make_nvp("marker", marker);
    }
    return stream.str();
}

// Restores into the caller's object, so a test can take addresses beforehand and compare them
// afterwards. If loading the value read too little or too much, the stream would stand in the
// wrong place and the marker would come back wrong or the read would throw.
template <class Kind, class T>
std::int32_t LoadWithMarker(const std::string& bytes, T& value)
{
    std::istringstream stream(bytes);
    typename Kind::In archive(stream);
    std::int32_t marker = 0;
    archive >> boost::serialization::make_nvp("value", value);
    archive >> boost::serialization::make_nvp("marker", marker);
    return marker;
}

// Sets non-zero values, so a member the archive skipped cannot match merely because both hooks
// hold zero.
void FillAvatarHook(PlayerController::AvatarHook& hook)
{
    // The order of this array is the order in which the counters are archived. The binary test
    // looks for their bytes as one run of rising values, so moving an entry breaks it even though
    // the round trip would still pass.
    std::uint32_t* counters[] = {&hook.m_SpecialDamageFrameCount,
                                 &hook.m_SpecialDamageBlinking,
                                 &hook.m_SpecialDamageAttribute,
                                 &hook.m_AvatarDependModeTrack,
                                 &hook.m_AvatarDependModeTimer,
                                 &hook.m_AvatarDependModeCountDownTimer,
                                 &hook.m_OnlyNormalCommandFrameCountTrack,
                                 &hook.m_OnlyNormalCommandTimer,
                                 &hook.m_SpecialCommandStartCountDownTimer,
                                 &hook.m_NoFreezeFrameCounter};
    // The ten counters get 0xA1B2C301 to 0xA1B2C30A. Four different bytes in a value expose a lost
    // byte or a changed byte order, and the running last byte exposes two swapped counters.
    std::uint32_t value = 0xA1B2C301u;
    for (std::uint32_t* counter : counters) *counter = value++;
    // These components have exact binary forms, so plain equality still holds after a trip through
    // text or XML.
    hook.m_SpecialCommandStartColor = halde::HdVector3(0.25f, -1.5f, 3.0f);
    // The id, the group and the flag end the binary record. The tail expected in the binary test
    // spells them out byte by byte, so the values must be changed in both places together.
    hook.m_AvatarID = 0x0C0D0E0F;
    hook.m_CollisionGroup = 0x01020304;
    hook.m_FlgRefreshCollision = true;
    collision::CollisionReactorProxy& proxy = hook.CollisionReactor::GetProxy();
    proxy.m_RegisterID = 7;
    proxy.m_EffectID = -3;
    proxy.m_FlgXFlip = true;
    proxy.m_Result.damage = 120;
}

// Takes the saved hook as a and the loaded one as b. The checks do not stop at a mismatch, so one
// run shows the differing members together.
void ExpectSameAvatarHook(const PlayerController::AvatarHook& a, const PlayerController::AvatarHook& b)
{
    EXPECT_EQ(b.m_SpecialDamageFrameCount, a.m_SpecialDamageFrameCount);
    EXPECT_EQ(b.m_SpecialDamageBlinking, a.m_SpecialDamageBlinking);
    EXPECT_EQ(b.m_SpecialDamageAttribute, a.m_SpecialDamageAttribute);
    EXPECT_EQ(b.m_AvatarDependModeTrack, a.m_AvatarDependModeTrack);
    EXPECT_EQ(b.m_AvatarDependModeTimer, a.m_AvatarDependModeTimer);
    EXPECT_EQ(b.m_AvatarDependModeCountDownTimer, a.m_AvatarDependModeCountDownTimer);
    EXPECT_EQ(b.m_OnlyNormalCommandFrameCountTrack, a.m_OnlyNormalCommandFrameCountTrack);
    EXPECT_EQ(b.m_OnlyNormalCommandTimer, a.m_OnlyNormalCommandTimer);
    EXPECT_EQ(b.m_SpecialCommandStartCountDownTimer, a.m_SpecialCommandStartCountDownTimer);
    EXPECT_EQ(b.m_NoFreezeFrameCounter, a.m_NoFreezeFrameCounter);
    EXPECT_EQ(b.m_SpecialCommandStartColor.GetX(), a.m_SpecialCommandStartColor.GetX());
    EXPECT_EQ(b.m_SpecialCommandStartColor.GetY(), a.m_SpecialCommandStartColor.GetY());
    EXPECT_EQ(b.m_SpecialCommandStartColor.GetZ(), a.m_SpecialCommandStartColor.GetZ());
    EXPECT_EQ(b.m_AvatarID, a.m_AvatarID);
    EXPECT_EQ(b.m_CollisionGroup, a.m_CollisionGroup);
    EXPECT_EQ(b.m_FlgRefreshCollision, a.m_FlgRefreshCollision);
    const collision::CollisionReactorProxy& x = a.CollisionReactor::GetProxy();
    const collision::CollisionReactorProxy& y = b.CollisionReactor::GetProxy();
    EXPECT_EQ(y.m_RegisterID, x.m_RegisterID);
    EXPECT_EQ(y.m_EffectID, x.m_EffectID);
    EXPECT_EQ(y.m_FlgXFlip, x.m_FlgXFlip);
    EXPECT_EQ(y.m_Result.damage, x.m_Result.damage);
}

void FillMissileHook(PlayerController::MissileHook& hook)
{
    hook.m_Category = 1;
    hook.m_JointParam.m_Category = PlayerController::JointParam::kPlaceX;
    hook.m_JointParam.m_Offset = halde::HdVector3(-8.0f, 16.5f, 0.0f);
    hook.m_Rank = 7;
    // The two halves differ, so a load that swapped first and second would be noticed.
    hook.m_CollisionPowerCoef = {1.25f, 0.75f};
    hook.m_FlgStickyMissile = true;
    hook.m_FlgAttackDisabled = true;
    // The hook hands out its own controller, and the hook's record contains the controller's.
    // Filling it here therefore tests the nested record along with the outer one.
    PlayerController::MissileController& controller = hook.GetController();
    controller.m_Category = 1;
    controller.m_CommandRank = 7;
    // Differs from the command rank of 7, so a mix-up of the two ranks shows.
    controller.m_HitCommandRank = 2;
    controller.m_EffectiveName = "ex_skill";
    controller.m_FlgEnableMissileHitEventToParent = true;
    controller.m_CreatedCommandEvent = -5;
    controller.m_IsHit = true;
    // The controller has a GetProxy from CollisionReactor and another from AnimController, so the
    // call must name the base it means.
    controller.CollisionReactor::GetProxy().m_RegisterID = 3;
    controller.CollisionReactor::GetProxy().m_OwnerFreshness.m_TickAge = 84;
}

void ExpectSameMissileHook(const PlayerController::MissileHook& a, const PlayerController::MissileHook& b)
{
    EXPECT_EQ(b.m_Category, a.m_Category);
    EXPECT_EQ(b.m_JointParam.m_Category, a.m_JointParam.m_Category);
    EXPECT_EQ(b.m_JointParam.m_Offset.GetX(), a.m_JointParam.m_Offset.GetX());
    EXPECT_EQ(b.m_JointParam.m_Offset.GetY(), a.m_JointParam.m_Offset.GetY());
    EXPECT_EQ(b.m_Rank, a.m_Rank);
    EXPECT_EQ(b.m_CollisionPowerCoef, a.m_CollisionPowerCoef);
    EXPECT_EQ(b.m_FlgStickyMissile, a.m_FlgStickyMissile);
    EXPECT_EQ(b.m_FlgAttackDisabled, a.m_FlgAttackDisabled);
    const PlayerController::MissileController& x = a.GetController();
    const PlayerController::MissileController& y = b.GetController();
    EXPECT_EQ(y.m_Category, x.m_Category);
    EXPECT_EQ(y.m_CommandRank, x.m_CommandRank);
    EXPECT_EQ(y.m_HitCommandRank, x.m_HitCommandRank);
    EXPECT_EQ(y.m_EffectiveName, x.m_EffectiveName);
    EXPECT_EQ(y.m_FlgEnableMissileHitEventToParent, x.m_FlgEnableMissileHitEventToParent);
    EXPECT_EQ(y.m_CreatedCommandEvent, x.m_CreatedCommandEvent);
    EXPECT_EQ(y.m_IsHit, x.m_IsHit);
    EXPECT_EQ(y.CollisionReactor::GetProxy().m_RegisterID, x.CollisionReactor::GetProxy().m_RegisterID);
    EXPECT_EQ(y.CollisionReactor::GetProxy().m_OwnerFreshness.m_TickAge,
              x.CollisionReactor::GetProxy().m_OwnerFreshness.m_TickAge);
}

template <class Kind>
class FighterPartArchiveTest : public ::testing::Test {};
using ArchiveKinds = ::testing::Types<battle_test::BinaryArchive, battle_test::TextArchive, battle_test::XmlArchive>;
// The suite must be bound to its types before the first TYPED_TEST that uses it. Inside those
// tests TypeParam is one of the three archive kinds, whose Out and In types the marker helpers
// use.
TYPED_TEST_SUITE(FighterPartArchiveTest, ArchiveKinds);

TYPED_TEST(FighterPartArchiveTest, ABodyHookComesBackInPlaceWithItsProxyAndKeepsWhatIsNotArchived)
{
    PlayerController::AvatarHook saved;
    FillAvatarHook(saved);
    const std::string bytes = SaveWithMarker<TypeParam>(saved, 4242);

    PlayerController::AvatarHook loaded;
    const float rect[4] = {0.0f, -512.0f, 300.0f, 1024.0f};
    // The saved hook has no such rect. Finding one after the load shows that the rect list is left
    // out of the record and that loading does not clear it.
    loaded.AddRect(1, rect, 0);
    // Taken before the load: if loading replaced the proxy, the address comparison below would
    // fail.
    const collision::CollisionReactorProxy* proxy = &loaded.CollisionReactor::GetProxy();
    EXPECT_EQ(LoadWithMarker<TypeParam>(bytes, loaded), 4242);

    ExpectSameAvatarHook(saved, loaded);
    EXPECT_EQ(&loaded.CollisionReactor::GetProxy(), proxy);
    EXPECT_EQ(proxy->GetReactor(), &loaded);
    EXPECT_EQ(proxy->m_DetectRects.size(), 1u);
    // Saving the loaded hook again must give identical bytes, which also covers archived members
    // that the field-by-field comparison leaves out.
    EXPECT_EQ(SaveWithMarker<TypeParam>(loaded, 4242), bytes);
}

TYPED_TEST(FighterPartArchiveTest, AProjectileHookLoadsIntoTheControllerItOwns)
{
    PlayerController::MissileHook saved;
    FillMissileHook(saved);
    const std::string bytes = SaveWithMarker<TypeParam>(saved, 77);

    PlayerController::MissileHook loaded;
    // Remembers the controller and both of its proxies before the load. Whoever holds such a
    // pointer must still reach the live object afterwards, so the load may change contents but not
    // identities.
    const PlayerController::MissileController* controller = &loaded.GetController();
    const collision::CollisionReactorProxy* proxy = &controller->CollisionReactor::GetProxy();
    const AnimObj::WeakProxy* objectProxy = controller->AnimController::GetProxy().Get();
    EXPECT_EQ(LoadWithMarker<TypeParam>(bytes, loaded), 77);

    ExpectSameMissileHook(saved, loaded);
    EXPECT_EQ(&loaded.GetController(), controller);
    EXPECT_EQ(&controller->CollisionReactor::GetProxy(), proxy);
    EXPECT_EQ(proxy->GetReactor(), controller);
    EXPECT_EQ(controller->AnimController::GetProxy().Get(), objectProxy);
    EXPECT_EQ(SaveWithMarker<TypeParam>(loaded, 77), bytes);
}

TYPED_TEST(FighterPartArchiveTest, JointAndHealthComeBackAndTheFullHealthStays)
{
    PlayerController::JointParam joint;
    joint.m_Category = PlayerController::JointParam::kPlaceY;
    joint.m_Offset = halde::HdVector3(12.5f, -40.0f, 0.0f);
    PlayerHealth health;
    // A negative health shows that the sign survives in the three formats.
    health.m_health = -1;
    health.m_FullHealth = 1000;

    PlayerController::JointParam loadedJoint;
    EXPECT_EQ(LoadWithMarker<TypeParam>(SaveWithMarker<TypeParam>(joint, 11), loadedJoint), 11);
    EXPECT_EQ(loadedJoint.m_Category, joint.m_Category);
    EXPECT_EQ(loadedJoint.m_Offset.GetX(), 12.5f);
    EXPECT_EQ(loadedJoint.m_Offset.GetY(), -40.0f);

    PlayerHealth loadedHealth;
    // Differs from the saved 1000, so 850 after the load proves that the full health was neither
    // stored nor reset.
    loadedHealth.m_FullHealth = 850;
    EXPECT_EQ(LoadWithMarker<TypeParam>(SaveWithMarker<TypeParam>(health, 12), loadedHealth), 12);
    EXPECT_EQ(loadedHealth.m_health, -1);
    EXPECT_EQ(loadedHealth.m_FullHealth, 850);
}

TEST(FighterPartXmlTest, TheBodyHookWritesItsReactorPartFirstThenItsMembersInOrder)
{
    // A default hook is enough here, since the test looks at names and positions and not at
    // values.
    PlayerController::AvatarHook hook;
    const std::string xml = battle_test::SaveArchive<battle_test::XmlArchive>(hook);
    EXPECT_THAT(battle_test::XmlMemberNames(xml),
                ElementsAre("CollisionReactor", "m_SpecialDamageFrameCount", "m_SpecialDamageBlinking",
                            "m_SpecialDamageAttribute", "m_AvatarDependModeTrack", "m_AvatarDependModeTimer",
                            "m_AvatarDependModeCountDownTimer", "m_OnlyNormalCommandFrameCountTrack",
                            "m_OnlyNormalCommandTimer", "m_SpecialCommandStartCountDownTimer",
                            "m_NoFreezeFrameCounter", "m_SpecialCommandStartColor", "m_AvatarID",
                            "m_CollisionGroup", "m_FlgRefreshCollision"));
    // The searches leave out the closing bracket because Boost may put attributes after the name
    // of a class element.
    const std::size_t reactor = xml.find("<CollisionReactor");
    const std::size_t proxy = xml.find("<m_Proxy");
    // Must come before the comparisons: a missing proxy gives npos, the largest position, and the
    // reactor would then pass as lying before it.
    ASSERT_NE(proxy, std::string::npos);
    EXPECT_LT(reactor, proxy);
    EXPECT_LT(proxy, xml.find("<m_SpecialDamageFrameCount"));
}

TEST(FighterPartXmlTest, TheProjectileHookWritesItsControllerInPlaceAndThePairAsFirstAndSecond)
{
    PlayerController::MissileHook hook;
    const std::string xml = battle_test::SaveArchive<battle_test::XmlArchive>(hook);
    EXPECT_THAT(battle_test::XmlMemberNames(xml),
                ElementsAre("m_Category", "m_Controller", "m_JointParam", "m_Rank", "m_CollisionPowerCoef",
                            "m_FlgStickyMissile", "m_FlgAttackDisabled"));
    // The searches for first and second start at the pair's own element, so an equally named tag
    // earlier in the document cannot satisfy them.
    const std::size_t pair = xml.find("<m_CollisionPowerCoef");
    EXPECT_LT(pair, xml.find("<first>", pair));
    EXPECT_LT(xml.find("<first>", pair), xml.find("<second>", pair));

    // The list above names m_Controller but none of its members, so the controller is saved by
    // itself to check its own order.
    const std::string controller = battle_test::SaveArchive<battle_test::XmlArchive>(hook.GetController());
    EXPECT_THAT(battle_test::XmlMemberNames(controller),
                ElementsAre("CollisionReactor", "m_Category", "m_CommandRank", "m_HitCommandRank", "m_EffectiveName",
                            "m_FlgEnableMissileHitEventToParent", "m_CreatedCommandEvent", "m_IsHit"));
    EXPECT_LT(controller.find("<m_Proxy"), controller.find("<m_Category"));
}

TEST(FighterPartXmlTest, JointAndHealthWriteOnlyTheirListedMembers)
{
    EXPECT_THAT(battle_test::XmlMemberNames(battle_test::SaveArchive<battle_test::XmlArchive>(PlayerHealth{})),
                ElementsAre("m_health"));
    // The joint's tags are category and offset, without the m_ of the fields. Boost's XML loader
    // compares tag names, so renaming them would make stored documents unreadable.
    EXPECT_THAT(battle_test::XmlMemberNames(
                    battle_test::SaveArchive<battle_test::XmlArchive>(PlayerController::JointParam{})),
                ElementsAre("category", "offset"));
}

// The counters, the id and the group at four bytes, the flag at one byte,
// little-endian, as the last items of the hook's record.
TEST(FighterPartBinaryTest, TheBodyHookCarriesFourByteCountersAndAOneByteFlag)
{
    PlayerController::AvatarHook hook;
    FillAvatarHook(hook);
    const std::string bytes = battle_test::SaveArchive<battle_test::BinaryArchive>(hook);

    std::string counters;
    // Builds the 40 expected bytes, low byte first: 0xA1B2C301 becomes 01 C3 B2 A1. The bound of
    // ten must follow the number of counters in FillAvatarHook.
    for (std::uint32_t value = 0xA1B2C301u; value < 0xA1B2C301u + 10; ++value) {
        for (int shift = 0; shift < 32; shift += 8) counters.push_back(static_cast<char>(value >> shift));
    }
    EXPECT_NE(bytes.find(counters), std::string::npos);
    // 0x0C0D0E0F gives 0F 0E 0D 0C, 0x01020304 gives 04 03 02 01, and the flag adds the last 01. A
    // zero byte in this literal would end the string early, so the filled values avoid one.
    const std::string tail = "\x0F\x0E\x0D\x0C\x04\x03\x02\x01\x01";
    // Guards the subtraction below, which would wrap around on a shorter record.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST(FighterPartBinaryTest, ATruncatedBodyHookRecordThrows)
{
    PlayerController::AvatarHook hook;
    FillAvatarHook(hook);
    const std::string bytes = battle_test::SaveArchive<battle_test::BinaryArchive>(hook);
    PlayerController::AvatarHook loaded;
    // Dropping three bytes removes the flag and half of the four-byte collision group, so the load
    // runs dry in the middle of a value.
    EXPECT_THROW(battle_test::LoadArchive<battle_test::BinaryArchive>(bytes.substr(0, bytes.size() - 3), loaded),
                 boost::archive::archive_exception);
}

} // namespace
} // namespace application
