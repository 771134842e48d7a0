#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/onlinebase/OnlinePlayRecord.h"

namespace application {

class OnlinePlayAccount;
class OwnerSetting;

// A room member's online record as the members of the room exchange it
// (peer message 19, lobby chat 35), so its 216-byte form is a wire format,
// little-endian:
//
//   0   8 reserved                        194 u8 flag bits
//   8   104 play record                   195 reserved
//   112 64 player name, NUL-padded        196 u32 readiness (0 wait, 1 ready, 2 start)
//   176 i32 room wins                     200 u8 present
//   180 i32 room losses                   201 3 reserved
//   184 u32 net level (0 to 3, 4 none)    204 i32 rematch state (-1 none)
//   188 u16 online icon                   208 u16 estimated ping in ms
//   190 u8 online message number          210 u8 lobby status
//   191 u8 x3 team characters (255 none)  211 u8 lobby partner member number
//                                         212 4 reserved
//
// A name without NUL fills all 64 bytes. The empty record has an empty
// name, net level 0, no team characters, no rematch and zero everywhere
// else.
struct OnlineMemberInfo {
    static constexpr std::size_t kSize = 216;
    static constexpr int kNameSize = 64;
    static constexpr int kOwnerTeamSize = 3;
    // Net level of a member whose delay was not measured.
    static constexpr std::uint32_t kNetLevelNotMeasured = 4;
    static constexpr std::uint8_t kFlagBit0 = 1u << 0;
    static constexpr std::uint8_t kFlagBit1 = 1u << 1;
    static constexpr std::int8_t kNoCharacter = -1; // byte 255
    static constexpr std::int32_t kRematchNone = -1;
    // Readiness.
    static constexpr std::uint32_t kReadyWait = 0;
    static constexpr std::uint32_t kReadyReady = 1;
    static constexpr std::uint32_t kReadyStart = 2;

    using Bytes = std::array<std::uint8_t, kSize>;

    OnlinePlayRecord m_PlayRecord;
    std::array<char, kNameSize> m_PlayerName{};
    std::int32_t m_RoomInWin = 0;
    std::int32_t m_RoomInLose = 0;
    std::uint32_t m_NetLevel = 0;
    std::uint16_t m_PlayerIcon = 0;
    std::uint8_t m_PlayerMessageId = 0;
    // Character IDs (0 to 37) of the owner's online team; -1 (byte 255) none.
    std::array<std::int8_t, kOwnerTeamSize> m_OwnerTeamIcons{kNoCharacter, kNoCharacter, kNoCharacter};
    // Flag bits 0 and 1 are cleared in the default and the own record.
    std::uint8_t m_Flags = 0;
    std::uint32_t m_ReadyState = kReadyWait;
    // 1 when the record is a present member's.
    std::uint8_t m_Present = 0;
    // -1 none, 0 asked by the local player, 1 asked by the peer, 2
    // accepted, 3 declined, 4 confirmed during the game, 5 back in the lobby.
    std::int32_t m_RematchState = kRematchNone;
    // The member's estimated ping in milliseconds.
    std::uint16_t m_MeasuredDelay = 0;
    std::uint8_t m_LobbyStatus = 0;
    std::uint8_t m_LobbyPartner = 0;

    bool operator==(const OnlineMemberInfo&) const = default;

    // The name up to its first NUL.
    std::string GetPlayerName() const;
    // Sets the name, cut to 64 bytes.
    void SetPlayerName(const std::string& name);
    // The local player's record: the default, then the account's name (at
    // most 63 bytes and a NUL) and, online, its play record; present, net
    // level not measured, icon, message and team from the owner settings,
    // flag bits 0 and 1 cleared. Built with the play account
    // (app/online/transport), whose library the callers link.
    void SetLocalPlayer();
    void SetLocalPlayer(OnlinePlayAccount& account, const OwnerSetting& settings);

    // The record's form. Reading refuses a form of another length and a
    // play record it refuses, leaving `record` as it was.
    static bool Read(std::span<const std::uint8_t> bytes, OnlineMemberInfo& record) noexcept;
    Bytes Write() const noexcept;
};

} // namespace application
