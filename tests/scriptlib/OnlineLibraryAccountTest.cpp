// The Online table's account, invitation and message functions: the state
// they keep in the online device, the matching wait on the online clock,
// the language check and the program's invitations.
#include <string>

#include <gtest/gtest.h>

#include "OnlineLibraryServicesFixture.h"
#include "app/online/services/SteamFriendInvite.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

class OnlineLibraryAccountTest : public tarn_test::OnlineLibraryServicesFixture {};

TEST_F(OnlineLibraryAccountTest, TheMatchingWaitEndsAfter180Seconds)
{
    tarn_test::ManualOnlineClock clock;
    // The half second shows that whole seconds are compared. The wait starts at 5.5 s, which
    // counts as 5. After 179,499 ms more the clock stands at 184.999 s, counted as 184, and 184 -
    // 5 = 179 is too short. One more millisecond gives 185 - 5 = 180, and the wait is over.
    clock.AdvanceMs(5'500);
    RunLua("Online.StartMatchingWait()");
    clock.AdvanceMs(179'000);
    EXPECT_EQ(RunLua("return Online.IsMatchingWaitingMax()"), "false");
    clock.AdvanceMs(499);
    EXPECT_EQ(RunLua("return Online.IsMatchingWaitingMax()"), "false");
    clock.AdvanceMs(1);
    EXPECT_EQ(RunLua("return Online.IsMatchingWaitingMax()"), "true");
    // A new wait starts over.
    RunLua("Online.StartMatchingWait()");
    EXPECT_EQ(RunLua("return Online.IsMatchingWaitingMax()"), "false");
}

struct LanguageCase {
    std::uint32_t m_Language;
    // The expected answer as RunLua's text, not as a C++ bool.
    const char* m_Long;
};

TEST_F(OnlineLibraryAccountTest, LongTextsAreForEveryLanguageButTheEastAsianOnes)
{
    const LanguageCase cases[] = {
        {0, "false"}, // Japanese
        {1, "true"},  // English
        {2, "false"}, // simplified Chinese
        {3, "false"}, // traditional Chinese
        {4, "true"},  // French
        {5, "true"},  // Italian
        {6, "true"},  // German
        {7, "true"},  // Spanish
        {8, "false"}, // Korean
    };
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // The settings object is shared by the process, so the language is remembered here and put
    // back after the loop. The checks inside are EXPECTs, which do not leave the function early.
    const std::uint32_t before = settings.GetLanguage();
    for (const LanguageCase& c : cases) {
        settings.SetLanguage(c.m_Language);
        EXPECT_EQ(RunLua("return Online.CheckLanguage_Long()"), c.m_Long) << c.m_Language;
    }
    settings.SetLanguage(before);
}

TEST_F(OnlineLibraryAccountTest, TheErrorMessageIsTextOrEmpty)
{
    // The first row reads the message before anything was set. Numbers are taken as their text,
    // and the zero byte in the third set text counts towards its length of 3. A table, a missing
    // argument or false leaves the message empty instead of raising an error.
    Expect({
        {"return Online.ErrMessageView()", ""},
        {"Online.SetErrMessageView('line lost') return Online.ErrMessageView()", "line lost"},
        {"Online.SetErrMessageView(12) return Online.ErrMessageView()", "12"},
        {"Online.SetErrMessageView('a\\0b') return #Online.ErrMessageView()", "3"},
        {"Online.SetErrMessageView({}) return Online.ErrMessageView()", ""},
        {"Online.SetErrMessageView('again') Online.SetErrMessageView() return Online.ErrMessageView()", ""},
        {"Online.SetErrMessageView('x') Online.SetErrMessageView(false) return Online.ErrMessageView()", ""},
    });
}

struct FlagCase {
    // Lua source pasted between the parentheses of the call; the empty string therefore means a
    // call without an argument.
    const char* m_Value;
    const char* m_Stored;
};

TEST_F(OnlineLibraryAccountTest, TheTwoDialogFlagsStoreTheValuesTruthSeparately)
{
    // Lua's truth applies, not C's: 0, the empty string and an empty table are true, while false,
    // nil and a missing argument are false.
    const FlagCase cases[] = {
        {"true", "true"}, {"0", "true"}, {"''", "true"}, {"{}", "true"},
        {"false", "false"}, {"nil", "false"}, {"", "false"},
    };
    EXPECT_EQ(RunLua("return Online.Get_InvetedErrorDialogShowFlg()"), "false");
    EXPECT_EQ(RunLua("return Online.Get_IsErrMessageDisplayedFlg()"), "false");
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.m_Value);
        // The other flag is set to true beforehand, so a false value that was written to both
        // flags would show in the second check. The lower half of the loop repeats this with the
        // flags swapped.
        RunLua("Online.Set_IsErrMessageDisplayedFlg(true)");
        RunLua(std::string("Online.Set_InvetedErrorDialogShowFlg(") + c.m_Value + ")");
        EXPECT_EQ(RunLua("return Online.Get_InvetedErrorDialogShowFlg()"), c.m_Stored);
        EXPECT_EQ(RunLua("return Online.Get_IsErrMessageDisplayedFlg()"), "true");
        RunLua("Online.Set_InvetedErrorDialogShowFlg(true)");
        RunLua(std::string("Online.Set_IsErrMessageDisplayedFlg(") + c.m_Value + ")");
        EXPECT_EQ(RunLua("return Online.Get_IsErrMessageDisplayedFlg()"), c.m_Stored);
        EXPECT_EQ(RunLua("return Online.Get_InvetedErrorDialogShowFlg()"), "true");
    }
}

