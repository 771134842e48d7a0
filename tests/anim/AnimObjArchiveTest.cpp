/*
 * Checks the archive format of animation objects and of the lists that hold them. Single objects
 * are saved and loaded through the binary, text and XML archives, then compared member by member
 * or as whole archives. The block archives are held against Boost's binary archive byte for byte,
 * and damaged blocks must be refused. The list tests at the end save a list, change or replace its
 * objects, and load it again to see which objects are found, made anew or dropped.
 */
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <gtest/gtest.h>

#include "AnimMethodTestSupport.h"
#include "ArchiveTestSupport.h"
#include "app/anim/AnimObjArchive.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"

namespace anim_test {
namespace {

using application::PlayerController;
using battle_test::BinaryArchive;
using battle_test::LoadArchive;
using battle_test::SaveArchive;
using battle_test::TextArchive;
using battle_test::XmlArchive;
using battle_test::XmlMemberNames;

constexpr const char* kScript = R"(
actions = { { {4}, {4} }, { {20} }, { {50} } }
objects = {
  fighter = {
    states = { {} },
    behaviors = { function(o) return 3 end },
  },
}
)";

// The sixteen one-bit flags in their archived order.
#define TARN_ANIM_FLAGS(X)                                                                                      \
    X(m_FlgSleeping) X(m_FlgIgnoreWeakPause) X(m_FlgFreezing) X(m_FlgFreezeFrame) X(m_FlgAutoKill)             \
    X(m_FlgAutoAttackRefresh) X(m_FlgParentNewAction) X(m_FlgParentFollow) X(m_FlgStealthAction)               \
    X(m_FlgFullTimeAttackRefreshAction) X(m_FlgDebug) X(m_FlgIgnoreWeakPause_Always) X(m_FlgFixAutoKill)       \
    X(m_FlgComboLimitRateFixAction) X(m_FlgUpScopeBankCreated) X(m_FlgGreenFireEffect)

// Reads the flags through the macro list, so position i in the result is the i-th archived flag,
// the same numbering that SetFlags uses. The cast makes each element a plain bool, since a braced
// list refuses narrowing conversions.
std::vector<bool> GetFlags(const AnimObj& obj)
{
#define TARN_GET_FLAG(flag) static_cast<bool>(obj.flag),
    return {TARN_ANIM_FLAGS(TARN_GET_FLAG)};
#undef TARN_GET_FLAG
}

// Expands to one assignment per flag. A macro does this because a bit-field has no address, so a
// table of member pointers could not name the flags. The vector needs at least sixteen entries, or
// at() throws.
void SetFlags(AnimObj& obj, const std::vector<bool>& flags)
{
    std::size_t at = 0;
#define TARN_SET_FLAG(flag) obj.flag = flags.at(at++);
    TARN_ANIM_FLAGS(TARN_SET_FLAG)
#undef TARN_SET_FLAG
}

// Fixed-array stand-ins with another count than the object's eleven
// variables: the same record shape, so their archives load into a set.
template <int N>
struct VariableArray {
    AnimObj::AnimVariable m_Items[N];
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        // The array goes out as its count followed by its items, and that count is what the
        // loading side checks against its own size.
        archive& boost::serialization::make_nvp("item", m_Items);
    }
};

class AnimObjArchiveTest : public AnimFixture {
protected:
    AnimObj& MakeFighter(Ptr<AnimObjHook> hook)
    {
        // The hook is moved into the object, so a test that needs it later keeps its own Ptr, as
        // the fixture does with m_MethodHook.
        AnimObj& obj = Make(*m_Bank, "fighter", std::move(hook));
        Take();
        return obj;
    }

