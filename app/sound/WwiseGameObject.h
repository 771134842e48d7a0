#pragma once

#include <cstdint>
#include <string>

#include "middleware/sound/SoundTypes.h"

namespace application {

// A sound emitter: a game object of the sound engine with its identifier,
// owned by whoever created it (WwiseIntegrator::CreateGameObject) and
// destroyed through this interface.
class WwiseGameObject {
public:
    virtual ~WwiseGameObject() = default;

    // The engine's object identifier; 0 when it was created while the sound
    // integration was not running (the engine then ignores it).
    virtual std::uint64_t GetID() const = 0;

    // Posts the sound event on this object; true when the engine started it
    // (it knows the event and the object).
    bool PostEvent(const std::string& eventName) const;

    // Sets a switch group to a state for this object; the engine's result
    // code.
    middleware::sound::Result SetSwitch(const std::string& group, const std::string& state) const;

    // Sets the object's orientation and position; the engine's result code.
    middleware::sound::Result SetPosition(const middleware::sound::Transform& transform) const;

protected:
    WwiseGameObject() = default;
    WwiseGameObject(const WwiseGameObject&) = delete;
    WwiseGameObject& operator=(const WwiseGameObject&) = delete;
};

} // namespace application
