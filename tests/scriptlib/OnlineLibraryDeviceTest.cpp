// The scripts' Online table: its registration by the script host, the
// device and account functions with their names, and the names whose
// result is fixed.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/online/transport/OskDevice.h"
#include "app/save/CoinIndicator.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryEntries.h"
#include "middleware/client/Client.h"
#include "tarn_test/FakeOnlineDevice.h"
#include "tarn_test/WaitFor.h"

namespace application {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// The names the table registers, in their order, leaving out those that the
// lobby's functions and the lobby screens' builders will add.
const char* const kRegistrationOrder[] = {
    "DeviceUp", "DeviceDown", "DeviceStatus", "DeviceLastError", "AccountPlayableConfirm", "AccountConfirm",
    "IsFinishAccountConfirm", "AccountStatus", "AccountIsPlayable", "AccountLastError", "IsGamerCardUIShown",
    "MatchIsBusy", "MatchNewRoomOptionTable", "MatchShowRoomNameInputUI", "MatchIsRoomNameInputUIShown",
    "MatchCreateRoom", "MatchSearchRoom", "MatchCancelAsyncProcess", "MatchIsCancellableAsyncProcess",
    "SimpleSearchRoom", "SimpleSearchRoom_Preparation", "GetSimpleSearchRoomNum", "GetSimpleSearchRoomMaxNum",
    "SetSimpleSearchRoomNum_Both", "GetSimpleSearchRoomNum_Both", "IsSimpleSearchRoomNum_Both",
    "MatchShowGamerCardUIForSearchResult", "MatchRoomCount", "MatchLastError", "MatchImplLastError",
    "MatchJoinRoom", "MatchIsInviteAccepted", "MatchIdleAccountInviteAccepted", "MatchAnyAccountInviteAccepted",
    "MatchJoinInvitedRoom", "MatchLeaveRoom", "MatchIsInRoom", "MatchRoomFeature", "MatchRoomSearchResultDetail",
    "MatchRoomMemberCount", "MatchShowRoomInviteUI", "MatchCloseRoomInviteUI", "MatchIsRoomInviteUIShown",
    "MatchGameReady", "MatchIsGameReady", "MatchIsInGame", "MatchSetLocalPlayerRoomMessage",
    "MatchExchangeGamePlayerData", "MatchIsGamePlayerDataExchanged", "MatchBattleReady", "MatchLocalBattleReady",
    "MatchResetPlayerReadiness", "MatchStartGameSync", "MatchIsGameSync", "MatchStopGameSync",
    "MatchIsGameSyncWaitFrame", "MatchIsRollingback", "MatchAgreementRes", "MatchEndGame", "SubtractEntryPoints",
    "RestoreEntryPoints", "MatchIsWaitUploadReplay", "MatchSetReplayUploadPermit", "MatchConnectSession",
    "MatchIsSessionConnected", "MatchDisconnectSession", "MatchExchangeRoomMemberInfo", "MatchIsDataExchanged",
    "MatchReset", "MatchIsHost", "MatchRoomMemberExpulsion", "MatchRoomMemberPlayerName",
    "MatchRoomMemberIsVoiceEnabled", "MatchActiveXPartyMemberCount", "MatchResetLastGameResult",
    "MatchMeasureGameDelayFromLobby", "MatchResetGameDelay", "MatchCullSlowRooms", "MatchRankedMatchStarted",
    "InvitationLiveParty", "IsInvitationLivePartyUIShwon", "ShowPS3InvitationListUI", "IsPS3InvitationListUIShown",
    "CheckLanguage_Long", "GetMyPlayerName", "GetRankingPlayerName", "Set_InvetedErrorDialogShowFlg",
    "Get_InvetedErrorDialogShowFlg", "PS4MatchIsNotCancel", "ShowPS4InvitationListUI", "IsPS4InvitationListUIShown",
    "PS4VoiceChatPause", "PS4VoiceChatReStart", "PS4MatchPingFailed", "IsReceivedRoomMemberInfo", "IsRankMatchRoom",
    "IsMatchPlayer_EndGame", "SetMatchPlayer_EndGame", "DEFINED_USE_LOBBY", "IsUSE_REMATCH",
    "ConvOnline_Lobby_ReMatchTypeForString", "ReqOnline_LobbyMember_WatchingOffer",
    "AckOnline_LobbyMember_WatchingOffer", "ReqOnline_WatchingEnd", "DeferredResetInternal", "SerchCommunitySession",
    "IsSerchCommunitySessionUIShown", "RankingStatus", "RankingIsBusy", "RankingReleaseView",
    "RankingSelectViewTable", "RankingScrollSize", "RankingToggleFriendFilter", "RankingIsFriendFilter",
    "RankingSetViewPosition", "RankingSetViewToMyRecord", "RankingCheckMyRecord", "RankingViewPosition",
    "RankingViewRange", "RankingRowRank", "RankingRowReplayFlg", "RankingDetailDownloadStart",
    "RankingDetailDownloadState", "RankingIsReadyDetailDownload", "RankingDetailDownloadError",
    "RankingReplayDownloadStart", "RankingReplayDownloadState", "RankingIsReadyReplayDownload",
    "RankingReplayDownloadError", "RankingLastError", "OnlineEnabledAccountPlayRecord", "CheckUserStats",
    "CheckUserStats", "OnlineRankingRowShowGamerCardUI", "ResetMemberGameReadyLobbyData", "IsLiveConnected",
    "PS3CheckInvitationBoot", "PS3IsInvitationPending", "OnlineStoreBrowse", "OnlineStoreCheckPublicityMessageIdReq",
    "OnlineStoreCheckPublicityMessageIdAck", "OnlineStoreGetPublicityMessageId", "GetAvatarSelectCount",
    "UploadTimeAttackScore", "UploadTimeAttackScoreIsBusy", "UploadTimeAttackScoreLastError",
    "SteamLeaderboardUploadIsBusy", "SetInvitesReady", "ClearInvitation", "MatchIsInviteOnly", "DeactivateVoiceChat",
    "ActivateVoiceChat", "ResetSendDataExchangeFlags", "IsGuestUser", "OnlineBattleBegin", "MatchRoomsAreReady",
    "MatchMeasureGameDelayTimout", "AbandonOnlineGame", "RequestRematchSend", "RequestRematchAccepted",
    "RequestRematchDeclined", "RequestRematchSendAccept", "RequestRematchSendDecline", "RequestRematchHasReply",
    "RequestRematchRequestReceived", "RequestRematchAcceptReceived", "RequestRematchBackInLobby",
    "RequestSendRematchAcceptConfirmationReceived", "CheckParentalControl", "IsFinishCheckParentalControl",
    "ResultCheckParentalControl", "IsChatRestriction", "IsNetworkRestriction", "ServerReachabilityCheckStart",
    "ServerReachabilityCheckEnd", "SetSearchRoom_RankPointRange", "IsMatchingWaitingMax", "StartMatchingWait",
    "ErrMessageView", "SetErrMessageView", "Set_IsErrMessageDisplayedFlg", "Get_IsErrMessageDisplayedFlg", "Debug",
};

// Gives the function of the first entry with this name, or null when there is none. Two unknown
// names would therefore compare equal; the comparison with the full name list covers that case.
LuaNativeFunction* FunctionOf(const LuaLibraryEntries& entries, const std::string& name)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const LuaFunctionEntry& entry) { return entry.m_Name == name; });
    return found == entries.end() ? nullptr : found->m_Function;
}