    // An object whose record has every container filled and every string set.
    static void FillSecond(AnimObj& second)
    {
        // The length of this name, six characters, is part of the offset sum in the checked block
        // test; a longer or shorter name must be changed there too.
        second.m_ObjName = "second";
        second.m_ActionStepExpandTime = -3;
        second.m_DeferredCameraZoomTime = -2;
        second.m_DeferredCameraZoomFocus = 3;
        second.m_Velocity = halde::HdVector3{0.5f, -1.0f, 2.0f};
        second.m_HSVA = halde::HdVector4{10.0f, 0.5f, 0.25f, 0.75f};
        second.m_Transform = halde::HdMatrix4::Identity();
        second.m_AnimVariableSet[4] = {6.5f, 0x8002};
        AnimObj::CollisionParam rect;
        rect.m_Rect[1] = -8.0f;
        rect.m_RParam.m_BankID = 2;
        rect.m_RParam.m_ParamIndex = 7;
        // Two entries, one filled and one left at its defaults, so the element loop of the writer
        // runs more than once.
        second.m_CollisionStack = {rect, AnimObj::CollisionParam{}};
        second.m_EventPool = {-4, 9, 12};
        // The second entry has an empty string, so a text of length zero is written between other
        // members as well.
        second.m_SetOverrideTransitionHistory = {{1, "RectType", 2}, {3, "", -1}};
        second.m_CreateObjectInfo.m_CreateBankName = "bank";
        second.m_CreateObjectInfo.m_CreateDerivedObjectName = "derived object";
        second.m_CreateObjectInfo.m_CreateDerivedObjectAutoAttackRefresh = true;
        second.m_FlgGreenFireEffect = true;
        second.m_FlgSleeping = true;
    }

    Ptr<AnimObjBank> m_Bank = MakeLoadedBank(kScript, "fixture/fighter");
    // m_Journal belongs to the base fixture, so it exists before this initialiser runs and is
    // destroyed after this member.
    Ptr<MethodHook> m_MethodHook = halde::MakeRefCounted<MethodHook>(m_Journal);
};

TEST_F(AnimObjArchiveTest, TheXmlRecordListsTheMembersInOrderWithTheAvatarHookAfterTheName)
{
    AnimObj& obj = MakeFighter(halde::MakeRefCounted<PlayerController::AvatarHook>());
    // The order here is the order of the record. A member that is added, moved or renamed in the
    // archive code must change this list, and the flags run in the same order as in
    // TARN_ANIM_FLAGS. m_Hook stands in it only because the object has an AvatarHook; the next
    // test shows the record without it.
    const std::vector<std::string> expected = {
        "m_ObjName", "m_HookType", "m_Hook", "m_CurrentAction", "m_ActionCellIndex", "m_MaxCellIndex", "m_NextTime",
        "m_ActionStepExpandTime", "m_ActionTime", "m_CurrentState", "m_CurrentTransition", "m_LastAppliedEvent1",
        "m_LastAppliedEvent2", "m_LastTopEvent", "m_IsChangedTransition1", "m_IsChangedTransition2",
        "m_AnimVariableSet", "m_CurrentActionAttackResult", "m_ActionCategory", "m_Position", "m_Velocity", "m_Flip",
        "m_HSVA", "m_Transform", "m_MarkPosition", "m_MoveVxIndex", "m_MoveVyIndex", "m_CollisionStack",
        "m_EventPool", "m_CollisionGroup", "m_FreezeCount", "m_ShakeFrameCount", "m_FreezeUpdateMoveFuncCount",
        "m_ShakeParametric", "m_UserAlpha", "m_DeferredCameraZoom", "m_DeferredCameraZoomFocus",
        "m_DeferredCameraZoomTime", "m_OpponentDependFlip", "m_UserVariable", "m_AutoKillOption", "m_ActionStepRate",
        "m_ActionStepMul", "m_FlgSleeping", "m_FlgIgnoreWeakPause", "m_FlgFreezing", "m_FlgFreezeFrame",
        "m_FlgAutoKill", "m_FlgAutoAttackRefresh", "m_FlgParentNewAction", "m_FlgParentFollow", "m_FlgStealthAction",
        "m_FlgFullTimeAttackRefreshAction", "m_FlgDebug", "m_FlgIgnoreWeakPause_Always", "m_FlgFixAutoKill",
        "m_FlgComboLimitRateFixAction", "m_FlgUpScopeBankCreated", "m_FlgGreenFireEffect",
        "m_CreateEffect_BankId_AfterKilled", "m_CreateEffect_AnimId_AfterKilled", "m_UUID", "m_ParentUUID",
        "m_CreateObjectInfo", "m_SetOverrideTransitionHistory"};
    const std::string xml = SaveArchive<XmlArchive>(obj);
    EXPECT_EQ(XmlMemberNames(xml), expected);
    EXPECT_NE(xml.find("<m_HookType>AvatarHook</m_HookType>"), std::string::npos);
}

