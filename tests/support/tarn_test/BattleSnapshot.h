#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

#include "app/anim/AnimObjArchive.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattleProfile.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/BattlerNodeArchive.h"
#include "app/battle/GamePause.h"
#include "app/battle/PlayerPortArchive.h"
#include "app/collision/AgingTimer.h"
#include "app/script/GameRandom.h"

namespace tarn_test {
class GameRandomRecord;
class BattleSnapshot;
} // namespace tarn_test

namespace tarn_test {

// The state of one of the game's random generators: "table" (8 words),
// "carry" and "index".
class GameRandomRecord {
public:
    explicit GameRandomRecord(application::GameRandom& random) : m_Random(&random) {}

    template <class Archive>
    void save(Archive& archive, unsigned int /*version*/) const
    {
        using boost::serialization::make_nvp;
        std::array<std::uint32_t, 8> state = m_Random->GetTable();
        std::uint32_t table[8];
        for (std::size_t i = 0; i < 8; ++i) table[i] = state[i];
        const std::uint32_t carry = m_Random->GetCarry();
        const std::uint32_t index = m_Random->GetIndex();
        archive << make_nvp("table", table);
        archive << make_nvp("carry", carry);
        archive << make_nvp("index", index);
    }

    template <class Archive>
    void load(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        std::uint32_t table[8] = {};
        std::uint32_t carry = 0;
        std::uint32_t index = 0;
        archive >> make_nvp("table", table);
        archive >> make_nvp("carry", carry);
        archive >> make_nvp("index", index);
        std::array<std::uint32_t, 8> state{};
        for (std::size_t i = 0; i < 8; ++i) state[i] = table[i];
        m_Random->SetState(state, carry, index);
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    application::GameRandom* m_Random;
};

// The running battle as the battle snapshot archives it, for the tests:
// the eight records of the battle scene in their order, then the state of
// MainRandom (drawn by the scripts and the fighters inside simulated
// frames) and of the generator of the animation objects' identities, so
// that a re-simulation from a restored snapshot draws what the first
// simulation drew. Saved and loaded in place, with Boost's no_header flag,
// as the binary block of a rollback or as XML text for reading.
class BattleSnapshot {
public:
    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        archive& make_nvp("BattleProfile", application::BattleProfile::GetInstance());
        archive& make_nvp("BattlerNode", *application::BattlerNode::GetCurrent());
        archive& make_nvp("PlayerPort", application::PlayerPort::GetInstance());
        archive& make_nvp("AllInstanceSlowTickCounter", application::AnimObj::AllInstanceSlowTickCounter::GetInstance());
        archive& make_nvp("GamePause", application::GamePause::GetInstance());
        archive& make_nvp("BattleCamera", application::BattleCamera::GetInstance());
        archive& make_nvp("AgingTimer", application::collision::AgingTimer::GetInstance());
        archive& make_nvp("BattleBGColorManager", application::BattleBGColorManager::GetInstance());
        GameRandomRecord mainRandom(application::MainRandom);
        archive& make_nvp("MainRandom", mainRandom);
        GameRandomRecord identities(application::BattlerNode::GetCurrent()->GetIdentity().GetRandom());
        archive& make_nvp("AnimObjIdentity", identities);
    }

    // The binary block of the running battle.
    static std::string Save()
    {
        std::ostringstream stream;
        {
            boost::archive::binary_oarchive archive(stream, boost::archive::no_header);
            BattleSnapshot snapshot;
            archive << snapshot;
        }
        return stream.str();
    }
    // Reads a block of Save back into the running battle.
    static void Load(const std::string& block)
    {
        std::istringstream stream(block);
        boost::archive::binary_iarchive archive(stream, boost::archive::no_header);
        BattleSnapshot snapshot;
        archive >> snapshot;
    }
    // The same records as XML text, rooted at "battle_scene".
    static std::string SaveXml()
    {
        std::ostringstream stream;
        {
            boost::archive::xml_oarchive archive(stream, boost::archive::no_header);
            BattleSnapshot snapshot;
            archive << boost::serialization::make_nvp("battle_scene", snapshot);
        }
        return stream.str();
    }
};

} // namespace tarn_test