// Debug prints nothing and hands the caller its last argument back; without
// arguments, the function itself.
TEST_F(OnlineLibraryAccountTest, DebugAnswersItsLastArgument)
{
    // The line count is compared after the calls to show that Debug logs nothing, whatever its
    // first argument is.
    const std::size_t linesBefore = m_Log.GetLines().size();
    Expect({
        {"return Online.Debug(2, 'label', 5, 6)", "6"},
        {"return Online.Debug(1, 'label')", "label"},
        {"return Online.Debug(9)", "9"},
        {"return Online.Debug(2147483647, 'label', 1)", "1"},
        {"return Online.Debug()", "function"},
        {"return Online.Debug() == Online.Debug", "true"},
        {"return select('#', Online.Debug(1, 2, 3))", "1"},
    });
    EXPECT_EQ(m_Log.GetLines().size(), linesBefore);
}

TEST_F(OnlineLibraryAccountTest, TheAccountAnswersComeFromTheDevice)
{
    Expect({
        {"return Online.GetMyPlayerName()", "Rin"},
        {"return Online.IsGuestUser()", "false"},
    });
    // A changed name on the device shows at the next call, so the answer is read anew and not kept
    // from the first one.
    m_Device.m_PlayerName = "unknown";
    EXPECT_EQ(RunLua("return Online.GetMyPlayerName()"), "unknown");
}

TEST_F(OnlineLibraryAccountTest, TheScriptsReadyAndClearTheProgramsInvitation)
{
    SteamFriendInvite& invite = SteamFriendInvite::GetInstance();
    // The invitation object is a shared instance, so both of its values are set explicitly instead
    // of relying on what an earlier test left.
    invite.SetInvitesReady(false);
    invite.SetInvitedLobbyId(77);
    RunLua("Online.SetInvitesReady()");
    EXPECT_TRUE(invite.AreInvitesReady());
    // Making invites ready keeps the waiting lobby id, and clearing the invitation sets the id to
    // 0 but leaves the ready state. The two functions must stay independent.
    EXPECT_EQ(invite.GetInvitedLobbyId(), 77u);
    RunLua("Online.ClearInvitation()");
    EXPECT_EQ(invite.GetInvitedLobbyId(), 0u);
    EXPECT_TRUE(invite.AreInvitesReady());
}

} // namespace
} // namespace application