TEST_F(AnimObjArchiveTest, AnObjectWithoutAFighterHookNamesItsKindAndWritesNoHook)
{
    AnimObj& other = MakeFighter(m_MethodHook);
    // An object made directly, without bank or hook, gives the kind Null, while a hook of a class
    // that is no fighter hook gives OtherType.
    AnimObj bare;
    for (AnimObj* obj : {&other, &bare}) {
        const std::vector<std::string> names = XmlMemberNames(SaveArchive<XmlArchive>(*obj));
        // Stops the test here if the list is short, since the lines below index entries 1 and 2.
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[1], "m_HookType");
        EXPECT_EQ(names[2], "m_CurrentAction") << "no hook record follows the kind";
    }
    EXPECT_NE(SaveArchive<XmlArchive>(other).find("<m_HookType>OtherType</m_HookType>"), std::string::npos);
    EXPECT_NE(SaveArchive<XmlArchive>(bare).find("<m_HookType>Null</m_HookType>"), std::string::npos);
}

TEST_F(AnimObjArchiveTest, IdentitiesAreHyphenatedTextAndTheNilParentIsAllZeros)
{
    AnimObj& obj = MakeFighter(m_MethodHook);
    // Sixteen bytes become groups of 4, 2, 2, 2 and 6 bytes in hexadecimal, in the order they are
    // stored. The first four, 12 34 56 78, give the text 12345678. The parent is left unset and so
    // comes out as the nil identity.
    obj.m_UUID = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    const std::string xml = SaveArchive<XmlArchive>(obj);
    EXPECT_NE(xml.find("<m_UUID>12345678-9abc-4def-8001-020304050607</m_UUID>"), std::string::npos);
    EXPECT_NE(xml.find("<m_ParentUUID>00000000-0000-0000-0000-000000000000</m_ParentUUID>"), std::string::npos);
}

TEST_F(AnimObjArchiveTest, EightBitMembersAreWrittenAsNumbers)
{
    AnimObj& obj = MakeFighter(m_MethodHook);
    // As a character 65 would be written as the letter A, and 3 is a control character that XML
    // 1.0 does not allow in a document, so both values show whether the member went out as a
    // number.
    obj.m_DeferredCameraZoom = 65;
    obj.m_DeferredCameraZoomFocus = 3;
    const std::string xml = SaveArchive<XmlArchive>(obj);
    EXPECT_NE(xml.find("<m_DeferredCameraZoom>65</m_DeferredCameraZoom>"), std::string::npos);
    EXPECT_NE(xml.find("<m_DeferredCameraZoomFocus>3</m_DeferredCameraZoomFocus>"), std::string::npos);
}

TEST_F(AnimObjArchiveTest, AVariableCountAboveElevenFailsAndAShorterOneLoadsOnlyItsVariables)
{
    VariableArray<12> tooMany{};
    AnimObj::AnimVariableSet set = AnimObj::GetDefaultVariables();
    // Twelve stored variables do not fit the eleven of the set, so the load must throw and not
    // write past the end.
    EXPECT_THROW(LoadArchive<BinaryArchive>(SaveArchive<BinaryArchive>(tooMany), set),
                 boost::archive::archive_exception);

    VariableArray<2> few{};
    few.m_Items[0] = {7.0f, 3};
    few.m_Items[1] = {8.0f, 4};
    // Set back to the defaults, because a failed load may have left some variables changed.
    set = AnimObj::GetDefaultVariables();
    LoadArchive<XmlArchive>(SaveArchive<XmlArchive>(few), set);
    EXPECT_EQ(set[0].m_Value, 7.0f);
    EXPECT_EQ(set[1].m_ModifierIndex, 4);
    EXPECT_EQ(set[2].m_Value, AnimObj::GetDefaultVariables()[2].m_Value) << "beyond the count nothing changes";
}