// The main state with the program's Online table, registered as the script
// host registers it.
class OnlineLibraryDeviceTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    // Goes through the host's own library list and picks the entry by name, so the tests use the
    // registration function that the program uses. If the list had no such entry, no table would
    // be registered and the chunks would report errors.
    OnlineLibraryDeviceTest()
    {
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "Online") library.m_Register(Main(), *m_Host);
        }
    }

    // Runs the cases in the order given, all in the same Lua state, so an earlier chunk can
    // prepare a later one. A mismatch prints the chunk and the remaining cases still run.
    void Expect(const Cases& cases)
    {
        for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    }
};

TEST_F(OnlineLibraryDeviceTest, HostRegistersOnlineBetweenBookKeepingAndReplayInThePairOrder)
{
    std::vector<std::string> libraries;
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) libraries.emplace_back(library.m_Name);
    const auto online = std::find(libraries.begin(), libraries.end(), "Online");
    ASSERT_NE(online, libraries.end());
    // These ASSERTs guard the iterator steps below: online - 1 needs an entry before it and online
    // + 1 one after it. Each stops the test before an invalid position is read.
    ASSERT_NE(online, libraries.begin());
    EXPECT_EQ(*(online - 1), "BookKeeping");
    ASSERT_NE(online + 1, libraries.end());
    EXPECT_EQ(*(online + 1), "Replay");

    const LuaLibraryEntries entries = OnlineLibraryEntries();
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) {
        names.emplace_back(entry.m_Name);
        // A null function pointer would be a name that scripts can look up but not call.
        EXPECT_NE(entry.m_Function, nullptr) << entry.m_Name;
    }
    // Comparing the whole vectors checks the order, missing and surplus names and the repeated
    // CheckUserStats at once. A name added to the table has to be added to kRegistrationOrder at
    // the same place.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kRegistrationOrder), std::end(kRegistrationOrder)));
    // One function under two names each; CheckUserStats twice with one.
    EXPECT_EQ(FunctionOf(entries, "ShowPS4InvitationListUI"), FunctionOf(entries, "ShowPS3InvitationListUI"));
    EXPECT_EQ(FunctionOf(entries, "IsPS4InvitationListUIShown"), FunctionOf(entries, "IsPS3InvitationListUIShown"));
    const auto first = std::find(names.begin(), names.end(), "CheckUserStats");
    ASSERT_NE(first, names.end());
    const auto index = static_cast<std::size_t>(first - names.begin());
    // The repeated entries stand next to each other, so index + 1 is the second one. As both carry
    // the same function, it makes no difference which of them ends up in the Lua table.
    EXPECT_EQ(entries[index].m_Function, entries[index + 1].m_Function);

    // Every name is a function of the global table; the table was popped.
    EXPECT_EQ(lua_gettop(Main().GetState()), 0);
    for (const char* name : kRegistrationOrder) {
        EXPECT_EQ(RunLua(std::string("return type(Online.") + name + ")"), "function") << name;
    }
}

