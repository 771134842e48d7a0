#include "app/battle/fighter/CommandBuildConditions.h"

#include "app/battle/common/NamedEvent.h"
#include "app/command/CommandTableFactory.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"

namespace application {

CommandTable::BuildConditions ReadCommandBuildConditions(const OwnerSetting& settings, const OnlineMatching& matching,
                                                         const CoinIndicator& coins, const NamedEvent& events)
{
    CommandTable::BuildConditions conditions;
    // An online battle's fighters are prepared for each round before the
    // room marks its game started: the online scene mode counts as the
    // game, or the players would build other tables than the replay and
    // the watchers of the same match, and a command would come a frame
    // earlier or later for them than for the record's playback.
    const bool onlineGame = (IsInOnlineRoom(matching) && matching.IsInGame()) || coins.IsSceneMode("online");
    conditions.m_FlgInputDelay =
        settings.IsInputDelay() || onlineGame || coins.IsSceneMode("replay") || matching.IsWatchGameStart();
    conditions.m_PassiveEventId = events.GetEventId(u"受け身");
    return conditions;
}

CommandTable::BuildConditions ReadCommandBuildConditions()
{
    return ReadCommandBuildConditions(OwnerSetting::GetInstance(), GetOnlineMatching(), CoinIndicator::GetInstance(),
                                      NamedEvent::GetInstance());
}

halde::HdRefCountablePtr<CommandTable> BuildCommandTable(int characterId)
{
    return CommandTable::Build(CommandTableFactory::GetInstance(), characterId, ReadCommandBuildConditions());
}

} // namespace application