// The block archive writes each object after the first, once the record's
// containers have their class information, through its own writer: the bytes
// stay those of Boost's binary archive, filled containers and strings too,
// and the writer grows a buffer too small for the record.
TEST_F(AnimObjArchiveTest, LaterObjectsInABlockHaveTheBytesOfBoostsBinaryArchive)
{
    AnimObj& first = MakeFighter(m_MethodHook);
    AnimObj& second = MakeFighter(m_MethodHook);
    FillSecond(second);
    std::ostringstream stream;
    {
        // Without the header both outputs start directly with the first object, so they can be
        // compared from byte 0. The braces end each archive before its output is read.
        boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
        // The first object carries the class information; the second is written twice, so a filled
        // record is also followed by another one.
        archive << first << second << second;
    }
    // A starting size of 1 forces the buffer to grow while the records are written.
    halde::HdArchiveWriteBuffer buffer(1);
    {
        halde::HdBinaryBlockOArchive archive(buffer, boost::archive::no_header);
        archive << first << second << second;
    }
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message, which
    // gives the two sizes instead.
    EXPECT_TRUE(std::string(buffer.GetData(), buffer.GetSize()) == stream.str())
        << "Boost wrote " << stream.str().size() << " bytes, the block archive " << buffer.GetSize();
}

// A later object in a checked block is read through the object reader: it
// loads what Boost's reader loads, and refuses a damaged record as the
// archive does (a cut anywhere in it, a bool byte of 2, a variable count
// above eleven, a NaN).
TEST_F(AnimObjArchiveTest, LaterObjectsInACheckedBlockLoadAsBoostsAndDamageIsRefused)
{
    AnimObj& first = MakeFighter(m_MethodHook);
    AnimObj& second = MakeFighter(m_MethodHook);
    FillSecond(second);
    halde::HdArchiveWriteBuffer buffer(1);
    std::size_t thirdStart = 0;
    {
        halde::HdBinaryBlockOArchive archive(buffer, boost::archive::no_header);
        // Two plain records come first, so that the filled one is a later object, with its class
        // information already written, and its start can be taken from the buffer size.
        archive << first << first;
        thirdStart = buffer.GetSize();
        archive << second;
    }
    const std::string block(buffer.GetData(), buffer.GetSize());
    AnimObj& target = MakeFighter(m_MethodHook);
    const auto load = [&](const std::string& bytes) {
        halde::HdCheckedBinaryIArchive archive(bytes.data(), bytes.size(), boost::archive::no_header);
        // The same object is loaded three times and each record overwrites the one before, so at
        // the end it holds the third, which is the filled one. This also makes each call
        // independent of what an earlier failed load left behind.
        archive >> target >> target >> target;
    };
    load(block);
    // Saving both objects again compares all archived members at once, the name and the identity
    // included.
    EXPECT_EQ(SaveArchive<BinaryArchive>(target), SaveArchive<BinaryArchive>(second));

    // The name ("second") and the hook's kind ("OtherType"), each after its
    // 8-byte length, come before the members the object reader reads.
    const std::size_t members = thirdStart + 8 + 6 + 8 + 9;
    struct Damage {
        std::size_t m_Offset;
        std::string m_Bytes;
        const char* m_What;
    };
    // The offsets count from m_CurrentAction. Eleven members of four bytes come before
    // m_IsChangedTransition1, which puts it at 44. Two one-byte bools follow, so the variable
    // count is at 46; it takes eight bytes, so the first variable's value is at 54. Members added
    // or resized ahead of these move the offsets. The numbers are little-endian, so 00 00 c0 7f is
    // the float 0x7fc00000, a NaN. The explicit lengths keep the zero bytes, at which a plain C
    // string would end.
    const Damage damages[] = {
        {44, std::string("\x02", 1), "m_IsChangedTransition1 of 2"},
        {46, std::string("\x0c\0\0\0\0\0\0\0", 8), "twelve variables"},
        {54, std::string("\0\0\xc0\x7f", 4), "a NaN variable"},
    };
    for (const Damage& damage : damages) {
        std::string damaged = block;
        // Each replacement is as long as what it covers, so the rest of the block keeps its place
        // and only the damaged value can cause the refusal.
        damaged.replace(members + damage.m_Offset, damage.m_Bytes.size(), damage.m_Bytes);
        EXPECT_THROW(load(damaged), boost::archive::archive_exception) << damage.m_What;
    }
    // Tries every length from the first member up to one byte short of the whole block, so a cut
    // inside a number, a string or a container count is covered as well as one between members.
    for (std::size_t length = members; length < block.size(); ++length) {
        EXPECT_THROW(load(block.substr(0, length)), boost::archive::archive_exception) << "cut at " << length;
    }
}

