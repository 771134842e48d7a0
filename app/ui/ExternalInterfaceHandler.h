#pragma once

#include <string>

#include "app/script/LuaState.h"
#include "app/ui/GFxValue.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/ExternalInterface.h"

namespace application {

// A movie's ExternalInterface (its view's state of kind 9): a call of the
// movie's scripts names a Lua function of the movie node's own state by a
// dotted path ("UI.Menu.Open": the function Open in the table Menu of the
// global table UI) and passes nulls, booleans, numbers and strings. The
// handler owns that state; it lives as long as the movie instance.
//
// The call runs under CallLuaProtected: a Lua error (in the function, a
// value that cannot be called, or a value that cannot cross) is reported
// with its traceback and recorded as fatal, so the script host stops the
// program in order; the movie gets no return value. Game thread only.
class ExternalInterfaceHandler final : public middleware::uikit::ExternalInterface {
public:
    explicit ExternalInterfaceHandler(halde::HdRefCountablePtr<LuaState> state) noexcept
        : m_LuaState(std::move(state))
    {
    }

    void Callback(middleware::uikit::MovieView& view, const char* methodName, const GFxValue* args,
                  unsigned argCount) override;

    // Calls the function at the dotted path with the arguments and answers
    // its one result: nil as null, booleans, numbers and strings as they
    // are. Undefined when an inner segment of the path is not a table (the
    // call is skipped) or the call failed. A string result stays valid until
    // the next call. The state's stack is left as it was found.
    GFxValue CallLuaFunction(const char* methodName, const GFxValue* args, unsigned argCount);

    LuaState& GetLuaState() const noexcept { return *m_LuaState; }

private:
    halde::HdRefCountablePtr<LuaState> m_LuaState;
    std::string m_ResultText;
};

} // namespace application
