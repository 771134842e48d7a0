/*
 * Decodes a member record into a local copy, corrects its out-of-range fields there and only then
 * overwrites the caller's record, so a refused form leaves that record untouched.
 */
#include "app/online/match/MemberInfoSanitizer.h"

namespace application {

namespace {

// Highest accepted values: the checks use >, so partner 9 passes while 10 becomes 0.
constexpr std::uint8_t kLobbyStatusMax = 3;
constexpr std::uint8_t kLobbyPartnerMax = 9;
constexpr std::int32_t kRematchStateMax = 5;
constexpr std::int8_t kCharacterMax = 37;
constexpr std::uint16_t kIconMax = 182;
constexpr std::uint8_t kMessageMax = 19;

} // namespace

bool ReadMemberInfoFromOutside(std::span<const std::uint8_t> bytes, OnlineMemberInfo& record)
{
    OnlineMemberInfo read;
    if (!OnlineMemberInfo::Read(bytes, read)) return false;
    // Overwrites the last byte whatever arrived, so an unterminated name still ends inside its
    // array.
    read.m_PlayerName.back() = '\0';
    if (read.m_LobbyStatus > kLobbyStatusMax) read.m_LobbyStatus = 0;
    if (read.m_LobbyPartner > kLobbyPartnerMax) read.m_LobbyPartner = 0;
    if (read.m_ReadyState > OnlineMemberInfo::kReadyStart) read.m_ReadyState = OnlineMemberInfo::kReadyWait;
    if (read.m_RematchState < OnlineMemberInfo::kRematchNone || read.m_RematchState > kRematchStateMax) {
        read.m_RematchState = OnlineMemberInfo::kRematchNone;
    }
    // Bytes 38 to 254 read as signed values above 37 or below -1.
    for (std::int8_t& character : read.m_OwnerTeamIcons) {
        // Byte 200 reads as -56 and is replaced; 255 reads as -1 and stays.
        if (character > kCharacterMax || character < OnlineMemberInfo::kNoCharacter) {
            character = OnlineMemberInfo::kNoCharacter;
        }
    }
    if (read.m_PlayerIcon > kIconMax) read.m_PlayerIcon = 0;
    if (read.m_PlayerMessageId > kMessageMax) read.m_PlayerMessageId = 0;
    record = read;
    return true;
}

} // namespace application
