/*
 * Answers the scripts' questions about the online device and its account, and gives a group of
 * further names fixed answers. The live functions fetch the device anew on each call, forward the
 * request or read a code, and turn codes into texts through NameCode and the tables below. The
 * fixed ones return a constant, nothing at all, or the caller's own argument. No state is kept
 * here, so the order of calls matters only to the device.
 */
#include <array>

#include "app/online/transport/OnlineDevice.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

// A code's name from a table indexed by the code; codes without a name of
// their own share the fallback.
template <std::size_t Count>
const char* NameCode(const std::array<const char*, Count>& names, int code, const char* fallback) noexcept
{
    // The negative test comes first because the cast would turn -1 into a huge index. The null
    // test comes last because it reads the array, which needs an index already known to be in
    // range.
    if (code < 0 || static_cast<std::size_t>(code) >= Count || names[static_cast<std::size_t>(code)] == nullptr) {
        return fallback;
    }
    return names[static_cast<std::size_t>(code)];
}

// The position is the code: 2 gives "ok", while -1 or 4 gives the caller's fallback "error".
// Inserting a name in the middle would shift the later ones.
constexpr std::array<const char*, 4> kDeviceStatusNames = {"idle", "up_pending", "ok", "down_pending"};
// 0 (no error) has no name of its own: a script that asks without an error
// gets "unknown".
constexpr std::array<const char*, 6> kDeviceErrorNames = {nullptr,        "internal",  "not_supported",
                                                          "bad_adapter",  "not_cable", "net_condition"};
// Code 0 has a null entry, so it takes the fallback "idle", as does a code of 3 or more.
constexpr std::array<const char*, 3> kAccountStatusNames = {nullptr, "login", "online"};
// 5 is not an account error: it shares the "none" of 0.
constexpr std::array<const char*, 10> kAccountErrorNames = {
    nullptr, "unknown", "not_cable", "net_condition", "no_online_account", nullptr, "server_busy", "server_lost",
    "service_end", "online_data_required"};

// Both helpers return the pushed count, so a fixed answer is a single return statement.
int PushTrue(LuaStack& stack) { return PushBoolean(stack, true); }
int PushFalse(LuaStack& stack) { return PushBoolean(stack, false); }

} // namespace

// --- Device and account -------------------------------------------------------------

int DeviceUp(LuaStack&)
{
    Device().Up();
    return 0;
}

int DeviceDown(LuaStack&)
{
    Device().Down();
    return 0;
}

int DeviceStatus(LuaStack& stack)
{
    return PushText(stack, NameCode(kDeviceStatusNames, Device().GetStatus(), "error"));
}

int DeviceLastError(LuaStack& stack)
{
    return PushText(stack, NameCode(kDeviceErrorNames, Device().GetLastError(), "unknown"));
}

int AccountPlayableConfirm(LuaStack&)
{
    // The user is looked up at the moment of the call and may be -1, which is passed on as it is.
    Device().AccountPlayableConfirm(GetPrimaryUserId());
    return 0;
}

int AccountConfirm(LuaStack&)
{
    Device().AccountConfirm(GetPrimaryUserId());
    return 0;
}

int AccountStatus(LuaStack& stack)
{
    return PushText(stack, NameCode(kAccountStatusNames, Device().GetAccountStatus(), "idle"));
}

int AccountIsPlayable(LuaStack& stack) { return PushBoolean(stack, Device().IsAccountPlayable()); }

int AccountLastError(LuaStack& stack)
{
    // Code 3 gives "net_condition"; 0, 5, negative codes and codes from 10 up give "none".
    return PushText(stack, NameCode(kAccountErrorNames, Device().GetAccountLastError(), "none"));
}

int IsGamerCardUIShown(LuaStack& stack) { return PushBoolean(stack, Device().IsGamerCardUIShown()); }

// --- Fixed results: none touches an object ------------------------------------------------

int IsFinishAccountConfirm(LuaStack& stack) { return PushTrue(stack); }
int DEFINED_USE_LOBBY(LuaStack& stack) { return PushTrue(stack); }
int IsUSE_REMATCH(LuaStack& stack) { return PushTrue(stack); }
int IsLiveConnected(LuaStack& stack) { return PushTrue(stack); }

int PS3IsInvitationPending(LuaStack& stack) { return PushFalse(stack); }
int ResultCheckParentalControl(LuaStack& stack) { return PushFalse(stack); }
int IsChatRestriction(LuaStack& stack) { return PushFalse(stack); }
int IsNetworkRestriction(LuaStack& stack) { return PushFalse(stack); }

// The quick search lists at most this many rooms.
int GetSimpleSearchRoomMaxNum(LuaStack& stack) { return PushInteger(stack, 10); }

// Returning 0 gives the script no value, so the call used in an expression reads as nil, which
// tests false.
int MatchAgreementRes(LuaStack&) { return 0; }
int PS3CheckInvitationBoot(LuaStack&) { return 0; }
int CheckParentalControl(LuaStack&) { return 0; }
int ServerReachabilityCheckStart(LuaStack&) { return 0; }
int ServerReachabilityCheckEnd(LuaStack&) { return 0; }
int SetSearchRoom_RankPointRange(LuaStack&) { return 0; }

// A call without arguments gets a true value, but an argument of false would come back as false.
int MatchMeasureGameDelayFromLobby(LuaStack& stack) { return ReturnTop(stack); }
int IsFinishCheckParentalControl(LuaStack& stack) { return ReturnTop(stack); }

} // namespace application::online_library_detail