// --- the three archive kinds -------------------------------------------

template <class Kind>
class AnimObjArchiveKindsTest : public AnimObjArchiveTest {};
using ArchiveKinds = ::testing::Types<BinaryArchive, TextArchive, XmlArchive>;
TYPED_TEST_SUITE(AnimObjArchiveKindsTest, ArchiveKinds);

// Three patterns go through each archive: all set, even positions set, odd positions set. Loading
// a flag into its neighbour's place would pass with all set but fail in the alternating ones.
TYPED_TEST(AnimObjArchiveKindsTest, EachFlagComesBackOnItsOwn)
{
    const std::vector<bool> all(16, true);
    std::vector<bool> even(16, false);
    std::vector<bool> odd(16, true);
    for (std::size_t i = 0; i < 16; i += 2) {
        even[i] = true;
        odd[i] = false;
    }
    AnimObj& source = this->MakeFighter(this->m_MethodHook);
    AnimObj& target = this->MakeFighter(this->m_MethodHook);
    for (const std::vector<bool>& flags : {all, even, odd}) {
        SetFlags(source, flags);
        std::vector<bool> inverse;
        for (bool flag : flags) inverse.push_back(!flag);
        // The target starts with the opposite of each flag, so a flag that the load skips stays
        // wrong and shows up.
        SetFlags(target, inverse);
        LoadArchive<TypeParam>(SaveArchive<TypeParam>(source), target);
        EXPECT_EQ(GetFlags(target), flags);
    }
}

// The source has empty containers and the target filled ones, so the load has to clear them and
// not append. The last line saves both objects again and so also covers members that have no check
// of their own.
TYPED_TEST(AnimObjArchiveKindsTest, MembersRoundTripAndEmptyContainersLoadEmpty)
{
    AnimObj& source = this->MakeFighter(this->m_MethodHook);
    // Zero and 255 are the two ends of an unsigned eight-bit member; the negative values below
    // check that signs survive.
    source.m_DeferredCameraZoom = 0;
    source.m_DeferredCameraZoomFocus = 255;
    source.m_DeferredCameraZoomTime = -2;
    source.m_FreezeCount = 9;
    source.m_UserVariable = -1;
    // These fractions are exact in binary, so the text and XML archives can be compared for
    // equality without a tolerance.
    source.m_Position = halde::HdVector3{1.5f, -2.25f, 0.0f};
    source.m_AnimVariableSet[10] = {0.125f, 0x8003};
    AnimObj& target = this->MakeFighter(this->m_MethodHook);
    AnimObj::CollisionParam rect;
    rect.m_Rect[2] = 4.0f;
    target.m_CollisionStack.push_back(rect);
    target.m_EventPool = {3, 1};
    target.m_SetOverrideTransitionHistory.push_back({1, "RectType", 2});

    LoadArchive<TypeParam>(SaveArchive<TypeParam>(source), target);
    EXPECT_TRUE(target.m_CollisionStack.empty());
    EXPECT_TRUE(target.m_EventPool.empty());
    EXPECT_TRUE(target.m_SetOverrideTransitionHistory.empty());
    EXPECT_EQ(target.m_DeferredCameraZoom, 0);
    EXPECT_EQ(target.m_DeferredCameraZoomFocus, 255);
    EXPECT_EQ(target.m_DeferredCameraZoomTime, -2);
    EXPECT_EQ(target.m_FreezeCount, 9);
    EXPECT_EQ(target.m_UserVariable, -1);
    EXPECT_EQ(target.m_Position, source.m_Position);
    EXPECT_EQ(target.m_AnimVariableSet[10].m_ModifierIndex, 0x8003);
    EXPECT_EQ(target.m_UUID, source.m_UUID);
    EXPECT_EQ(SaveArchive<TypeParam>(target), SaveArchive<TypeParam>(source));
}

