#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/online/match/LobbyMatchList.h"

namespace application {

// What the lobby's social protocol keeps beside the member tables: the
// member whose detail record this side asked for, the matching offers, the
// pair of the lobby match this side plays or watches, the watcher notices
// and the lobby notices, the watching offer and the quick search.
// Game-thread state, except in a ranked room whose lobby chat is dispatched
// on the network thread; both run under the client's callback lock.
struct OnlineLobbyChatState {
    // Offer answers.
    static constexpr std::int32_t kOfferNone = 0;
    static constexpr std::int32_t kOfferAccepted = 1;
    static constexpr std::int32_t kOfferDeclined = 2;
    static constexpr std::int32_t kOfferBusy = 3;
    // Watching offer answers.
    static constexpr std::int32_t kWatchingNone = -1;
    static constexpr std::int32_t kWatchingWaiting = 0;

    // The member number this side's detail request went to (0 none) and
    // whether its record arrived since.
    std::int32_t m_DetailTarget = 0;
    bool m_FlgDetailReceived = false;
    // An offer partner that was still open when a new offer went out.
    std::int32_t m_PreviousOfferPartner = 0;
    // The pair of the lobby match played or watched (member numbers).
    LobbyMatchList::Pair m_CurrentPair;
    // The opponent announced the end of its game.
    bool m_FlgEndGame = false;
    // The watchers who asked to play, oldest first: one notice per member
    // (a member asking again, under another name too, keeps its place and
    // shows its newest name), so at most nine.
    struct MatchOfferNotice {
        std::int32_t m_MemberNo = 0;
        std::string m_Name;
    };
    std::deque<MatchOfferNotice> m_NoticeMatchOffers;
    bool m_FlgNotifCancel = false;
    bool m_FlgWatcherNoticeSent = false;
    // Message ids of lobby notices the scripts queued. Nothing shows or
    // takes them; the queue only answers whether an id is already in it.
    std::vector<std::string> m_LobbyNotices;
    // The message id DoUpdateInLobbyMatchUIContents answered last.
    std::string m_UiContents;
    // The watched member and the answer to the watching offer.
    std::int32_t m_WatchedMemberNo = 0;
    std::int32_t m_WatchingOfferAnswer = kWatchingNone;
    // Rooms the last quick search found; -1 while it runs.
    std::int32_t m_SimpleSearchCount = 0;
};

} // namespace application
