#pragma once

#include <cstdint>

namespace application {

// One match context of the session layer, kept by its stack. The session
// layer gives it its fields.
struct OskMatchContext {
};

// The stack's one timer of the session layer's ping rounds.
struct OskMatchPingTimer {
};

} // namespace application
