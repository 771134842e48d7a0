// A participant restored from a snapshot taken between its registration and
// the judgement pass carries a register id of a frame the engine has
// forgotten; it must register again in its next frame.

#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CollisionTestSupport.h"

namespace collision_test {
namespace {

using boost::serialization::make_nvp;
using ::testing::ElementsAre;

// Row 1 of the common bank: a body box that pushes and can be struck; row 2
// an attack that strikes it.
constexpr const char* kTable = "judge_table = { { NAME = 'body' }, { NAME = 'attack', [1] = { 2 } } }\n"
                               "rect_param = { common = {\n"
                               "  { RectHint = 0, RectType = 1, PushCore = 1, PushedCore = 1 },\n"
                               "  { RectHint = 3, RectType = 2 },\n"
                               "} }\n";
constexpr std::uint32_t kBody = 1;
constexpr std::uint32_t kAttack = 2;
constexpr float kBox[4] = {-50.0f, -100.0f, 100.0f, 100.0f};

// A participant archived as the fighters' and projectiles' reactors archive
// theirs, that writes "react NAME" when the pass reaches it.
class SnapshotReactor final : public CollisionReactor {
public:
    SnapshotReactor(std::string name, std::vector<std::string>& journal, float x)
        : m_Name(std::move(name)), m_Journal(&journal), m_X(x)
    {
    }

    void OnCollision(const CollisionResult&) override { m_Journal->push_back("react " + m_Name); }
    halde::HdVector3 GetPosition() override { return {m_X, 0.0f, 0.0f}; }
    bool IsFlipped() override { return false; }
    bool IsAutoguardHack() override { return false; }

    template <class Archive>
    void serialize(Archive& archive, unsigned int)
    {
        archive& make_nvp("CollisionReactor", boost::serialization::base_object<CollisionReactor>(*this));
    }

private:
    std::string m_Name;
    std::vector<std::string>* m_Journal;
    float m_X;
};

std::string Save(const SnapshotReactor& reactor)
{
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream);
        archive << make_nvp("reactor", reactor);
    }
    return stream.str();
}

void Restore(const std::string& bytes, SnapshotReactor& reactor)
{
    std::istringstream stream(bytes);
    boost::archive::binary_iarchive archive(stream);
    archive >> make_nvp("reactor", reactor);
}

class CollisionRegistrationRestoreTest : public CollisionFixture {
protected:
    void SetUp() override { Load(kTable); }

    void Register(SnapshotReactor& reactor, std::uint32_t row, int side)
    {
        m_Engine.RegisterRect(reactor, kBox, ParamRef{0, row}, side, 0, 0, 1.0f, 1.0f, 0);
    }

    // The reactions the passes reached, in order.
    std::vector<std::string> Reactions() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Journal) {
            if (line.rfind("react ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    // A frame: the attacker's blow and both bodies, then the pass.
    void Frame()
    {
        Register(m_Attacker, kAttack, 0);
        Register(m_Attacker, kBody, 0);
        Register(m_Struck, kBody, 1);
        m_Engine.JudgeAll();
    }

    SnapshotReactor m_Attacker{"attacker", m_Journal, 0.0f};
    SnapshotReactor m_Struck{"struck", m_Journal, 20.0f};
};

TEST_F(CollisionRegistrationRestoreTest, AProxyRestoredWithTheIdOfAForgottenFrameRegistersAgain)
{
    // The snapshot is taken after both registered (the struck side second),
    // before the pass; the pass then clears the frame.
    Register(m_Attacker, kBody, 0);
    Register(m_Struck, kBody, 1);
    ASSERT_EQ(m_Struck.GetProxy().m_RegisterID, 2u);
    const std::string snapshot = Save(m_Struck);
    m_Engine.JudgeAll();
    m_Journal.clear();

    Restore(snapshot, m_Struck);
    ASSERT_EQ(m_Struck.GetProxy().m_RegisterID, 2u) << "the archive carries the id";
    // Three frames in which the restored side registers first: it takes
    // part in every one.
    for (int frame = 0; frame < 3; ++frame) {
        Register(m_Struck, kBody, 1);
        EXPECT_EQ(m_Struck.GetProxy().m_RegisterID, 1u) << "frame " << frame;
        Frame();
        EXPECT_THAT(Reactions(), ElementsAre("react struck", "react attacker")) << "frame " << frame;
        EXPECT_EQ(m_Struck.GetProxy().m_RegisterID, 0u) << "the pass resets the id of every participant";
        m_Journal.clear();
    }
}

TEST_F(CollisionRegistrationRestoreTest, AStaleIdEqualToAnotherParticipantsIdOfThisFrameDoesNotCount)
{
    Register(m_Struck, kBody, 1);
    const std::string snapshot = Save(m_Struck);
    m_Engine.JudgeAll();
    m_Journal.clear();
    Restore(snapshot, m_Struck);
    ASSERT_EQ(m_Struck.GetProxy().m_RegisterID, 1u);

    // The attacker registers first and takes id 1, the restored side's
    // stale id.
    Frame();
    EXPECT_THAT(Reactions(), ElementsAre("react attacker", "react struck"));
}

TEST_F(CollisionRegistrationRestoreTest, LaterRectsOfTheFrameKeepTheFirstRegistration)
{
    Register(m_Attacker, kAttack, 0);
    Register(m_Attacker, kBody, 0);
    Register(m_Struck, kBody, 1);
    ASSERT_EQ(m_Engine.GetRegistered().size(), 2u);
    EXPECT_EQ(m_Attacker.GetProxy().m_RegisterID, 1u);
    EXPECT_EQ(m_Struck.GetProxy().m_RegisterID, 2u);
    EXPECT_TRUE(m_Engine.IsRegisteredThisFrame(m_Attacker.GetProxy()));
    m_Engine.JudgeAll();
    EXPECT_FALSE(m_Engine.IsRegisteredThisFrame(m_Attacker.GetProxy()));
}

} // namespace
} // namespace collision_test
