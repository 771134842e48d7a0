/*
 * Saves collision records through Boost archives and loads them back, in binary, text and XML.
 * Save and Load handle one value under the name "value"; MakeResult and FillProxy supply the
 * contents, and Fields turns a record into a tuple that can be compared. The typed tests run once
 * per format and check values, repeated bytes, loading in place and truncated input. The two
 * untyped tests at the end pin the stored form itself: the order of XML elements and the binary
 * layout, which archives already written depend on.
 */
#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/collision/CollisionEngine.h"
#include "app/collision/CollisionReactor.h"
#include "app/collision/Rect.h"

namespace collision_test {
namespace {

using application::CollisionEngine;
using application::CollisionReactor;
using application::CollisionResult;
using application::collision::CollisionFreshness;
using application::collision::CollisionReactorProxy;
using application::collision::Rect;
using boost::serialization::make_nvp;
using ::testing::ElementsAreArray;

// A reactor archived the way the fighter's and the projectiles' reactors
// archive theirs: its base under the name "CollisionReactor".
class ArchivedReactor final : public CollisionReactor {
public:
    // Stubs: the tests below look at what is archived and check none of these answers.
    void OnCollision(const CollisionResult&) override {}
    halde::HdVector3 GetPosition() override { return {}; }
    bool IsFlipped() override { return false; }
    bool IsAutoguardHack() override { return false; }

