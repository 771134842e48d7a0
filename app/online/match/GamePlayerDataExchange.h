#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "app/onlinebase/GamePlayerData.h"

namespace application {

class ControllerSettings;
class GameProgress;
class OnlineMatching;
class OwnerSetting;

// Where the local game player data comes from: the pad bindings of the
// primary user's side, the owner's online team and custom colours, the
// progress record's guest unlocks and the play account's point totals.
struct GamePlayerDataSources {
    using CharacterPoints = std::array<std::uint64_t, GamePlayerData::kCharacterCount>;

    const ControllerSettings& m_Controllers;
    // The coin indicator's primary user: side 0 or 1; any other id (none
    // yet, or a third slot) carries side 0's set, the side every
    // single-player menu drives.
    int m_PrimaryUserId;
    const OwnerSetting& m_Settings;
    // Guest unlock flags A to E in bits 0 to 4 (GuestFlagsOf).
    std::uint32_t m_GuestFlags;
    CharacterPoints m_CharacterPoints;
};

// The progress record's guest unlock flags A to E in bits 0 to 4.
std::uint32_t GuestFlagsOf(GameProgress& progress);

// The program's sources (its controller settings, coin indicator, owner
// settings and progress record) with the account's point totals.
GamePlayerDataSources GatherGamePlayerDataSources(const GamePlayerDataSources::CharacterPoints& characterPoints);

GamePlayerData BuildLocalGamePlayerData(const GamePlayerDataSources& sources);

// The match layer's exchange of the game player data: nothing outside a
// room or once the exchange is complete; otherwise the local data is written
// into localBlock and sent, the peer's to arrive in peerBlock. True when it
// was sent.
bool ExchangeGamePlayerData(OnlineMatching& matching, const GamePlayerDataSources& sources,
                            std::span<std::uint8_t> localBlock, std::span<std::uint8_t> peerBlock);

} // namespace application
