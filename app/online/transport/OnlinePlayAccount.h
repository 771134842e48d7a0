#pragma once

#include <cstdint>
#include <string>

#include "app/onlinebase/OnlineAccountData.h"
#include "app/onlinebase/OnlineMatching.h"

namespace application {

// The signed-in user as the game sees it: an account status that follows the
// client's log-on, the player's name, the play record and the invitation and
// player-card flags. The online device forwards its account questions here;
// the match layer builds the local player's member record from it.
class OnlinePlayAccount {
public:
    // Account status.
    static constexpr int kStatusIdle = 0;
    static constexpr int kStatusLogin = 1;
    static constexpr int kStatusOnline = 2;
    // Last errors, as the online scripts name them.
    static constexpr int kErrorNone = 0;
    static constexpr int kErrorNoOnlineAccount = 4;
    static constexpr int kErrorOnlineDataRequired = 9;

    // The program's account (OnlinePlayAccountImpl), built on first use.
    static OnlinePlayAccount& GetInstance();

    OnlinePlayAccount() = default;
    OnlinePlayAccount(const OnlinePlayAccount&) = delete;
    OnlinePlayAccount& operator=(const OnlinePlayAccount&) = delete;

    virtual ~OnlinePlayAccount() = default;
    virtual int GetStatus() const = 0;
    virtual int GetLastError() const = 0;
    virtual void PlayableConfirm(int userId) = 0;
    // Sets the last error that keeps the user from online play, if any.
    virtual void Confirm(int userId) = 0;
    virtual bool IsPlayable() const { return true; }
    virtual void GetPlayerName(std::string& name) const { name = "not implemented"; }
    // The account's online data with its play record, loaded on first
    // request; null while it cannot be loaded (the next request tries
    // again).
    virtual OnlineAccountData* GetPlayRecord() = 0;
    virtual bool IsInviteAccepted() const = 0;
    virtual int GetIdleAccountInviteAccepted() const = 0;
    virtual int GetAnyAccountInviteAccepted() const = 0;
    virtual void ShowGamerCardUI(std::int32_t /*userId*/, std::uint64_t /*playerId*/) {}
    virtual bool IsGamerCardUIShown() const { return false; }
    virtual bool IsGuestUser() const { return false; }

    // The player name while online, else "unknown".
    void GetPlayerNameOrUnknown(std::string& name) const;
    std::string GetPlayerNameOrUnknown() const;
};

} // namespace application
