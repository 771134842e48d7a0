#pragma once

#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include "app/battle/profile/BattleProfile.h"
#include "app/script/GameRandom.h"
#include "app/snapshot/GameRandomRecord.h"

namespace application {

// The character-select scene as its snapshot holds it: both sides' select
// records, the count-down record and the battle profile, then MainRandom
// (random team members and the select scripts' math.random draw it) and the
// list random picks choose from, whose order each pick changes for good.
class CharacterSelectSceneArchiveData {
public:
    CharacterSelectSceneArchiveData(BattleProfile& profile, GameRandom& mainRandom) noexcept
        : m_Profile(profile), m_MainRandom(mainRandom)
    {
    }

    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        archive& make_nvp("p1_selecter", m_Profile.m_CharselSceneTeamOrganizer[0]);
        archive& make_nvp("p2_selecter", m_Profile.m_CharselSceneTeamOrganizer[1]);
        archive& make_nvp("timeCounter", m_Profile.m_ArcadeSelectUITimeCounter);
        archive& make_nvp("battleProfile", m_Profile);
        GameRandomRecord mainRandom(m_MainRandom);
        archive& make_nvp("MainRandom", mainRandom);
        archive& make_nvp("m_RandomSelectAvatarList", m_Profile.m_RandomSelectAvatarList);
    }

private:
    BattleProfile& m_Profile;
    GameRandom& m_MainRandom;
};

} // namespace application

BOOST_CLASS_IMPLEMENTATION(application::CharacterSelectSceneArchiveData, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(application::CharacterSelectSceneArchiveData, boost::serialization::track_never)