// The hook's data lies between the kind and m_CurrentAction, so an object with another hook or
// none must still read past it. If it did not, the members behind it would be filled from the
// wrong place.
TYPED_TEST(AnimObjArchiveKindsTest, AStoredHookOfAnotherClassIsReadAndDroppedAndTheObjectKeepsItsHook)
{
    AnimObj& fighter = this->MakeFighter(halde::MakeRefCounted<PlayerController::AvatarHook>());
    fighter.m_CurrentAction = 3;
    fighter.m_UserVariable = 42;
    const std::string stored = SaveArchive<TypeParam>(fighter);

    AnimObj& other = this->MakeFighter(this->m_MethodHook);
    AnimObj bare;
    for (AnimObj* target : {&other, &bare}) {
        AnimObjHook* const hook = target->GetHook();
        LoadArchive<TypeParam>(stored, *target);
        EXPECT_EQ(target->GetHook(), hook);
        EXPECT_EQ(target->m_CurrentAction, 3) << "the hook data was consumed";
        EXPECT_EQ(target->m_UserVariable, 42);
    }

    // "OtherType" and "Null" read nothing into a fighter's hook.
    other.m_CurrentAction = 2;
    AnimObjHook* const fighterHook = fighter.GetHook();
    LoadArchive<TypeParam>(SaveArchive<TypeParam>(other), fighter);
    EXPECT_EQ(fighter.GetHook(), fighterHook);
    EXPECT_EQ(fighter.m_CurrentAction, 2);
}

TYPED_TEST(AnimObjArchiveKindsTest, ARestoredListFindsItsObjectsAndMakesADeletedEffectAgainBehindItsMaker)
{
    this->m_MethodHook->m_GivesChildHook = true;
    AnimObj& body = this->MakeFighter(this->m_MethodHook);
    AnimObjList& list = *this->m_Lists[0];
    ASSERT_EQ(RunOn(body, "o:CreateEffect(0, 2, 30, -10)"), "");
    AnimObj* effect = list.GetNext(body);
    // The checks from here on use the pointer, so a missing effect has to end the test and not
    // just fail it.
    ASSERT_NE(effect, nullptr);
    effect->m_UserVariable = 77;
    // A copy, because the object it comes from is deleted before the comparison.
    const auto effectId = effect->m_UUID;
    body.m_UserVariable = 5;
    const std::string stored = SaveArchive<TypeParam>(list);

    delete effect;
    // Differs from the stored 5, so the check after loading proves that the existing body was
    // written to and not only found.
    body.m_UserVariable = 6;
    LoadArchive<TypeParam>(stored, list);

    ASSERT_EQ(list.GetFirst(), &body) << "the body was found by its identity";
    EXPECT_EQ(body.m_UserVariable, 5);
    AnimObj* made = list.GetNext(body);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_UUID, effectId);
    EXPECT_EQ(made->m_ParentUUID, body.m_UUID);
    EXPECT_EQ(made->GetParent(), &body);
    EXPECT_EQ(made->m_UserVariable, 77);
    EXPECT_EQ(made->m_CreateObjectInfo.m_CreateType, 2);
    EXPECT_EQ(list.GetNext(*made), nullptr);
    // Saving the restored list gives the stored archive again, so the order and the members of
    // both objects match.
    EXPECT_EQ(SaveArchive<TypeParam>(list), stored);
}

// The second fighter lands in the second list, where neither the stored body nor the maker of the
// stored effect is present. Nothing can be matched or made there, and the object that is present
// must not take over the stored values.
TYPED_TEST(AnimObjArchiveKindsTest, StoredObjectsThatCannotBePlacedAreDroppedAndTheListStaysAsItWas)
{
    this->m_MethodHook->m_GivesChildHook = true;
    AnimObj& body = this->MakeFighter(this->m_MethodHook);
    ASSERT_EQ(RunOn(body, "o:CreateEffect(0, 2, 30, -10)"), "");
    const std::string stored = SaveArchive<TypeParam>(*this->m_Lists[0]);

    AnimObj& stranger = this->MakeFighter(this->m_MethodHook);
    stranger.m_UserVariable = 9;
    AnimObjList& list = *this->m_Lists[1];
    LoadArchive<TypeParam>(stored, list);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(stranger.m_UserVariable, 9);

    // An empty list archives its count alone and loads as nothing.
    AnimObjList empty;
    LoadArchive<TypeParam>(SaveArchive<TypeParam>(empty), list);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
} // namespace anim_test
