#pragma once

#include <array>
#include <cstdint>

#include "app/onlinebase/OnlineAccountData.h"

namespace application {

// The booking of a finished online game into the local account's online
// data and into the peer's play record (the copy its member record holds).
// Character IDs outside 0 to 37 in a result count for nothing.
class OnlineGameBooking {
public:
    using CharacterPoints = std::array<std::int64_t, OnlineAccountData::kCharacterCount>;

    // Adds the local result's points and action counters to the account's
    // character records, then takes the account's best character into its
    // play record.
    static void BookLocalCharacters(OnlineAccountData& account, const OnlineGameResult& local) noexcept;
    // The peer's best character: its character points as it sent them, each
    // character of its result taking this game's points instead; the
    // highest (the first on ties, within 32 bits) and its ID go into the
    // peer's play record.
    static void BookPeerBestCharacter(OnlinePlayRecord& peer, const CharacterPoints& sentPoints,
                                      const OnlineGameResult& peerResult) noexcept;
    // Books both results: a ranked game moves each record's rank against the
    // other's class as it was before the game, a player match counts the
    // player-match results. The account's record takes the owner's team
    // again; the peer's keeps the team it carries.
    static void BookResults(OnlinePlayRecord& own, OnlinePlayRecord& peer, const OnlineGameResults& results,
                            bool ranked, const OnlinePlayRecord::TeamCharacters& ownerTeam) noexcept;
    // The team characters a play record carries (-1 for none).
    static OnlinePlayRecord::TeamCharacters GetTeamCharacters(const OnlinePlayRecord& record) noexcept;
};

} // namespace application