// The registration as a protected call's body, so that its error reaches
// the caller as Lua's own. The objects live outside the call: an error
// leaves it without running destructors.
struct Registration {
    // Both pointers are borrowed; the test's loop body owns the state and the device and keeps
    // them alive across the protected call.
    LuaState* m_State;
    OnlineDevice* m_Device;
};

int RegisterOnlineProtected(lua_State* L)
{
    // lua_cpcall hands its pointer to the function as a light userdata, the single value on the
    // stack at index 1.
    const Registration& registration = *static_cast<const Registration*>(lua_touserdata(L, 1));
    // Removes the userdata so that the registration starts on an empty stack. The reference taken
    // above stays valid, as it points to the caller's object and not into the Lua stack.
    lua_settop(L, 0);
    registration.m_Device->RegisterLuaLibrary(*registration.m_State);
    return 0;
}

// The registration must not overwrite a global of another type. A number, a string or a boolean
// under the name raises an error, whereas an existing table is extended.
TEST_F(OnlineLibraryDeviceTest, AGlobalOnlineThatIsNotATableIsAModuleNameConflict)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Online = 5", "module name conflict"},
        {"Online = 'x'", "module name conflict"},
        {"Online = true", "module name conflict"},
        // A table is found and filled; what it held stays.
        {"Online = {kept = 1}", ""},
    };
    for (const auto& [setUp, error] : cases) {
        // Each case on a fresh state: the host's main state has its table in
        // the loaded list already.
        auto state = LuaState::Create();
        lua_State* L = state->GetState();
        // Creates the global before the registration sees the state. A chunk that failed here
        // would make the checks below meaningless, hence the ASSERT.
        ASSERT_EQ(luaL_dostring(L, setUp), 0) << setUp;
        tarn_test::FakeOnlineDevice device;
        Registration registration{state.Get(), &device};
        // Returns 0 on success; otherwise the error code, with the message left on top of the
        // stack.
        const int status = lua_cpcall(L, &RegisterOnlineProtected, &registration);
        const std::string message = status != 0 ? lua_tostring(L, -1) : "";
        // For the table case the expected text is empty, and find of an empty text succeeds at
        // position 0 in any message. The next check closes that gap: it demands that the call
        // failed exactly when an error text was given.
        EXPECT_NE(message.find(error), std::string::npos) << setUp << ": " << message;
        EXPECT_EQ(status != 0, *error != '\0') << setUp;
        if (status == 0) {
            // The value stored before the registration is still there beside the new functions,
            // which shows that the table was filled and not replaced.
            EXPECT_EQ(tarn_test::RunChunkAsText(L, "return Online.kept", "=test"), "1");
            EXPECT_EQ(tarn_test::RunChunkAsText(L, "return type(Online.DeviceStatus)", "=test"), "function");
        }
    }
}

