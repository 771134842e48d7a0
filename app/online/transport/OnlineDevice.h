#pragma once

#include <cstdint>
#include <string>

#include "app/online/transport/OnlineLuaLibraryState.h"

namespace application {

class LuaState;
struct OnlineAccountData;

// The online device as the scripts, the frame loop and start-up see it:
// online play is brought up and down through it, and it answers for the
// network and the signed-in account. Its operations run on the game thread.
// The order of the operations is the device's slot order.
class OnlineDevice {
public:
    // Device status.
    static constexpr int kStatusIdle = 0;
    static constexpr int kStatusGoingUp = 1;
    static constexpr int kStatusUp = 2;
    static constexpr int kStatusGoingDown = 3;
    static constexpr int kStatusError = 4;

    // Last error.
    static constexpr int kLastErrorNone = 0;
    static constexpr int kLastErrorInternal = 1;
    static constexpr int kLastErrorBadAdapter = 3;
    static constexpr int kLastErrorNotCable = 4;
    static constexpr int kLastErrorNetCondition = 5;

    // Account status of the play account.
    static constexpr int kAccountIdle = 0;
    static constexpr int kAccountLogin = 1;
    static constexpr int kAccountOnline = 2;

    virtual ~OnlineDevice() = default;

    virtual int GetStatus() const = 0;
    virtual int GetLastError() const = 0;
    // Each returns the status it found; Up while up and Down while idle
    // change nothing.
    virtual int Up() = 0;
    virtual int Down() = 0;
    virtual void AccountPlayableConfirm(int userId) = 0;
    virtual void AccountConfirm(int userId) = 0;
    virtual int GetAccountStatus() const = 0;
    virtual bool IsAccountPlayable() const = 0;
    virtual int GetAccountLastError() const = 0;
    virtual void GetLocalPlayerName(std::string& name) const = 0;
    // The signed-in account's play record with its per-character records
    // (the account's online data); null without an online account. The
    // scripts count a ranked game's start in it.
    virtual OnlineAccountData* GetLocalPlayRecord() const = 0;
    virtual bool IsInviteAccepted() const = 0;
    virtual int GetIdleAccountInviteAccepted() const = 0;
    virtual int GetAnyAccountInviteAccepted() const = 0;
    virtual void ShowGamerCardUI(int userId, std::uint64_t playerId) = 0;
    virtual bool IsGamerCardUIShown() const = 0;
    virtual bool IsGuestUser() const = 0;
    // The players' inputs or the scene changed.
    virtual void OnPlayerInputsChanged() = 0;

    // --- The scripts' Online table ------------------------------------------------
    // Registers the table "Online" in the state and pops it; raises "module
    // name conflict" when a global Online that is not a table is in the way.
    // Defined with the table's functions in the script libraries' folder,
    // which is above the online layers; the device itself is not used.
    void RegisterLuaLibrary(LuaState& state);
    // What the table keeps between its calls.
    OnlineLuaLibraryState& GetLuaLibraryState() noexcept { return m_LuaLibraryState; }
    const OnlineLuaLibraryState& GetLuaLibraryState() const noexcept { return m_LuaLibraryState; }

protected:
    OnlineDevice() = default;
    OnlineDevice(const OnlineDevice&) = default;
    OnlineDevice& operator=(const OnlineDevice&) = default;

private:
    OnlineLuaLibraryState m_LuaLibraryState;
};

} // namespace application
