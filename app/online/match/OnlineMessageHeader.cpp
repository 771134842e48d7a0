/*
 * Turns message headers into bytes and back, and holds the constant table that gives each known
 * message type its name, channels, size and layout. Init and Write produce a header, after which
 * Address and SetSessionValue can change single fields directly in the written bytes. On the way
 * in, HasTag tells whether the bytes carry the tag, Read extracts the fields, and the type found
 * there is the key for FindOnlineMessageType. The functions share no changing state, so calls on
 * different buffers do not affect each other.
 */
#include "app/online/match/OnlineMessageHeader.h"

#include <algorithm>
#include <array>

#include "app/online/match/OnlineMessageTypeId.h"
#include "app/onlinebase/OnlineWireBytes.h"

namespace application {

namespace {

using namespace online_wire;

// The channels are single bits, so a row can combine them: kPeer | kChat is 1 | 2 = 3, a type that
// travels on both.
constexpr std::uint8_t kPeer = kChannelPeer;
constexpr std::uint8_t kChat = kChannelChat;
constexpr std::uint8_t kWatch = kChannelWatch;
// The layout tells where the type is repeated, counted from the start of the message: offset 36
// for Short, 36 + 4 = 40 for Block. Other promises no repeated type.
constexpr OnlineMessageLayout kShort = OnlineMessageLayout::Short;
constexpr OnlineMessageLayout kBlock = OnlineMessageLayout::Block;
constexpr OnlineMessageLayout kOther = OnlineMessageLayout::Other;

// Every type the program knows. 22 and 23 are never sent and have any
// size; 42 is never sent.
constexpr std::array<OnlineMessageType, 44> kTypes = {{
    {k_EMsgP2PSendingTicket, "k_EMsgP2PSendingTicket", kPeer, 1088, kBlock},
    {k_EMsgP2PSendingTicketResult, "k_EMsgP2PSendingTicketResult", kPeer, 40, kShort},
    {k_EMsgP2PReadyForData, "k_EMsgP2PReadyForData", kPeer, 40, kShort},
    {k_EMsgP2PRoomMemberInfo, "k_EMsgP2PRoomMemberInfo", kPeer, 264, kBlock},
    {k_EMsgP2PGamePlayerData, "k_EMsgP2PGamePlayerData", kPeer, 3448, kBlock},
    {22, "", kPeer, 36, kOther},
    {23, "", kPeer, 36, kOther},
    {k_EMsgP2PRematch, "k_EMsgP2PRematch", kPeer, 40, kShort},
    {k_EMsgP2PGameSyncStart, "k_EMsgP2PGameSyncStart", kPeer, 40, kShort},
    {k_EMsgP2PSyncHistoryReply, "k_EMsgP2PSyncHistoryReply", kPeer, 76, kShort},
    {k_EMsgP2PSyncHistoryAck, "k_EMsgP2PSyncHistoryAck", kPeer, 84, kBlock},
    {k_EMsgP2PSyncHistory, "k_EMsgP2PSyncHistory", kPeer, 76, kShort},
    {k_EMsgP2PRoundTripProbe, "k_EMsgP2PRoundTripProbe", kPeer, 72, kBlock},
    {k_EMsgP2PRoundTripEcho, "k_EMsgP2PRoundTripEcho", kPeer, 72, kBlock},
    {k_EMsgP2PCode, "k_EMsgP2PCode", kPeer, 40, kShort},
    {k_EMsgP2PCodeAck, "k_EMsgP2PCodeAck", kPeer, 40, kShort},
    {k_EMsgLobbyDetailDataReq, "k_EMsgLobbyDetailDataReq", kChat, 40, kOther},
    {k_EMsgLobbyDetailData, "k_EMsgLobbyDetailData", kChat, 264, kOther},
    {k_EMsgLobbyMatchingOffer, "k_EMsgLobbyMatchingOffer", kChat, 40, kOther},
    {k_EMsgLobbyMatchingOfferRes, "k_EMsgLobbyMatchingOfferRes", kChat, 44, kOther},
    {k_EMsgLobbyReMatchingOffer, "k_EMsgLobbyReMatchingOffer", kPeer | kChat, 44, kShort},
    {k_EMsgLobbyDecidedMatch, "k_EMsgLobbyDecidedMatch", kChat, 40, kOther},
    {k_EMsgLobbyCloseMatch, "k_EMsgLobbyCloseMatch", kChat, 40, kOther},
    {k_EMsgLobbyEndGame, "k_EMsgLobbyEndGame", kChat, 40, kOther},
    {42, "", kChannelNone, 36, kOther},
    {k_EMsgLobbyWatchingOffer, "k_EMsgLobbyWatchingOffer", kChat, 40, kOther},
    {k_EMsgLobbyWatchingOfferRes, "k_EMsgLobbyWatchingOfferRes", kChat, 44, kOther},
    {k_EMsgWatchingReq_Round, "k_EMsgWatchingReq_Round", kChat, 44, kOther},
    {k_EMsgWatchingReq_Frame, "k_EMsgWatchingReq_Frame", kChat, 44, kOther},
    {k_EMsgWatching_StartBattlePhase, "k_EMsgWatching_StartBattlePhase", kChat, 44, kOther},
    {k_EMsgWatching_SelectAvatarData, "k_EMsgWatching_SelectAvatarData", kChat, 52, kOther},
    {k_EMsgWatchingReq_CharaSelectAdvanceData, "k_EMsgWatchingReq_CharaSelectAdvanceData", kChat, 40, kOther},
    {k_EMsgWatchingReq_OrderSelectAdvanceData, "k_EMsgWatchingReq_OrderSelectAdvanceData", kChat, 40, kOther},
    {k_EMsgWatchingReq_CharaSelect, "k_EMsgWatchingReq_CharaSelect", kChat, 44, kOther},
    {k_EMsgWatchingReq_OrderSelect, "k_EMsgWatchingReq_OrderSelect", kChat, 44, kOther},
    {k_EMsgWatching_LastFrame, "k_EMsgWatching_LastFrame", kChat, 44, kOther},
    {k_EMsgWatching_LastRound, "k_EMsgWatching_LastRound", kChat, 44, kOther},
    {k_EMsgWatchingTerm, "k_EMsgWatchingTerm", kChat, 40, kOther},
    {k_EMsgWatchingData_Start, "k_EMsgWatchingData_Start", kChat | kWatch, 692, kOther},
    {k_EMsgWatchingData_Round, "k_EMsgWatchingData_Round", kChat | kWatch, 84, kOther},
    {k_EMsgWatchingData_Frame, "k_EMsgWatchingData_Frame", kChat | kWatch, 248, kOther},
    {k_EMsgWatchingData_CharaSelectAdvanceData, "k_EMsgWatchingData_CharaSelectAdvanceData", kWatch, 6136, kOther},
    {k_EMsgWatchingData_OrderSelectAdvanceData, "k_EMsgWatchingData_OrderSelectAdvanceData", kChat | kWatch, 96,
     kOther},
    {k_EMsgWatchingData_SelectFrame, "k_EMsgWatchingData_SelectFrame", kWatch, 208, kOther},
}};

} // namespace

bool IsNewestOnlyAnswer(std::uint8_t type) noexcept
{
    // The array size has to match the list. A ninth type without a larger size does not compile,
    // and a larger size without a type adds a 0, which would make type 0 count as an answer.
    constexpr std::array<std::uint8_t, 8> kAnswers = {
        k_EMsgP2PGameSyncStart, k_EMsgP2PSyncHistoryReply, k_EMsgP2PRoundTripProbe,     k_EMsgP2PRoundTripEcho,
        k_EMsgP2PCodeAck,       k_EMsgLobbyDetailData,     k_EMsgLobbyMatchingOfferRes, k_EMsgLobbyWatchingOfferRes};
    // For example, 27 (sync-history reply) is found and gives true, while 29 (sync history) runs
    // to the end and gives false.
    return std::find(kAnswers.begin(), kAnswers.end(), type) != kAnswers.end();
}

// Resetting the whole object first keeps a reused header from carrying over its old session value,
// sender or receiver, so those have to be set after this call. The total size is stored as given
// and not compared with the type's table entry.
void OnlineMessageHeader::Init(std::uint8_t type, std::uint16_t totalSize) noexcept
{
    *this = OnlineMessageHeader{};
    m_Type = type;
    m_TotalSize = totalSize;
}

bool OnlineMessageHeader::Write(std::span<std::uint8_t> bytes) const noexcept
{
    // Checked before anything is written, so a buffer that is too short stays unchanged.
    if (bytes.size() < kSize) return false;
    // Has to come before the field writes, which it would otherwise erase. It is what puts zeroes
    // in the reserved bytes 5 to 7, 9 to 11 and 14 to 15.
    std::fill_n(bytes.begin(), kSize, std::uint8_t{0});
    std::copy(std::begin(kTag), std::end(kTag), bytes.begin());
    bytes[kTypeOffset] = m_Type;
    // This is the size set in Init, not bytes.size(): the span may be larger than the message.
    WriteU16(bytes, kTotalSizeOffset, m_TotalSize);
    WriteU32(bytes, kSessionValueOffset, m_SessionValue);
    WriteU64(bytes, kSenderOffset, m_Sender);
    WriteU64(bytes, kReceiverOffset, m_Receiver);
    return true;
}

bool OnlineMessageHeader::Read(std::span<const std::uint8_t> bytes, OnlineMessageHeader& header) noexcept
{
    // On failure `header` keeps its earlier values, so the result must be tested before the fields
    // are used.
    if (bytes.size() < kSize) return false;
    header.m_Type = bytes[kTypeOffset];
    // Taken as the message states it; it is not compared with the number of bytes in hand.
    header.m_TotalSize = ReadU16(bytes, kTotalSizeOffset);
    header.m_SessionValue = ReadU32(bytes, kSessionValueOffset);
    header.m_Sender = ReadU64(bytes, kSenderOffset);
    header.m_Receiver = ReadU64(bytes, kReceiverOffset);
    return true;
}

bool OnlineMessageHeader::HasTag(std::span<const std::uint8_t> bytes) noexcept
{
    // Both sides are compared as unsigned bytes, so it makes no difference whether char is signed.
    const auto same = [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; };
    // Asks for the full 36 bytes although the tag needs only 5, so a true result also means that
    // Read will succeed. The size test comes first because std::equal would otherwise read past a
    // short span.
    return bytes.size() >= kSize && std::equal(std::begin(kTag), std::end(kTag), bytes.begin(), same);
}

void OnlineMessageHeader::Address(std::span<std::uint8_t> message, std::uint64_t sender,
                                  std::uint64_t receiver) noexcept
{
    // A short message is skipped without any report to the caller. Otherwise only bytes 20 to 35
    // change, so one written message can be addressed to several receivers in turn.
    if (message.size() < kSize) return;
    WriteU64(message, kSenderOffset, sender);
    WriteU64(message, kReceiverOffset, receiver);
}

void OnlineMessageHeader::SetSessionValue(std::span<std::uint8_t> message, std::uint32_t value) noexcept
{
    if (message.size() < kSize) return;
    // Overwrites bytes 16 to 19 and leaves the addresses next to them as they were.
    WriteU32(message, kSessionValueOffset, value);
}

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const OnlineMessageType* FindOnlineMessageType(std::uint8_t type) noexcept
{
    // A plain search, since the numbers have gaps: 16, 17, 21 and 25 give null. The unnamed 22, 23
    // and 42 do have rows, so a non-null result does not mean that the type is ever sent.
    for (const OnlineMessageType& entry : kTypes) {
        if (entry.m_Type == type) return &entry;
    }
    return nullptr;
}

} // namespace application