TEST_F(OnlineLibraryDeviceTest, DeviceAndAccountCodesAreNamedWithTheirFallbacks)
{
    tarn_test::FakeOnlineDevice device;
    // Declared after the device, so it is destroyed before it and does not refer to a device that
    // is already gone.
    ScopedOnlineLibraryDevice scoped(device);
    // The codes -1 and 5 lie outside the named range and fall back to "error", the same name that
    // code 4 has. A script cannot tell them apart.
    const std::pair<int, const char*> statuses[] = {
        {-1, "error"}, {0, "idle"}, {1, "up_pending"}, {2, "ok"}, {3, "down_pending"}, {4, "error"}, {5, "error"},
    };
    for (const auto& [code, name] : statuses) {
        device.m_Status = code;
        EXPECT_EQ(RunLua("return Online.DeviceStatus()"), name) << code;
    }
    // Codes 1 to 5 have names of their own; 0 and the values on either side of the range read as
    // "unknown".
    const std::pair<int, const char*> deviceErrors[] = {
        {-1, "unknown"},        {0, "unknown"},   {1, "internal"},      {2, "not_supported"},
        {3, "bad_adapter"},     {4, "not_cable"}, {5, "net_condition"}, {6, "unknown"},
    };
    for (const auto& [code, name] : deviceErrors) {
        device.m_LastError = code;
        EXPECT_EQ(RunLua("return Online.DeviceLastError()"), name) << code;
    }
    // The fallback here is "idle" and not an error name, so -1 and 3 look to a script like an
    // account that has not started to log in.
    const std::pair<int, const char*> accountStatuses[] = {
        {-1, "idle"}, {0, "idle"}, {1, "login"}, {2, "online"}, {3, "idle"},
    };
    for (const auto& [code, name] : accountStatuses) {
        device.m_AccountStatus = code;
        EXPECT_EQ(RunLua("return Online.AccountStatus()"), name) << code;
    }
    // The names have a gap: code 5 gives "none" although 4 and 6 are named. Code 1 is the one that
    // reads "unknown", which is a real error here and not the fallback.
    const std::pair<int, const char*> accountErrors[] = {
        {-1, "none"},         {0, "none"},        {1, "unknown"},     {2, "not_cable"},
        {3, "net_condition"}, {4, "no_online_account"}, {5, "none"},  {6, "server_busy"},
        {7, "server_lost"},   {8, "service_end"}, {9, "online_data_required"}, {10, "none"},
    };
    for (const auto& [code, name] : accountErrors) {
        device.m_AccountLastError = code;
        EXPECT_EQ(RunLua("return Online.AccountLastError()"), name) << code;
    }
    // Both flags are tried as true and then as false, so that a function with a fixed answer would
    // fail one of the two rounds.
    device.m_FlgAccountPlayable = true;
    device.m_FlgGamerCardUIShown = true;
    Expect({{"return Online.AccountIsPlayable()", "true"}, {"return Online.IsGamerCardUIShown()", "true"}});
    device.m_FlgAccountPlayable = false;
    device.m_FlgGamerCardUIShown = false;
    Expect({{"return Online.AccountIsPlayable()", "false"}, {"return Online.IsGamerCardUIShown()", "false"}});
}

