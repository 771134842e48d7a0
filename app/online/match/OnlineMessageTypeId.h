#pragma once

#include <cstdint>

namespace application {

// The number of every message type two copies of the game send each other:
// header offset 8 of a peer or lobby-chat message (OnlineMessageHeader).
// Sizes and channels are in the table of OnlineMessageHeader.cpp; 22, 23 and
// 42 are never sent and have no name.
enum OnlineMessageTypeId : std::uint8_t {
    k_EMsgP2PSendingTicket = 14,
    k_EMsgP2PSendingTicketResult = 15,
    k_EMsgP2PReadyForData = 18,
    k_EMsgP2PRoomMemberInfo = 19,
    k_EMsgP2PGamePlayerData = 20,
    k_EMsgP2PRematch = 24,
    k_EMsgP2PGameSyncStart = 26,
    k_EMsgP2PSyncHistoryReply = 27,
    k_EMsgP2PSyncHistoryAck = 28,
    k_EMsgP2PSyncHistory = 29,
    k_EMsgP2PRoundTripProbe = 30,
    k_EMsgP2PRoundTripEcho = 31,
    k_EMsgP2PCode = 32,
    k_EMsgP2PCodeAck = 33,
    k_EMsgLobbyDetailDataReq = 34,
    k_EMsgLobbyDetailData = 35,
    k_EMsgLobbyMatchingOffer = 36,
    k_EMsgLobbyMatchingOfferRes = 37,
    k_EMsgLobbyReMatchingOffer = 38,
    k_EMsgLobbyDecidedMatch = 39,
    k_EMsgLobbyCloseMatch = 40,
    k_EMsgLobbyEndGame = 41,
    k_EMsgLobbyWatchingOffer = 43,
    k_EMsgLobbyWatchingOfferRes = 44,
    k_EMsgWatchingReq_Round = 45,
    k_EMsgWatchingReq_Frame = 46,
    k_EMsgWatching_StartBattlePhase = 47,
    k_EMsgWatching_SelectAvatarData = 48,
    k_EMsgWatchingReq_CharaSelectAdvanceData = 49,
    k_EMsgWatchingReq_OrderSelectAdvanceData = 50,
    k_EMsgWatchingReq_CharaSelect = 51,
    k_EMsgWatchingReq_OrderSelect = 52,
    k_EMsgWatching_LastFrame = 53,
    k_EMsgWatching_LastRound = 54,
    k_EMsgWatchingTerm = 55,
    k_EMsgWatchingData_Start = 56,
    k_EMsgWatchingData_Round = 57,
    k_EMsgWatchingData_Frame = 58,
    k_EMsgWatchingData_CharaSelectAdvanceData = 59,
    k_EMsgWatchingData_OrderSelectAdvanceData = 60,
    k_EMsgWatchingData_SelectFrame = 61,
};

} // namespace application
