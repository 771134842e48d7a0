#include <cstddef>
#include <sstream>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <gtest/gtest.h>

#include "app/battle/fighter/PlayerControllerMissileHook.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"

namespace application {
namespace {

using MissileHook = PlayerController::MissileHook;

// A hook whose neighbouring members of one width differ, so that a member
// written or read out of its place shows; the controller's name is 8
// characters long.
void Fill(MissileHook& hook)
{
    hook.m_Category = 1;
    hook.m_JointParam.m_Category = PlayerController::JointParam::kPlaceX;
    hook.m_JointParam.m_Offset = halde::HdVector3(-8.0f, 16.5f, 2.0f);
    hook.m_Rank = 7;
    hook.m_CollisionPowerCoef = {1.25f, 0.75f};
    hook.m_FlgStickyMissile = true;
    PlayerController::MissileController& controller = hook.GetController();
    controller.m_Category = 3;
    controller.m_CommandRank = 6;
    controller.m_HitCommandRank = 2;
    controller.m_EffectiveName = "ex_skill";
    controller.m_FlgEnableMissileHitEventToParent = true;
    controller.m_CreatedCommandEvent = -5;
    controller.m_IsHit = true;
    collision::CollisionReactorProxy& proxy = controller.CollisionReactor::GetProxy();
    proxy.m_Result.flags = 0x8009;
    proxy.m_Result.damage = 120;
    proxy.m_Result.hitback_velocity = -3.5f;
    proxy.m_Result.attacked_rank = 4;
    proxy.m_Result.isbacked_damage = true;
    proxy.m_Result.combo_count = 9;
    proxy.m_RegisterFlags = 0x21;
    proxy.m_RegisterID = 3;
    proxy.m_OwnerFreshness.m_TickAge = 84;
    proxy.m_PreMovePoint = halde::HdPoint3(1.0f, 2.0f, 3.0f);
    proxy.m_EffectPosition = halde::HdPoint3(-40.0f, 90.0f, 0.0f);
    proxy.m_EffectID = 11;
    proxy.m_FlgAutoguardHack = true;
}

std::string SaveWithBoost(const MissileHook& a, const MissileHook& b)
{
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
        archive << a << b << b;
    }
    return stream.str();
}

// The first hook of a block goes through Boost (it writes the class
// information of the coefficient pair); every later one is written by the
// block archive's own writer, with the bytes of Boost's binary archive, and
// grows a buffer too small for it.
TEST(ProjectileHookBlockTest, LaterHooksInABlockHaveTheBytesOfBoostsBinaryArchive)
{
    const MissileHook first;
    MissileHook filled;
    Fill(filled);
    halde::HdArchiveWriteBuffer buffer(1);
    {
        halde::HdBinaryBlockOArchive archive(buffer, boost::archive::no_header);
        archive << first << filled << filled;
    }
    const std::string boost = SaveWithBoost(first, filled);
    EXPECT_TRUE(std::string(buffer.GetData(), buffer.GetSize()) == boost)
        << "Boost wrote " << boost.size() << " bytes, the block archive " << buffer.GetSize();
}

// A later hook in a checked block is read by the block reader into the
// controller and proxy the hook owns: it loads what Boost's reader loads,
// and a damaged record is refused as the archive refuses it.
TEST(ProjectileHookBlockTest, LaterHooksInACheckedBlockLoadAsBoostsAndDamageIsRefused)
{
    const MissileHook first;
    MissileHook filled;
    Fill(filled);
    halde::HdArchiveWriteBuffer buffer(1);
    std::size_t secondStart = 0;
    {
        halde::HdBinaryBlockOArchive archive(buffer, boost::archive::no_header);
        archive << first;
        secondStart = buffer.GetSize();
        archive << filled;
    }
    const std::string block(buffer.GetData(), buffer.GetSize());
    MissileHook target;
    const PlayerController::MissileController* const controller = &target.GetController();
    const collision::CollisionReactorProxy* const proxy = &controller->CollisionReactor::GetProxy();
    const auto load = [&](const std::string& bytes) {
        halde::HdCheckedBinaryIArchive archive(bytes.data(), bytes.size(), boost::archive::no_header);
        archive >> target >> target;
    };
    load(block);
    EXPECT_EQ(SaveWithBoost(first, target), SaveWithBoost(first, filled));
    EXPECT_EQ(&target.GetController(), controller);
    EXPECT_EQ(&controller->CollisionReactor::GetProxy(), proxy);

    // The record: the category, the result (74 bytes), the rest of the proxy
    // (58), the controller's three ranks, its name after an 8-byte length,
    // its flag, event and hit flag, the joint, the rank, the pair, two flags.
    struct Damage {
        std::size_t m_Offset;
        std::string m_Bytes;
        const char* m_What;
    };
    const Damage damages[] = {
        {68, std::string("\x02", 1), "hitback_reflect of 2"},
        {36, std::string("\0\0\x80\x7f", 4), "an infinite hitback velocity"},
        {148, std::string("\xff\xff\0\0\0\0\0\0", 8), "a name longer than the block"},
        {169, std::string("\x03", 1), "m_IsHit of 3"},
        {190, std::string("\0\0\xc0\x7f", 4), "a NaN coefficient"},
    };
    for (const Damage& damage : damages) {
        std::string damaged = block;
        damaged.replace(secondStart + damage.m_Offset, damage.m_Bytes.size(), damage.m_Bytes);
        EXPECT_THROW(load(damaged), boost::archive::archive_exception) << damage.m_What;
    }
    ASSERT_EQ(block.size(), secondStart + 200);
    for (std::size_t length = secondStart; length < block.size(); ++length) {
        EXPECT_THROW(load(block.substr(0, length)), boost::archive::archive_exception) << "cut at " << length;
    }
}

} // namespace
} // namespace application
