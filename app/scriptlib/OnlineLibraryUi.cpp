// The online screens' contents in the scripts' `Online` table: each frame a
// screen's script asks its builder to tell the movies what changed. The
// program keeps one builder of each kind for its whole run, so their
// caches are shared by every screen that calls the same function.

#include "app/onlinebase/OnlineMatching.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"
#include "app/scriptlib/OnlineLobbyMatchUiContents.h"
#include "app/scriptlib/OnlineLobbyUiContents.h"
#include "app/scriptlib/OnlineRoomUiContents.h"
#include "app/scriptlib/OnlineWatchLiveDelayUi.h"

namespace application::online_library_detail {

namespace {

OnlineRoomUiContents& RoomContents()
{
    static OnlineRoomUiContents contents;
    return contents;
}

OnlineLobbyUiContents& LobbyContents()
{
    static OnlineLobbyUiContents contents;
    return contents;
}

OnlineLobbyMatchUiContents& LobbyMatchContents()
{
    static OnlineLobbyMatchUiContents contents;
    return contents;
}

} // namespace

int MatchUpdateInRoomUIContents(LuaStack& stack)
{
    RoomContents().Update(Matching(), LuaArguments::Flag(stack, 1), LuaArguments::Flag(stack, 2));
    return 0;
}

int UpdateInLobbyUIContents(LuaStack& stack)
{
    return PushBoolean(stack, LobbyContents().Update(Matching(), LuaArguments::Flag(stack, 1), LibraryState()));
}

int UpdateInLobbyMatchUIContents(LuaStack& stack)
{
    LobbyMatchContents().Update(Matching(), LuaArguments::Flag(stack, 1), LuaArguments::LenientInteger(stack, 2),
                                LuaArguments::LenientInteger(stack, 3));
    return PushBoolean(stack, false);
}

int WatchGameUpdateLiveDelay(LuaStack&)
{
    OnlineWatchLiveDelayUi().Update(Matching(), OnlineWatchLiveDelayUi::ReadPlayback());
    return 0;
}

} // namespace application::online_library_detail