    // Boost calls this one template for both directions: `&` writes to an output archive and reads
    // from an input archive. The class adds no data of its own, so everything stored comes from
    // the base.
    template <class Archive>
    void serialize(Archive& archive, unsigned int)
    {
        archive& make_nvp("CollisionReactor", boost::serialization::base_object<CollisionReactor>(*this));
    }
};

// A tag type that pairs an output archive with the input archive that reads it back. Save and Load
// take it as Kind, so one test body serves all three formats.
struct Binary {
    using Out = boost::archive::binary_oarchive;
    using In = boost::archive::binary_iarchive;
};
struct Text {
    using Out = boost::archive::text_oarchive;
    using In = boost::archive::text_iarchive;
};
struct Xml {
    using Out = boost::archive::xml_oarchive;
    using In = boost::archive::xml_iarchive;
};

template <class Kind, class T>
std::string Save(const T& value)
{
    std::ostringstream stream;
    {
        // The archive needs a scope of its own: the XML archive writes its closing root tag in its
        // destructor, so reading the stream while it still lives would give an unfinished
        // document.
        typename Kind::Out archive(stream);
        archive << make_nvp("value", value);
    }
    return stream.str();
}

// Reads into an object the caller already owns, so a test can prepare it first and see what the
// load leaves alone. Exceptions pass through to the caller.
template <class Kind, class T>
void Load(const std::string& bytes, T& value)
{
    std::istringstream stream(bytes);
    // The constructor already reads the archive header, so damaged input can throw here as well as
    // in the read below.
    typename Kind::In archive(stream);
    archive >> make_nvp("value", value);
}

// Every field differs from its default and from the others.
CollisionResult MakeResult()
{
    CollisionResult result;
    result.flags = 0x8421u;
    result.damage = -2;
    result.freeze_time = 3;
    result.hitback_wait_time = 4;
    result.attack_pow = 5;
    result.slow_time = 6;
    result.stun = 7;
    result.guard_crash = 8;
    result.hitback_velocity = -2.5f;
    // 0.1 has no exact binary form, so the text formats must write enough digits to give back the
    // very same float; Fields compares without a tolerance.
    result.push_reaction = 0.1f;
    result.game_event = 11;
    result.attacked_judge = 12;
    result.attacked_attribute = 13;
    result.attacked_kind = 14;
    // Sets the top bit of a 32-bit word, which a narrower stored form would lose.
    result.attacked_rank = 0xFFFFFFF0u;
    result.score = 16;
    result.hitback_reflect = true;
    result.isbacked_damage = true;
    result.combo_limit_rate_type = 3;
    result.combo_count = 20;
    return result;
}

// Tuples bring their own == and can nest. A field that is missing both here and from the archive
// passes the value check and the byte check alike, so a new member has to be added here too.
auto Fields(const CollisionResult& r)
{
    return std::make_tuple(r.flags, r.damage, r.freeze_time, r.hitback_wait_time, r.attack_pow, r.slow_time, r.stun,
                           r.guard_crash, r.hitback_velocity, r.push_reaction, r.game_event, r.attacked_judge,
                           r.attacked_attribute, r.attacked_kind, r.attacked_rank, r.score, r.hitback_reflect,
                           r.isbacked_damage, r.combo_limit_rate_type, r.combo_count);
}

// Leaves out the detection rects, the reference count and the link to the reactor;
// ALoadWritesIntoTheReactorsOwnProxy checks those separately.
auto Fields(const CollisionReactorProxy& p)
{
    return std::make_tuple(Fields(p.m_Result), p.m_RegisterFlags, p.m_RegisterID, p.m_OwnerFreshness.m_TickAge,
                           p.m_LastHitFreshness.m_TickAge, p.m_PreMovePoint, p.m_Point, p.m_EffectPosition,
                           p.m_EffectID, p.m_FlgXFlip, p.m_FlgAutoguardHack);
}

void FillProxy(CollisionReactorProxy& proxy)
{
    proxy.m_Result = MakeResult();
    proxy.m_RegisterFlags = 0x35u;
    proxy.m_RegisterID = 2u;
    proxy.m_OwnerFreshness.m_TickAge = 0xFFFFFFFEu;
    proxy.m_LastHitFreshness.m_TickAge = 8u;
    proxy.m_PreMovePoint = halde::HdPoint3(-1.0f, 2.0f, 3.0f);
    proxy.m_Point = halde::HdPoint3(4.0f, -5.5f, 6.0f);
    // -0.0f equals 0.0f under float ==, so a sign lost in loading shows up in the bytes of a
    // second save rather than in a comparison of values.
    proxy.m_EffectPosition = halde::HdPoint3(7.0f, 8.0f, -0.0f);
    proxy.m_EffectID = 42;
    proxy.m_FlgXFlip = true;
    proxy.m_FlgAutoguardHack = true;
}

template <class Kind>
class CollisionArchiveTest : public ::testing::Test {};
using ArchiveKinds = ::testing::Types<Binary, Text, Xml>;
// Runs each TYPED_TEST once per tag type, which the test sees as TypeParam.
TYPED_TEST_SUITE(CollisionArchiveTest, ArchiveKinds);

// Each record goes through the same steps: save, load into a default object, compare, save again.
// The second save must repeat the first byte for byte, which also catches differences that == does
// not see.
TYPED_TEST(CollisionArchiveTest, EveryRecordComesBackAndSavesToTheSameBytes)
{
    const CollisionResult result = MakeResult();
    const std::string resultBytes = Save<TypeParam>(result);
    CollisionResult loadedResult;
    Load<TypeParam>(resultBytes, loadedResult);
    EXPECT_EQ(Fields(loadedResult), Fields(result));
    EXPECT_EQ(Save<TypeParam>(loadedResult), resultBytes);

    // A negative size stays as it is.
    const Rect rect{-1.5f, 2.25f, -30.0f, -0.125f};
    const std::string rectBytes = Save<TypeParam>(rect);
    Rect loadedRect;
    Load<TypeParam>(rectBytes, loadedRect);
    EXPECT_EQ(loadedRect, rect);
    EXPECT_EQ(Save<TypeParam>(loadedRect), rectBytes);

    // The largest 32-bit index must come back unchanged, not as -1 or cut short.
    const CollisionEngine::RectParamSpecifier specifier{7u, 0xFFFFFFFFu};
    const std::string specifierBytes = Save<TypeParam>(specifier);
    CollisionEngine::RectParamSpecifier loadedSpecifier;
    Load<TypeParam>(specifierBytes, loadedSpecifier);
    EXPECT_EQ(loadedSpecifier.m_BankID, 7u);
    EXPECT_EQ(loadedSpecifier.m_ParamIndex, 0xFFFFFFFFu);
    EXPECT_EQ(Save<TypeParam>(loadedSpecifier), specifierBytes);

    const CollisionFreshness freshness{0x80000000u};
    const std::string freshnessBytes = Save<TypeParam>(freshness);
    CollisionFreshness loadedFreshness;
    Load<TypeParam>(freshnessBytes, loadedFreshness);
    EXPECT_EQ(loadedFreshness.m_TickAge, 0x80000000u);
    EXPECT_EQ(Save<TypeParam>(loadedFreshness), freshnessBytes);

    ArchivedReactor reactor;
    FillProxy(reactor.GetProxy());
    const std::string reactorBytes = Save<TypeParam>(reactor);
    ArchivedReactor loadedReactor;
    Load<TypeParam>(reactorBytes, loadedReactor);
    EXPECT_EQ(Fields(loadedReactor.GetProxy()), Fields(reactor.GetProxy()));
    EXPECT_EQ(Save<TypeParam>(loadedReactor), reactorBytes);
}

// A load has to overwrite the members of the existing proxy. Replacing the proxy object would
// leave other holders of the pointer with stale data.
TYPED_TEST(CollisionArchiveTest, ALoadWritesIntoTheReactorsOwnProxy)
{
    ArchivedReactor saved;
    FillProxy(saved.GetProxy());
    const std::string bytes = Save<TypeParam>(saved);

    ArchivedReactor reactor;
    CollisionReactorProxy* const proxy = &reactor.GetProxy();
    // The engine's lists share the proxy.
    const halde::HdRefCountablePtr<CollisionReactorProxy> held(proxy);
    const float detect[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Added before the load so that its survival can be checked: the one rect with tag 9 must
    // still be there afterwards.
    reactor.AddRect(1, detect, 9);
    Load<TypeParam>(bytes, reactor);

    EXPECT_EQ(&reactor.GetProxy(), proxy);
    // `held` accounts for one of the two references; the load must neither add nor drop any.
    EXPECT_EQ(proxy->GetRefCount(), 2);
    EXPECT_EQ(proxy->GetReactor(), &reactor);
    ASSERT_EQ(proxy->m_DetectRects.size(), 1u);
    EXPECT_EQ(proxy->m_DetectRects[0].m_Tag, 9);
    EXPECT_EQ(Fields(*proxy), Fields(saved.GetProxy()));

    // The saved proxy's detection rects do not travel either.
    saved.AddRect(0, detect, 3);
    EXPECT_EQ(Save<TypeParam>(saved), bytes);
}

TYPED_TEST(CollisionArchiveTest, ATruncatedArchiveThrowsOutOfTheLoad)
{
    ArchivedReactor saved;
    FillProxy(saved.GetProxy());
    const std::string bytes = Save<TypeParam>(saved);
    ArchivedReactor reactor;
    // Half of the bytes end in the middle of the data. The error must reach the caller instead of
    // a partly filled reactor passing for a complete one; the test makes no claim about the
    // reactor's contents after the throw.
    EXPECT_THROW(Load<TypeParam>(bytes.substr(0, bytes.size() / 2), reactor), boost::archive::archive_exception);
}

// The names of the elements an XML archive opens, in order.
std::vector<std::string> ElementNames(const std::string& xml)
{
    // A letter or underscore must follow "<", so closing tags, the XML declaration and the DOCTYPE
    // do not match. The group captures the name without its attributes.
    static const std::regex kOpenTag("<([A-Za-z_][A-Za-z0-9_]*)");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kOpenTag); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

TEST(CollisionArchiveFormTest, AProxyArchivesItsResultThenTenMembersInOrder)
{
    ArchivedReactor reactor;
    FillProxy(reactor.GetProxy());
    // The elements nested inside each of the three points, spliced in after the point's own name.
    const std::vector<std::string> point = {"m_Vec", "m_Impl", "x", "y", "z"};
    // Starts with the archive's root, the name Save gives and the name ArchivedReactor gives its
    // base. Boost reads members back in the order they were written, so moving one in the
    // serializer breaks existing archives even if its name stays.
    std::vector<std::string> expected = {"boost_serialization", "value", "CollisionReactor", "m_Proxy", "m_Result",
                                         "flags", "damage", "freeze_time", "hitback_wait_time", "attack_pow",
                                         "slow_time", "stun", "guard_crash", "hitback_velocity", "push_reaction",
                                         "game_event", "attacked_judge", "attacked_attribute", "attacked_kind",
                                         "attacked_rank", "score", "hitback_reflect", "isbacked_damage",
                                         "combo_limit_rate_type", "combo_count", "m_RegisterFlags", "m_RegisterID",
                                         "m_OwnerFreshness", "m_TickAge", "m_LastHitFreshness", "m_TickAge",
                                         "m_PreMovePoint"};
    expected.insert(expected.end(), point.begin(), point.end());
    expected.push_back("m_Point");
    expected.insert(expected.end(), point.begin(), point.end());
    expected.push_back("m_EffectPosition");
    expected.insert(expected.end(), point.begin(), point.end());
    expected.insert(expected.end(), {"m_EffectID", "m_FlgXFlip", "m_FlgAutoguardHack"});
    const std::string xml = Save<Xml>(reactor);
    EXPECT_THAT(ElementNames(xml), ElementsAreArray(expected)) << xml;
    // Each record is written in place: no class information, never tracked.
    EXPECT_EQ(xml.find("tracking_level=\"1\""), std::string::npos) << xml;
    // The closing quote belongs to the searched text, so a library version such as 19 in the root
    // element does not count as a match.
    EXPECT_EQ(xml.find("version=\"1\""), std::string::npos) << xml;
    // The bracket directly after the name means that the element carries no attributes, and so no
    // class information.
    EXPECT_NE(xml.find("<m_Result>"), std::string::npos) << xml;
}

TEST(CollisionArchiveFormTest, AResultIsSixteenWordsTwoBytesAndTwoWordsInBinary)
{
    const CollisionResult result = MakeResult();
    std::string expected;
    // Copies the value's memory as it stands, with the member's own size and the machine's byte
    // order. The calls below must follow the order in which the record is archived.
    const auto append = [&expected](const auto& value) {
        expected.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    append(result.flags);
    append(result.damage);
    append(result.freeze_time);
    append(result.hitback_wait_time);
    append(result.attack_pow);
    append(result.slow_time);
    append(result.stun);
    append(result.guard_crash);
    append(result.hitback_velocity);
    append(result.push_reaction);
    append(result.game_event);
    append(result.attacked_judge);
    append(result.attacked_attribute);
    append(result.attacked_kind);
    append(result.attacked_rank);
    append(result.score);
    append(result.hitback_reflect);
    append(result.isbacked_damage);
    append(result.combo_limit_rate_type);
    append(result.combo_count);
    // 64 + 2 + 8 = 74 bytes. This fails first if a member changes its size, before the archive is
    // involved.
    ASSERT_EQ(expected.size(), 16u * 4u + 2u + 2u * 4u);

    // The archive's header and class information, then the values alone.
    const std::string bytes = Save<Binary>(result);
    // A freshness record holds a single 4-byte tick, so its archive less 4 bytes is the length of
    // what precedes the values. This works because both records are preceded by the same amount of
    // header and class information.
    const std::size_t header = Save<Binary>(CollisionFreshness{}).size() - 4;
    // Must stop the test on a mismatch: substr throws if the header length is greater than the
    // size of the archive.
    ASSERT_EQ(bytes.size(), header + expected.size());
    EXPECT_EQ(bytes.substr(header), expected);
}

} // namespace
} // namespace collision_test