TEST_F(OnlineLibraryDeviceTest, UpDownAndTheConfirmationsReachTheDeviceWithThePrimaryUser)
{
    tarn_test::FakeOnlineDevice device;
    ScopedOnlineLibraryDevice scoped(device);
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    // The indicator is a shared instance, so the user is set explicitly. The value -1 is passed on
    // to the device as it is, without being rejected on the way.
    indicator.SetPrimaryUserId(-1);
    // The functions return no value at all, not even nil, which is why the results are counted.
    // The surplus argument of DeviceDown is ignored.
    Expect({
        {"return select('#', Online.DeviceUp())", "0"},
        {"return select('#', Online.DeviceDown(1))", "0"},
        {"return select('#', Online.AccountConfirm())", "0"},
        {"return select('#', Online.AccountPlayableConfirm())", "0"},
    });
    // The user is read at the time of each call: the same functions now have to pass 3. These
    // chunks have no return statement, so RunLua shows "nil".
    indicator.SetPrimaryUserId(3);
    Expect({{"Online.AccountConfirm()", "nil"}, {"Online.AccountPlayableConfirm()", "nil"}});
    // Put back before the checks, so that the shared indicator does not carry user 3 into another
    // test.
    indicator.SetPrimaryUserId(-1);
    EXPECT_EQ(device.m_UpCount, 1);
    EXPECT_EQ(device.m_DownCount, 1);
    // One entry per call and in the order of the calls, first the -1 and then the 3. A call that
    // was dropped or made twice would change the list.
    EXPECT_EQ(device.m_ConfirmUsers, (std::vector<int>{-1, 3}));
    EXPECT_EQ(device.m_PlayableConfirmUsers, (std::vector<int>{-1, 3}));
}

TEST_F(OnlineLibraryDeviceTest, FixedNamesAnswerTheirFixedResults)
{
    // The device's answers, which none of these reads, are all "bad".
    tarn_test::FakeOnlineDevice device;
    device.m_Status = OnlineDevice::kStatusError;
    ScopedOnlineLibraryDevice scoped(device);
    const char* const trueNames[] = {"IsFinishAccountConfirm", "DEFINED_USE_LOBBY", "IsUSE_REMATCH",
                                     "IsLiveConnected"};
    const char* const falseNames[] = {"PS3IsInvitationPending", "ResultCheckParentalControl", "IsChatRestriction",
                                      "IsNetworkRestriction"};
    // These give no result, as opposed to a nil. The "0:nil" expected below has the count 0, and
    // the nil comes from cutting the empty result to one value.
    const char* const silentNames[] = {"MatchAgreementRes",         "PS3CheckInvitationBoot",
                                       "CheckParentalControl",      "ServerReachabilityCheckStart",
                                       "ServerReachabilityCheckEnd", "SetSearchRoom_RankPointRange"};
    // The result count and the first result.
    const auto call = [](const char* name, const char* arguments) {
        // For DEFINED_USE_LOBBY with the argument false, the chunk calls the function twice, once
        // inside select and once inside tostring, and yields "1:true". The extra parentheses
        // around the second call cut its results to exactly one value; without them a function
        // with no result would leave tostring without an argument, which is an error in Lua.
        const std::string function = std::string("Online.") + name + "(" + arguments + ")";
        return "return select('#', " + function + ") .. ':' .. tostring((" + function + "))";
    };
    // The argument is the opposite of the expected answer, so a function that handed its argument
    // back would be caught. The next line does the same with true for the names that answer false.
    for (const char* name : trueNames) EXPECT_EQ(RunLua(call(name, "false")), "1:true") << name;
    for (const char* name : falseNames) EXPECT_EQ(RunLua(call(name, "true")), "1:false") << name;
    for (const char* name : silentNames) EXPECT_EQ(RunLua(call(name, "1, 2")), "0:nil") << name;
    EXPECT_EQ(RunLua(call("GetSimpleSearchRoomMaxNum", "")), "1:10");
    // None of the three stored numbers is 10, so the unchanged answer shows that it does not come
    // from this state or from the arguments.
    device.GetLuaLibraryState().SetSimpleSearchRoomNums(3, 40, 5);
    EXPECT_EQ(RunLua(call("GetSimpleSearchRoomMaxNum", "'x', 3")), "1:10");
}

