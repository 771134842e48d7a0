/*
 * Checks the script functions for users, sleep modes, trophies, replay sharing and the online
 * client id by calling them from Lua. The trophy functions hand a kind and a value to the Trophy
 * object, where the fixture reads them back as a Request; the replay functions move the state of
 * the uploader. Both objects are shared by the program, so the fixture resets them around each
 * test. The client id needs a connected match, which the last test sets up and takes down itself.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/online/match/Trophy.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/scriptlib/TarnLibrary.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
// A check the service ran: its kind and value.
struct Request {
    int m_Kind = 0;
    int m_Value = 0;
    // Lets the matchers compare a whole request, so a right kind with a wrong value fails.
    bool operator==(const Request&) const = default;
};

class TarnPlatformServiceFunctionsTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    TarnPlatformServiceFunctionsTest()
    {
        TARN_Register(*m_Host, Main());
        Reset();
    }
    ~TarnPlatformServiceFunctionsTest() override { Reset(); }

    // The trophy service keeps its last check and error, and the uploader its state, beyond a
    // single test; without this a test would see what an earlier one sent.
    static void Reset()
    {
        Trophy::GetInstance().ResetForTesting();
        SteamReplayUploader::GetInstance().SetState(SteamReplayUploader::kStateIdle);
    }

    // The check run since the last reset, if any.
    static std::vector<Request> Requests()
    {
        const Trophy& trophy = Trophy::GetInstance();
        // Kind 0 is the state after a reset, which is why the real kinds start at 1.
        if (trophy.GetKind() == 0) return {};
        return {Request{trophy.GetKind(), trophy.GetValue()}};
    }
};

TEST_F(TarnPlatformServiceFunctionsTest, FamilyListsItsNamesInTheTablesOrder)
{
    LuaLibraryEntries entries;
    // Only this family is appended, so the list compared below starts at its first name; the order
    // is part of the check.
    AppendTarnPlatformServiceFunctions(entries);
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) names.emplace_back(entry.m_Name);
    EXPECT_THAT(names, ElementsAreArray<std::string>(
                           {"IsSystemUIShown",
                            "PrimaryUserIsLogin",
                            "PrimaryGuestUserIsLogin",
                            "PrimaryUserIsLoginStateChanged",
                            "LoginUIStart",
                            "LoginUIIsBusy",
                            "SetSuspendMode",
                            "GetSuspendMode",
                            "SetAutoSleepMode",
                            "GetAutoSleepMode",
                            "ControllerUIStart",
                            "ControllerUIIsBusy",
                            "UnlockTrophysForMainMenu",
                            "UnlockTrophysForBattleResult",
                            "UnlockTrophysForArcadeBattleResult",
                            "UnlockTrophysForArcadeClear",
                            "UnlockTrophysForOnlineBattleResult",
                            "UnlockTrophysForTutorialClear",
                            "UnlockTrophysForArcadeSpecialIntrude",
                            "UnlockTrophysForTimeAttack",
                            "UnlockTrophysForSurvival",
                            "UnlockTrophysForTrial",
                            "UnlockTrophysForStoryClear",
                            "UnlockTrophysForStoryChapterOpen",
                            "UnlockTrophysForOnlineCrateRoom",
                            "UnlockTrophysForCreateCustomizeColor",
                            "UnlockTrophysForCustomizeProfile",
                            "InstallTrophy",
                            "SetTrophyUnlockedIdAll",
                            "GetDiskSpaceTrophy",
                            "ChkTrophyFreeSize",
                            "IsReadyTrophy",
                            "GetTrophyStatus",
                            "BeginReplayUpload",
                            "CheckReplayUpload",
                            "FinalizeReplayUpload",
                            "GetMyClientID"}));
    for (const std::string& name : names) EXPECT_EQ(RunLua("return type(TARN." + name + ")"), "function") << name;
}

TEST_F(TarnPlatformServiceFunctionsTest, ThisPlatformHasSignedInUsersAndNoDialogs)
{
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"IsSystemUIShown()", "false"},
        {"PrimaryUserIsLogin()", "true"},
        {"PrimaryGuestUserIsLogin()", "true"},
        {"PrimaryUserIsLoginStateChanged()", "false"},
        {"LoginUIIsBusy()", "false"},
        {"GetSuspendMode()", "pause"},
        {"GetAutoSleepMode()", "true"},
        {"ControllerUIIsBusy()", "false"},
        {"select('#', TARN.LoginUIStart(2))", "0"},
        {"select('#', TARN.SetSuspendMode('active'))", "0"},
    };
    for (const auto& [call, expected] : answers) {
        // The select entries name TARN inside their argument list already, so they get only the
        // return in front; the others need the table name as well.
        const std::string chunk = call.starts_with("select") ? "return " + call : "return TARN." + call;
        EXPECT_EQ(RunLua(chunk), expected) << call;
    }
    // The argument is still checked although no dialog opens on this platform, so a wrong type
    // fails here too.
    EXPECT_EQ(RunLua("TARN.LoginUIStart('x')"),
              "error: test:1: bad argument #1 to 'LoginUIStart' (number expected, got string)");
}

TEST_F(TarnPlatformServiceFunctionsTest, SetAutoSleepModeGivesBackItsArgument)
{
    EXPECT_EQ(RunLua("return TARN.SetAutoSleepMode(5)"), "5");
    // Even without an argument there is one result, nil. Counting the results tells this from
    // returning nothing, and the last line shows that further arguments are dropped.
    EXPECT_EQ(RunLua("return select('#', TARN.SetAutoSleepMode())"), "1");
    EXPECT_EQ(RunLua("return TARN.SetAutoSleepMode()"), "nil");
    EXPECT_EQ(RunLua("return select('#', TARN.SetAutoSleepMode(true, 2))"), "1");
}

TEST_F(TarnPlatformServiceFunctionsTest, ControllerUIStartGivesNil)
{
    // One result that is nil, unlike LoginUIStart, which returns nothing; a script that collects
    // results sees the difference.
    EXPECT_EQ(RunLua("return select('#', TARN.ControllerUIStart())"), "1");
    EXPECT_EQ(RunLua("return TARN.ControllerUIStart()"), "nil");
}

TEST_F(TarnPlatformServiceFunctionsTest, EachUnlockFunctionSendsItsKindAndValue)
{
    struct Case {
        const char* m_Call;
        Request m_Request;
    };
    // Functions that take no value send -1 and ignore what they are given, as with the 9 for the
    // main menu. The others convert to a whole number: '4' gives 4, 2.9 gives 2, a missing
    // argument gives 0, and -3 passes unchanged. The kinds do not follow the order of the table:
    // the arcade battle result is 2 and the plain battle result 3.
    const Case cases[] = {
        {"UnlockTrophysForMainMenu(9)", {1, -1}},
        {"UnlockTrophysForArcadeBattleResult(9)", {2, 9}},
        {"UnlockTrophysForBattleResult(9)", {3, 9}},
        {"UnlockTrophysForBattleResult()", {3, 0}},
        {"UnlockTrophysForOnlineBattleResult('4', 1)", {4, 4}},
        {"UnlockTrophysForArcadeClear(2.9)", {5, 2}},
        {"UnlockTrophysForTutorialClear(1)", {6, 1}},
        {"UnlockTrophysForArcadeSpecialIntrude(-3)", {7, -3}},
        {"UnlockTrophysForTimeAttack(9)", {8, -1}},
        {"UnlockTrophysForSurvival(30)", {9, 30}},
        {"UnlockTrophysForTrial(9)", {10, -1}},
        {"UnlockTrophysForStoryClear()", {11, -1}},
        {"UnlockTrophysForStoryChapterOpen()", {12, -1}},
        {"UnlockTrophysForOnlineCrateRoom()", {13, -1}},
        {"UnlockTrophysForCreateCustomizeColor()", {14, -1}},
        {"UnlockTrophysForCustomizeProfile()", {15, -1}},
    };
    for (const Case& c : cases) {
        // Clears the case before, so that a call that sends nothing gives an empty list and not
        // the old request.
        Trophy::GetInstance().ResetForTesting();
        EXPECT_EQ(RunLua(std::string("return select('#', TARN.") + c.m_Call + ")"), "0") << c.m_Call;
        EXPECT_THAT(Requests(), ElementsAre(c.m_Request)) << c.m_Call;
    }
    // Kinds above 17 are ignored by the service.
    Trophy::GetInstance().ResetForTesting();
    // Both functions can be called without an error, but no check is recorded for them.
    RunLua("TARN.InstallTrophy() TARN.GetDiskSpaceTrophy()");
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(RunLua("TARN.UnlockTrophysForSurvival({})"),
              "error: test:1: bad argument #1 to 'UnlockTrophysForSurvival' (number expected, got table)");
}

TEST_F(TarnPlatformServiceFunctionsTest, ABusyServiceRefusesAndTheStatusReportsItOnceIdle)
{
    EXPECT_EQ(RunLua("return TARN.GetTrophyStatus()"), "0");
    EXPECT_EQ(RunLua("return TARN.IsReadyTrophy()"), "true");
    EXPECT_EQ(RunLua("return TARN.ChkTrophyFreeSize()"), "true");

    Trophy::GetInstance().SetBusyForTesting(true);
    // The script gets no error for a refused request; the refusal is kept in the service as its
    // last error.
    RunLua("TARN.UnlockTrophysForMainMenu()");
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Trophy::GetInstance().GetLastError(), Trophy::kErrorBusy);
    EXPECT_EQ(RunLua("return TARN.IsReadyTrophy()"), "false");
    // While the service is busy the status stays 0 although the error is already stored. A script
    // has to wait until the service is ready before the status means anything.
    EXPECT_EQ(RunLua("return TARN.GetTrophyStatus()"), "0");

    Trophy::GetInstance().SetBusyForTesting(false);
    // The stored error shows once the service is idle again. The next accepted request clears it,
    // which brings the status back to 0.
    EXPECT_EQ(RunLua("return TARN.GetTrophyStatus()"), "1");
    RunLua("TARN.UnlockTrophysForMainMenu()");
    EXPECT_EQ(RunLua("return TARN.GetTrophyStatus()"), "0");
    EXPECT_THAT(Requests(), ElementsAre(Request{1, -1}));
}

TEST_F(TarnPlatformServiceFunctionsTest, AReplayShareFailsOfflineUntilFinalized)
{
    EXPECT_EQ(RunLua("return TARN.CheckReplayUpload()"), "0");
    // The share fails at once, and the -1 remains until FinalizeReplayUpload returns the state to
    // idle, which reads as 0.
    RunLua("TARN.BeginReplayUpload()");
    EXPECT_EQ(RunLua("return TARN.CheckReplayUpload()"), "-1");
    RunLua("TARN.FinalizeReplayUpload()");
    EXPECT_EQ(RunLua("return TARN.CheckReplayUpload()"), "0");
    // With no match connected the id is 0, the same number the first client would have.
    EXPECT_EQ(RunLua("return TARN.GetMyClientID()"), "0");
}

// The script's client id is the main match context's local client index
// on the program's online stack.
TEST_F(TarnPlatformServiceFunctionsTest, MyClientIdIsTheMainMatchContextsLocalClient)
{
    OskContext& stack = OskContext::GetInstance();
    // The callbacks belong to the program's stack and not to this test, so they are kept here and
    // put back at the end.
    const OskMemoryCallbacks previous = stack.GetMemoryCallbacks();
    stack.SetMemoryCallbacks({[](std::uint32_t size, std::uint32_t) { return std::malloc(size); },
                              [](void* block, std::uint32_t size, std::uint32_t) { return std::realloc(block, size); },
                              [](void* block) { std::free(block); }});
    // Declared outside the lambda because its address is handed to each connection; it outlives
    // both.
    OskSocket socket;
    // Connects the program's main context as `client`, then takes it down
    // again (a stop outside a match fails it, which a close may end).
    const auto connectAs = [&](int client) {
        ASSERT_TRUE(oskMatchInit(0));
        ASSERT_TRUE(oskMatchConnect(&socket, client, 0));
        EXPECT_EQ(RunLua("return TARN.GetMyClientID()"), std::to_string(client));
        EXPECT_FALSE(oskMatchStop());
        ASSERT_TRUE(oskMatchClose(0));
        // The close is completed by a poll, which must report it before the context is taken down;
        // the second connection then starts from a fresh init.
        ASSERT_EQ(oskMatchPoll(nullptr, 0), OSK_MATCH_NSS_CLOSE);
        ASSERT_TRUE(oskMatchTerm(0));
    };
    // Client 1 comes first because 0 is also the answer without a match, so 1 shows that the id is
    // really read. The following 0 shows that it is not a leftover.
    connectAs(1);
    connectAs(0);
    // Both forms must give the same object, so the context the script asks is the one on the stack
    // set up here.
    EXPECT_EQ(&OskMatchImpl::GetMain(), &OskMatchImpl::GetMain(stack));
    stack.SetMemoryCallbacks(previous);
}

} // namespace
} // namespace application
