#pragma once

#include <stdexcept>

namespace application {

// A Lua error raised outside any protected call. The state's panic function
// reports it and throws this instead of letting Lua end the process, so the
// code that made the unprotected call can stop the program through its
// normal shutdown (saves flushed, subsystems closed). Native functions let it
// pass through unchanged. After it the state may only be closed.
class LuaUnprotectedError final : public std::runtime_error {
public:
    LuaUnprotectedError() : std::runtime_error("lua error outside any protected call") {}
};

} // namespace application
