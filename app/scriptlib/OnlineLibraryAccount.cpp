// The `Online` functions of the account, invitations and the online
// screens' messages: the player's name, the language check, the invitation
// flags, the error dialog and message state and the matching wait.

#include <algorithm>
#include <string>
#include <string_view>

#include "app/online/services/SteamFriendInvite.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/online/transport/OnlineLuaLibraryState.h"
#include "app/save/OwnerSetting.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

// Languages whose texts are short: Japanese, simplified and traditional
// Chinese and Korean.
constexpr std::uint32_t kShortLanguages[] = {0, 2, 3, 8};

} // namespace

int GetMyPlayerName(LuaStack& stack)
{
    std::string name;
    Device().GetLocalPlayerName(name);
    return PushText(stack, name);
}

int IsGuestUser(LuaStack& stack) { return PushBoolean(stack, Device().IsGuestUser()); }

int CheckLanguage_Long(LuaStack& stack)
{
    const std::uint32_t language = OwnerSetting::GetInstance().GetLanguage();
    return PushBoolean(stack, std::find(std::begin(kShortLanguages), std::end(kShortLanguages), language) ==
                                  std::end(kShortLanguages));
}

int SetInvitesReady(LuaStack&)
{
    SteamFriendInvite::GetInstance().SetInvitesReady(true);
    return 0;
}

int ClearInvitation(LuaStack&)
{
    SteamFriendInvite::GetInstance().ClearInvitation();
    return 0;
}

int Set_InvetedErrorDialogShowFlg(LuaStack& stack)
{
    LibraryState().SetInvertedErrorDialog(LuaArguments::Flag(stack, 1));
    return 0;
}

int Get_InvetedErrorDialogShowFlg(LuaStack& stack)
{
    return PushBoolean(stack, LibraryState().IsInvertedErrorDialog());
}

int Set_IsErrMessageDisplayedFlg(LuaStack& stack)
{
    LibraryState().SetErrMessageDisplayed(LuaArguments::Flag(stack, 1));
    return 0;
}

int Get_IsErrMessageDisplayedFlg(LuaStack& stack)
{
    return PushBoolean(stack, LibraryState().IsErrMessageDisplayed());
}

// A value that is no text stores the empty text.
int SetErrMessageView(LuaStack& stack)
{
    LibraryState().SetErrMessage(LuaArguments::LenientText(stack, 1));
    return 0;
}

int ErrMessageView(LuaStack& stack) { return PushText(stack, LibraryState().GetErrMessage()); }

int StartMatchingWait(LuaStack&)
{
    LibraryState().StartMatchingWait(GetElapsedSeconds());
    return 0;
}

int IsMatchingWaitingMax(LuaStack& stack)
{
    return PushBoolean(stack, LibraryState().IsMatchingWaitingMax(GetElapsedSeconds()));
}

// A debug print that this build leaves silent: the count and the label are
// read as every number and text argument is (a number label becomes its
// text in place), the values after them are dropped unread, and the caller
// receives its last argument back.
int Debug(LuaStack& stack)
{
    static_cast<void>(LuaArguments::LenientInteger(stack, 1));
    static_cast<void>(LuaArguments::LenientText(stack, 2));
    return ReturnTop(stack);
}

} // namespace application::online_library_detail
