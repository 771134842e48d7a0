#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace middleware::client {

// A TCP connect to a local port that nobody listens on can be made to the
// socket itself: when the port lies in the system's ephemeral range and
// comes up as the socket's own source port, the two SYNs meet and the
// socket connects to itself, echoing everything it sends. The lobby link
// connects to the default service port (47650, inside Linux's range) while
// nobody listens there yet, so it meets this now and then.
//
// Answers whether the connected socket is such a connection; if it is, it
// is closed with a reset. A plain close would leave the port in TIME_WAIT,
// held without address reuse, so that a service could not listen on it for
// a minute; the reset frees it at once.
bool ResetIfConnectedToItself(boost::asio::ip::tcp::socket& socket);

} // namespace middleware::client
