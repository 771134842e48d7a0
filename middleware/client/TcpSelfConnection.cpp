#include "middleware/client/TcpSelfConnection.h"

namespace middleware::client {

bool ResetIfConnectedToItself(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code localError;
    boost::system::error_code remoteError;
    const boost::asio::ip::tcp::endpoint local = socket.local_endpoint(localError);
    const boost::asio::ip::tcp::endpoint remote = socket.remote_endpoint(remoteError);
    if (localError || remoteError || local != remote) return false;
    boost::system::error_code ignored;
    // Linger on with no time: close resets instead of shutting down.
    socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    return true;
}

} // namespace middleware::client
