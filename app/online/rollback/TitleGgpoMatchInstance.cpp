#include "app/online/rollback/SceneRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"

namespace application {

TitleGgpoMatch& TitleGgpoMatch::GetInstance()
{
    // The game is built first so that it outlives the session, whose
    // synchroniser hands its saved states back to it when it goes.
    static SceneRollbackGame game;
    static TitleGgpoMatch session(OskContext::GetInstance(), 0, game);
    return session;
}

bool TitleGgpoMatch::IsMainContextInMatch() const
{
    return MainContext().GetMainState() == OSK_MATCH_NSS_MATCH;
}

} // namespace application
