#pragma once

#include <cstdint>

namespace application {

class OskContext;

// The network thread's step: interfaces, then sockets (each connected one
// receives, then sends), then the client's pump; returns the layer state.
std::int32_t oskPoll(OskContext& context);
std::int32_t oskPoll();

} // namespace application
