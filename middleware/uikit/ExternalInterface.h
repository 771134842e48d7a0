#pragma once

#include "middleware/uikit/State.h"
#include "middleware/uikit/Value.h"

namespace middleware::uikit {

class MovieView;

// Receives ExternalInterface.call of a movie's scripts (a movie view's state
// of kind 9). Runs on the game thread inside the view's Advance or Invoke;
// it answers through MovieView::SetExternalInterfaceRetVal. It must not
// throw; the kit turns an exception into a script error of the caller.
class ExternalInterface : public State {
public:
    static constexpr int kStateKind = kStateExternalInterface;

    ExternalInterface() noexcept : State(kStateKind) {}

    virtual void Callback(MovieView& view, const char* methodName, const Value* args, unsigned argCount) = 0;
};

} // namespace middleware::uikit
