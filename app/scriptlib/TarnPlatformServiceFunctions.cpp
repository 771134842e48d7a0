/*
 * Gives scripts the platform's sign-in, suspend and sleep controls, the achievement service, the
 * replay upload and the client number of the main match object. The wrappers translate between Lua
 * values and calls on singleton services, which hold all the state. Lengthy work is split into a
 * function that starts it and others that a script polls: LoginUIStart with LoginUIIsBusy, an
 * achievement request with IsReadyTrophy and then GetTrophyStatus, BeginReplayUpload with
 * CheckReplayUpload and at last FinalizeReplayUpload.
 */
#include <cstring>

#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/PlatformNotify.h"
#include "app/online/services/SteamReplayUploader.h"
#include "app/online/match/Trophy.h"
#include "app/save/CoinIndicator.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/TarnFamilies.h"

namespace application {

namespace {

PlatformNotify& Notifier() { return PlatformNotify::GetInstance(); }
// Looked up afresh for each question, so a change of primary user shows at the next call. The id
// is negative while no user has started, and it is handed to the notifier unchecked in that case
// too.
int PrimaryUser() { return CoinIndicator::GetInstance().GetPrimaryUserId(); }

// --- Platform user and system -----------------------------------------------

int IsSystemUIShown(LuaStack& stack) { return PushBoolean(stack, Notifier().IsSystemOverlayShown()); }
int PrimaryUserIsLogin(LuaStack& stack) { return PushBoolean(stack, Notifier().IsSignedIn(PrimaryUser())); }
int PrimaryGuestUserIsLogin(LuaStack& stack) { return PushBoolean(stack, Notifier().IsGuestSignedIn(PrimaryUser())); }

int PrimaryUserIsLoginStateChanged(LuaStack& stack)
{
    return PushBoolean(stack, Notifier().IsSignInChanged(PrimaryUser()));
}

int LoginUIStart(LuaStack& stack)
{
    Notifier().OpenSignInDialog(LuaArguments::OptInteger(stack, 1, -1));
    return 0;
}

int LoginUIIsBusy(LuaStack& stack) { return PushBoolean(stack, Notifier().IsSignInDialogOpen()); }

int SetSuspendMode(LuaStack& stack)
{
    // A missing or nil argument is replaced by an empty string before the comparison. Only the
    // exact text "active" switches the mode on; "pause", other spellings and no argument all
    // switch it off.
    const char* mode = lua_isnoneornil(stack.GetState(), 1) ? "" : LuaArguments::String(stack, 1);
    Notifier().SetSuspendMode(std::strcmp(mode, "active") == 0);
    return 0;
}

int GetSuspendMode(LuaStack& stack)
{
    // The words match those SetSuspendMode understands, so "active" and "pause" can be handed back
    // to it later. A state other than 0 or 1 gives an empty string, which SetSuspendMode would
    // treat like "pause".
    const char* mode = "";
    switch (Notifier().GetSuspendState()) {
    case 0: mode = "pause"; break;
    case 1: mode = "active"; break;
    default: break;
    }
    lua_pushstring(stack.GetState(), mode);
    return 1;
}

// on: the system may sleep. The argument comes back (nil without one).
int SetAutoSleepMode(LuaStack& stack)
{
    // Fixing the count at one leaves the argument on top of the stack, and that is how it becomes
    // the result below without being pushed. With a second argument still there, Lua would return
    // that one instead.
    LuaArguments::SetCount(stack, 1);
    // The sense is reversed: the script says whether sleep is allowed, the notifier is told
    // whether it is prevented.
    Notifier().SetNoSleep(!LuaArguments::Flag(stack, 1));
    return 1;
}

// Only state 1 counts as sleep being prevented; every other state answers true, in the same sense
// as the argument of SetAutoSleepMode.
int GetAutoSleepMode(LuaStack& stack) { return PushBoolean(stack, Notifier().GetSleepState() != 1); }

// There is no controller dialog to report on: the script gets nil.
int ControllerUIStart(LuaStack& stack)
{
    Notifier().OpenControllerDialog();
    lua_pushnil(stack.GetState());
    return 1;
}

int ControllerUIIsBusy(LuaStack& stack) { return PushBoolean(stack, Notifier().IsControllerDialogOpen()); }

// --- Achievements -------------------------------------------------------------

// Where the value of an evaluation request comes from.
enum class TrophyValue { kNone, kArgument, kZero };

// Hands the achievement service one evaluation request of that kind; a busy
// service refuses it and remembers the refusal as its last error.
template <int Kind, TrophyValue From>
int UnlockTrophies(LuaStack& stack)
{
    // The value depends on the template argument: -1 for kNone, 0 for kZero, and the script's
    // first argument, or 0 without one, for kArgument. So UnlockTrophysForTimeAttack sends kind 8
    // with -1, and UnlockTrophysForBattleResult(5) sends kind 3 with 5. The branch is chosen at
    // compile time, and only the kArgument instances touch the Lua stack.
    int value = -1;
    if constexpr (From == TrophyValue::kArgument) {
        LuaArguments::SetCount(stack, 1);
        value = LuaArguments::OptInteger(stack, 1, 0);
    } else if constexpr (From == TrophyValue::kZero) {
        value = 0;
    }
    // The script gets no result, so a refusal goes unnoticed unless it asks. Waiting for
    // IsReadyTrophy before the call avoids the refusal, and GetTrophyStatus shows an error
    // afterwards.
    Trophy::GetInstance().Unlock(Kind, value);
    return 0;
}

int ChkTrophyFreeSize(LuaStack& stack) { return PushBoolean(stack, Trophy::GetInstance().HasFreeSpace()); }
int IsReadyTrophy(LuaStack& stack) { return PushBoolean(stack, !Trophy::GetInstance().IsBusy()); }

// 1 when the last request has ended with an error.
int GetTrophyStatus(LuaStack& stack)
{
    const Trophy& trophy = Trophy::GetInstance();
    // While a request runs the answer is 0, whatever the last error was. A 0 therefore means
    // success only once IsReadyTrophy gives true.
    return PushNumber(stack, !trophy.IsBusy() && trophy.GetLastError() != 0 ? 1 : 0);
}

int SetTrophyUnlockedIdAll(LuaStack&)
{
    Trophy::GetInstance().SetUnlockedIdAll();
    return 0;
}

// --- Replay upload and match identity -------------------------------------------

int BeginReplayUpload(LuaStack&)
{
    SteamReplayUploader::GetInstance().ShareFile();
    return 0;
}

// The uploader's state number goes to the script as it is, so the scripts depend on the values of
// its state constants.
int CheckReplayUpload(LuaStack& stack) { return PushNumber(stack, SteamReplayUploader::GetInstance().GetState()); }

int FinalizeReplayUpload(LuaStack&)
{
    // The state is simply overwritten, so a script must read the outcome through CheckReplayUpload
    // before it calls this.
    SteamReplayUploader::GetInstance().SetState(SteamReplayUploader::kStateIdle);
    return 0;
}

int GetMyClientID(LuaStack& stack) { return PushNumber(stack, OskMatchImpl::GetMain().GetClientNumber()); }

} // namespace

void AppendTarnPlatformServiceFunctions(LuaLibraryEntries& entries)
{
    using enum TrophyValue;
    // The kind numbers are bound to the names here and do not follow the order of the rows: battle
    // result is 3, arcade battle result 2. InstallTrophy and GetDiskSpaceTrophy are requests like
    // the unlocks, so a busy service refuses them too, and IsReadyTrophy and GetTrophyStatus
    // report on them in the same way. Scripts call these names as spelled,
    // "UnlockTrophysForOnlineCrateRoom" included.
    entries.insert(entries.end(), {
                                      {"IsSystemUIShown", &IsSystemUIShown},
                                      {"PrimaryUserIsLogin", &PrimaryUserIsLogin},
                                      {"PrimaryGuestUserIsLogin", &PrimaryGuestUserIsLogin},
                                      {"PrimaryUserIsLoginStateChanged", &PrimaryUserIsLoginStateChanged},
                                      {"LoginUIStart", &LoginUIStart},
                                      {"LoginUIIsBusy", &LoginUIIsBusy},
                                      {"SetSuspendMode", &SetSuspendMode},
                                      {"GetSuspendMode", &GetSuspendMode},
                                      {"SetAutoSleepMode", &SetAutoSleepMode},
                                      {"GetAutoSleepMode", &GetAutoSleepMode},
                                      {"ControllerUIStart", &ControllerUIStart},
                                      {"ControllerUIIsBusy", &ControllerUIIsBusy},
                                      {"UnlockTrophysForMainMenu", &UnlockTrophies<1, kNone>},
                                      {"UnlockTrophysForBattleResult", &UnlockTrophies<3, kArgument>},
                                      {"UnlockTrophysForArcadeBattleResult", &UnlockTrophies<2, kArgument>},
                                      {"UnlockTrophysForArcadeClear", &UnlockTrophies<5, kArgument>},
                                      {"UnlockTrophysForOnlineBattleResult", &UnlockTrophies<4, kArgument>},
                                      {"UnlockTrophysForTutorialClear", &UnlockTrophies<6, kArgument>},
                                      {"UnlockTrophysForArcadeSpecialIntrude", &UnlockTrophies<7, kArgument>},
                                      {"UnlockTrophysForTimeAttack", &UnlockTrophies<8, kNone>},
                                      {"UnlockTrophysForSurvival", &UnlockTrophies<9, kArgument>},
                                      {"UnlockTrophysForTrial", &UnlockTrophies<10, kNone>},
                                      {"UnlockTrophysForStoryClear", &UnlockTrophies<11, kNone>},
                                      {"UnlockTrophysForStoryChapterOpen", &UnlockTrophies<12, kNone>},
                                      {"UnlockTrophysForOnlineCrateRoom", &UnlockTrophies<13, kNone>},
                                      {"UnlockTrophysForCreateCustomizeColor", &UnlockTrophies<14, kNone>},
                                      {"UnlockTrophysForCustomizeProfile", &UnlockTrophies<15, kNone>},
                                      {"InstallTrophy", &UnlockTrophies<18, kZero>},
                                      {"SetTrophyUnlockedIdAll", &SetTrophyUnlockedIdAll},
                                      {"GetDiskSpaceTrophy", &UnlockTrophies<19, kZero>},
                                      {"ChkTrophyFreeSize", &ChkTrophyFreeSize},
                                      {"IsReadyTrophy", &IsReadyTrophy},
                                      {"GetTrophyStatus", &GetTrophyStatus},
                                      {"BeginReplayUpload", &BeginReplayUpload},
                                      {"CheckReplayUpload", &CheckReplayUpload},
                                      {"FinalizeReplayUpload", &FinalizeReplayUpload},
                                      {"GetMyClientID", &GetMyClientID},
                                  });
}

} // namespace application
