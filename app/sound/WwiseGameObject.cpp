/*
 * Forwards an emitter's calls to the sound engine under the identifier its derived class supplies
 * through GetID.
 */
#include "app/sound/WwiseGameObject.h"

#include "middleware/sound/SoundEngine.h"

namespace application {

namespace SoundEngine = middleware::sound::SoundEngine;

bool WwiseGameObject::PostEvent(const std::string& eventName) const
{
    // The engine answers a refused post with the invalid playing identifier, which becomes false
    // here.
    return SoundEngine::PostEvent(eventName, GetID()) != middleware::sound::kInvalidPlayingId;
}

middleware::sound::Result WwiseGameObject::SetSwitch(const std::string& group, const std::string& state) const
{
    return SoundEngine::SetSwitch(group, state, GetID());
}

middleware::sound::Result WwiseGameObject::SetPosition(const middleware::sound::Transform& transform) const
{
    return SoundEngine::SetPosition(GetID(), transform);
}

} // namespace application
