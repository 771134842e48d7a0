#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "app/onlinebase/RoomOption.h"

namespace middleware::client {
class ClientMatchmaking;
}

namespace application {

// The one way the match layer reads what other members wrote: the lobby
// data of a lobby and the member data of its members. Another program wrote
// that text, so every value is checked before use: numbers are unsigned
// decimals of at most 32 bits, user ids 64-bit decimals naming a user,
// locations at most 1023 characters. A refused value reads as its fallback
// and is logged once per lobby, key and fault; an absent value reads as its
// fallback without a log. Safe to call from several threads.
class LobbyDataReader {
public:
    // The longest location text a lobby publishes.
    static constexpr std::size_t kMaxLocationBytes = 1023;
    // The slots of a room.
    static constexpr std::int32_t kSlotCount = 9;
    // Member counts from here on are listed as unknown.
    static constexpr std::int32_t kListedMemberLimit = 10;

    // Why a value was refused.
    enum class Fault {
        NotANumber,
        Negative,
        TooLarge,
        NotAUserId,
        TooLong,
        SlotOutOfRange,
        NotDigits,
    };

    explicit LobbyDataReader(const middleware::client::ClientMatchmaking& matchmaking) : m_Matchmaking(matchmaking) {}

    LobbyDataReader(const LobbyDataReader&) = delete;
    LobbyDataReader& operator=(const LobbyDataReader&) = delete;

    // ----- Lobby data -----

    // An unsigned decimal of at most 32 bits; empty for anything else.
    std::optional<std::uint32_t> ReadNumber(std::uint64_t lobbyId, const char* key) const;
    // A number of at most `cap`, `fallback` when absent or refused. The
    // value counts as unsigned, so a negative decimal reads as the cap.
    std::int32_t ReadCapped(std::uint64_t lobbyId, const char* key, std::int32_t fallback, std::int32_t cap) const;
    // A number of at most 2^31 - 1, `fallback` when absent or refused.
    std::int32_t ReadInt(std::uint64_t lobbyId, const char* key, std::int32_t fallback) const;
    // "lobby_number"; 0 when absent or refused.
    std::uint32_t ReadLobbyNumber(std::uint64_t lobbyId) const;
    // A user id; empty when absent or when the text names no user.
    std::optional<std::uint64_t> ReadUserId(std::uint64_t lobbyId, const char* key) const;
    // "location"; empty when absent or longer than kMaxLocationBytes.
    std::string ReadLocation(std::uint64_t lobbyId) const;
    // "beta_version" (1 when absent) is this program's version.
    bool IsListedVersion(std::uint64_t lobbyId) const;
    // "friends_only" is 1.
    bool IsFriendsOnly(std::uint64_t lobbyId) const;
    // The option a room lists: its matching type (4 when absent), name and
    // values from the lobby data with their defaults and caps, version 100,
    // and the member count (-1 from kListedMemberLimit members on).
    RoomOption ReadListedOption(std::uint64_t lobbyId) const;

    // ----- Member data -----

    // "member_id": the member's slot; 0 when empty or not a number; empty
    // (nobody placed) for a number outside 0..8.
    std::optional<std::int32_t> ReadMemberSlot(std::uint64_t lobbyId, std::uint64_t member) const;
    // A user id in a member's data; empty when absent or naming no user.
    std::optional<std::uint64_t> ReadMemberUserId(std::uint64_t lobbyId, std::uint64_t member,
                                                  const char* key) const;
    // A member's "location"; empty when absent or too long.
    std::string ReadMemberLocation(std::uint64_t lobbyId, std::uint64_t member) const;
    // An unsigned decimal of at most 32 bits in a member's data; empty for
    // anything else.
    std::optional<std::uint32_t> ReadMemberNumber(std::uint64_t lobbyId, std::uint64_t member, const char* key) const;
    // Exactly `count` decimal digits in a member's data; empty for anything
    // else.
    std::optional<std::string> ReadMemberDigits(std::uint64_t lobbyId, std::uint64_t member, const char* key,
                                                std::size_t count) const;

    // Forgets which refusals were logged.
    void ClearLoggedRefusals();

private:
    // The lobby data itself when `member` is 0.
    std::string ReadText(std::uint64_t lobbyId, std::uint64_t member, const char* key) const;
    std::optional<std::uint64_t> ParseUserId(std::uint64_t lobbyId, std::uint64_t member, const char* key,
                                             const std::string& text) const;
    std::string CheckLocation(std::uint64_t lobbyId, std::uint64_t member, std::string text) const;
    void LogRefusal(std::uint64_t lobbyId, std::uint64_t member, const char* key, Fault fault) const;

    // Refusals logged so far; forgotten all at once when this many are kept.
    static constexpr std::size_t kLoggedRefusalLimit = 4096;

    const middleware::client::ClientMatchmaking& m_Matchmaking;
    mutable std::mutex m_LogMutex;
    mutable std::set<std::tuple<std::uint64_t, std::uint64_t, std::string, Fault>> m_LoggedRefusals; // under m_LogMutex
};

} // namespace application
