/*
 * Converts a member record to and from a fixed 216-byte image, with the offsets below as the one
 * layout that Read and Write share. A field added to one must be added to the other at the same
 * offset, or a round trip loses it. The play record converts its own part of the image.
 */
#include "app/onlinebase/OnlineMemberInfo.h"
#include "app/onlinebase/OnlineWireBytes.h"

#include <cstring>

namespace application {

namespace {

namespace offset {
// Bytes 0 to 7, 195, 201 to 203 and 212 to 215 belong to no field: Read skips them and Write
// leaves them zero.
constexpr std::size_t kPlayRecord = 8;
constexpr std::size_t kName = 112;
constexpr std::size_t kRoomWins = 176;
constexpr std::size_t kRoomLosses = 180;
constexpr std::size_t kNetLevel = 184;
constexpr std::size_t kIcon = 188;
constexpr std::size_t kMessage = 190;
constexpr std::size_t kTeam = 191;
constexpr std::size_t kFlags = 194;
constexpr std::size_t kReadiness = 196;
constexpr std::size_t kPresent = 200;
constexpr std::size_t kRematch = 204;
constexpr std::size_t kPing = 208;
constexpr std::size_t kLobbyStatus = 210;
constexpr std::size_t kLobbyPartner = 211;
constexpr std::size_t kTailReserved = 212;
} // namespace offset
// These checks tie the offsets to the field sizes, so a resized part stops the build instead of
// overlapping its neighbour. The name, for example, takes 176 - 112 = 64 bytes.
static_assert(offset::kPlayRecord + OnlinePlayRecord::kSize == offset::kName);
static_assert(offset::kName + OnlineMemberInfo::kNameSize == offset::kRoomWins);
static_assert(offset::kTeam + OnlineMemberInfo::kOwnerTeamSize == offset::kFlags);
static_assert(offset::kTailReserved + 4 == OnlineMemberInfo::kSize);

using online_wire::ReadAt;
using online_wire::WriteAt;

} // namespace

std::string OnlineMemberInfo::GetPlayerName() const
{
    // A name that fills all 64 bytes has no terminator, so the search for one is bounded by the
    // array size.
    return std::string(m_PlayerName.data(), ::strnlen(m_PlayerName.data(), m_PlayerName.size()));
}

void OnlineMemberInfo::SetPlayerName(const std::string& name)
{
    // Clearing first removes the tail of a longer earlier name; the copy adds no terminator and
    // cuts a 70-byte name to its first 64.
    m_PlayerName.fill('\0');
    name.copy(m_PlayerName.data(), m_PlayerName.size());
}

bool OnlineMemberInfo::Read(std::span<const std::uint8_t> bytes, OnlineMemberInfo& record) noexcept
{
    // The exact size is checked first because the subspan and index accesses below do no checking
    // of their own.
    if (bytes.size() != kSize) return false;
    // Fields are gathered in a local record, so the caller's record stays unchanged when the play
    // record is rejected.
    OnlineMemberInfo read;
    if (!OnlinePlayRecord::Read(bytes.subspan(offset::kPlayRecord, OnlinePlayRecord::kSize), read.m_PlayRecord)) {
        return false;
    }
    for (std::size_t i = 0; i < read.m_PlayerName.size(); ++i) {
        read.m_PlayerName[i] = static_cast<char>(bytes[offset::kName + i]);
    }
    read.m_RoomInWin = ReadAt<std::int32_t>(bytes, offset::kRoomWins);
    read.m_RoomInLose = ReadAt<std::int32_t>(bytes, offset::kRoomLosses);
    read.m_NetLevel = ReadAt<std::uint32_t>(bytes, offset::kNetLevel);
    read.m_PlayerIcon = ReadAt<std::uint16_t>(bytes, offset::kIcon);
    read.m_PlayerMessageId = bytes[offset::kMessage];
    for (std::size_t i = 0; i < read.m_OwnerTeamIcons.size(); ++i) {
        // The icons are signed: byte 255 reads as -1, and Write's cast turns it back into 255.
        read.m_OwnerTeamIcons[i] = static_cast<std::int8_t>(bytes[offset::kTeam + i]);
    }
    read.m_Flags = bytes[offset::kFlags];
    read.m_ReadyState = ReadAt<std::uint32_t>(bytes, offset::kReadiness);
    read.m_Present = bytes[offset::kPresent];
    read.m_RematchState = ReadAt<std::int32_t>(bytes, offset::kRematch);
    read.m_MeasuredDelay = ReadAt<std::uint16_t>(bytes, offset::kPing);
    read.m_LobbyStatus = bytes[offset::kLobbyStatus];
    read.m_LobbyPartner = bytes[offset::kLobbyPartner];
    record = read;
    return true;
}

OnlineMemberInfo::Bytes OnlineMemberInfo::Write() const noexcept
{
    Bytes bytes{};
    // The span has a fixed extent, so the count passed must equal OnlinePlayRecord::kSize.
    m_PlayRecord.Write(std::span<std::uint8_t, OnlinePlayRecord::kSize>(bytes.data() + offset::kPlayRecord,
                                                                      OnlinePlayRecord::kSize));
    for (std::size_t i = 0; i < m_PlayerName.size(); ++i) {
        bytes[offset::kName + i] = static_cast<std::uint8_t>(m_PlayerName[i]);
    }
    WriteAt(bytes, offset::kRoomWins, m_RoomInWin);
    WriteAt(bytes, offset::kRoomLosses, m_RoomInLose);
    WriteAt(bytes, offset::kNetLevel, m_NetLevel);
    WriteAt(bytes, offset::kIcon, m_PlayerIcon);
    bytes[offset::kMessage] = m_PlayerMessageId;
    for (std::size_t i = 0; i < m_OwnerTeamIcons.size(); ++i) {
        bytes[offset::kTeam + i] = static_cast<std::uint8_t>(m_OwnerTeamIcons[i]);
    }
    bytes[offset::kFlags] = m_Flags;
    WriteAt(bytes, offset::kReadiness, m_ReadyState);
    bytes[offset::kPresent] = m_Present;
    WriteAt(bytes, offset::kRematch, m_RematchState);
    WriteAt(bytes, offset::kPing, m_MeasuredDelay);
    bytes[offset::kLobbyStatus] = m_LobbyStatus;
    bytes[offset::kLobbyPartner] = m_LobbyPartner;
    return bytes;
}

} // namespace application
