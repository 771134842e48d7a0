#pragma once

#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/tracking.hpp>

#include "app/anim/AnimObjArchive.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/BattlerNodeArchive.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/fighter/PlayerPortArchive.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/collision/AgingTimer.h"
#include "app/script/GameRandom.h"
#include "app/snapshot/GameRandomRecord.h"

namespace application {

// The battle scene as its snapshot holds it: the eight records of the battle
// in their order, then MainRandom (the scripts' and fighters' draws inside
// simulated frames) and the generator of the animation objects' identities,
// so that a re-simulation from a restored block draws and names what the
// first simulation did. Holds references to the live objects only; each is
// read in place on load.
class BattleSceneArchiveData {
public:
    BattleSceneArchiveData(BattleProfile& profile, BattlerNode& battler, PlayerPort& port,
                           AnimObj::AllInstanceSlowTickCounter& slowTick, GamePause& pause, BattleCamera& camera,
                           collision::AgingTimer& agingTimer, BattleBGColorManager& bgColor, GameRandom& mainRandom,
                           GameRandom& identities) noexcept
        : m_Profile(profile), m_Battler(battler), m_Port(port), m_SlowTick(slowTick), m_Pause(pause),
          m_Camera(camera), m_AgingTimer(agingTimer), m_BGColor(bgColor), m_MainRandom(mainRandom),
          m_Identities(identities)
    {
    }

    // The record of the running battle around the given battler node, every
    // other reference taken from its singleton in the order of the record.
    static BattleSceneArchiveData ForBattle(BattlerNode& battler)
    {
        BattleProfile& profile = BattleProfile::GetInstance();
        PlayerPort& port = PlayerPort::GetInstance();
        AnimObj::AllInstanceSlowTickCounter& slowTick = AnimObj::AllInstanceSlowTickCounter::GetInstance();
        GamePause& pause = GamePause::GetInstance();
        BattleCamera& camera = BattleCamera::GetInstance();
        collision::AgingTimer& agingTimer = collision::AgingTimer::GetInstance();
        BattleBGColorManager& bgColor = BattleBGColorManager::GetInstance();
        return BattleSceneArchiveData(profile, battler, port, slowTick, pause, camera, agingTimer, bgColor, MainRandom,
                                      battler.GetIdentity().GetRandom());
    }

    template <class Archive>
    void serialize(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        archive& make_nvp("BattleProfile", m_Profile);
        archive& make_nvp("BattlerNode", m_Battler);
        archive& make_nvp("PlayerPort", m_Port);
        archive& make_nvp("AllInstanceSlowTickCounter", m_SlowTick);
        archive& make_nvp("GamePause", m_Pause);
        archive& make_nvp("BattleCamera", m_Camera);
        archive& make_nvp("AgingTimer", m_AgingTimer);
        archive& make_nvp("BattleBGColorManager", m_BGColor);
        GameRandomRecord mainRandom(m_MainRandom);
        archive& make_nvp("MainRandom", mainRandom);
        GameRandomRecord identities(m_Identities);
        archive& make_nvp("AnimObjIdentity", identities);
    }

private:
    BattleProfile& m_Profile;
    BattlerNode& m_Battler;
    PlayerPort& m_Port;
    AnimObj::AllInstanceSlowTickCounter& m_SlowTick;
    GamePause& m_Pause;
    BattleCamera& m_Camera;
    collision::AgingTimer& m_AgingTimer;
    BattleBGColorManager& m_BGColor;
    GameRandom& m_MainRandom;
    GameRandom& m_Identities;
};

} // namespace application

BOOST_CLASS_IMPLEMENTATION(application::BattleSceneArchiveData, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(application::BattleSceneArchiveData, boost::serialization::track_never)