TEST_F(OnlineLibraryDeviceTest, OneResultWithoutAValueGivesTheLastArgumentOrTheFunction)
{
    // A native function that announces one result without pushing one hands over whatever lies on
    // top of the Lua stack. With arguments this is the last of them; without any it is the
    // function itself. Scripts can see this, so the rows fix it as the expected behaviour, with a
    // trailing nil counted as a value too.
    for (const char* name : {"MatchMeasureGameDelayFromLobby", "IsFinishCheckParentalControl"}) {
        const std::string function = std::string("Online.") + name;
        Expect({
            {"return select('#', " + function + "())", "1"},
            {"return " + function + "() == " + function, "true"},
            {"return " + function + "(7)", "7"},
            {"return " + function + "(7, 'last')", "last"},
            {"return select('#', " + function + "(7, nil))", "1"},
            {"return " + function + "(7, nil)", "nil"},
            {"return " + function + "(false)", "false"},
        });
    }
}

// The program's own device, built by the first call: brought up and down
// by the scripts over the frames' end steps, and into its error status
// while the user is logged off.
TEST_F(OnlineLibraryDeviceTest, TheProgramsDeviceAnswersFirstCallsAndMovesAtTheScriptsCalls)
{
    middleware::client::Client& program = middleware::client::Client::GetInstance();
    // The user has to be logged on before DeviceUp, since the later part of this test shows that a
    // logged-off user leads to the error status.
    program.User().SetLoggedOn(true);
    // Asked before any DeviceUp: the device starts idle. Its error code has no name and reads
    // "unknown", while the account, which reports no error while the device is idle, reads "none".
    Expect({
        {"return Online.DeviceStatus()", "idle"},
        {"return Online.DeviceLastError()", "unknown"},
        {"return Online.AccountLastError()", "none"},
    });

    // Statuses the scripts see frame by frame until `wanted`.
    const auto framesUntil = [&](const std::string& wanted) {
        std::vector<std::string> seen;
        // Polls the status through the scripts' own function and, between the polls, calls the
        // hooks for the end of a frame, in which the device moves on. The thirty seconds are the
        // limit for a status that never arrives.
        const bool reached = tarn_test::WaitFor(
            [&] {
                const std::string status = RunLua("return Online.DeviceStatus()");
                // Stores a status when it differs from the previous one: up_pending, up_pending,
                // ok becomes up_pending, ok. This makes the list independent of how many frames a
                // step takes. The test for an empty list must come first, as back() needs an
                // element.
                if (seen.empty() || seen.back() != status) seen.push_back(status);
                return status == wanted;
            },
            std::chrono::seconds(30), [] { Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame); });
        // A status that was not reached is reported here, but the list is still returned, so the
        // caller's comparison also prints where the device got stuck.
        EXPECT_TRUE(reached) << wanted;
        return seen;
    };
    RunLua("Online.DeviceUp()");
    // DeviceUp merely starts the change, so the pending status must be visible first and "ok"
    // arrives over later frames. A direct jump to "ok" would fail as well as a detour through
    // another status.
    EXPECT_EQ(framesUntil("ok"), (std::vector<std::string>{"up_pending", "ok"}));
    RunLua("Online.DeviceDown()");
    EXPECT_EQ(framesUntil("idle"), (std::vector<std::string>{"down_pending", "idle"}));

    // Done while the device is idle again, so the following Up begins from the same status as the
    // first one and differs from it just by the user.
    program.User().SetLoggedOn(false);
    RunLua("Online.DeviceUp()");
    const std::vector<std::string> seen = framesUntil("error");
    // The steps on the way to the error are left open here, and the last status is what counts.
    EXPECT_EQ(seen.back(), "error");
    Expect({
        {"return Online.DeviceLastError()", "net_condition"},
        // The account reports the device's trouble while it has none of its own.
        {"return Online.AccountLastError()", "unknown"},
    });
    // A further Up restarts the device, which goes down to idle.
    program.User().SetLoggedOn(true);
    // From the error status the same call leads down to idle, not up to "ok", so a script needs
    // another DeviceUp to go online. The user is logged on again first, and the device is idle
    // when the test ends.
    RunLua("Online.DeviceUp()");
    framesUntil("idle");
}

} // namespace
} // namespace application
