#pragma once

#include "middleware/client/ClientIdentity.h"

#include <cstdint>

namespace middleware::client {

// A peer opened a session with this client and waits to be accepted.
struct SessionRequest {
    NetworkingIdentity m_Identity;
};

// Why a session ended.
enum class SessionEndReason : std::int32_t {
    ClosedByPeer = 1,     // the peer closed it or refused it
    TimedOut = 2,         // the peer stopped answering
    LimitExceeded = 3,    // the peer's unread messages passed the session's bounds
    LinkCut = 4,          // the link between the two went away
};

// A session ended without this client closing it.
struct SessionFailed {
    NetworkingIdentity m_Identity;
    SessionEndReason m_Reason = SessionEndReason::ClosedByPeer;
};

} // namespace middleware::client
