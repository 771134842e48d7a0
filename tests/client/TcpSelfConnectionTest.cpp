#include "middleware/client/TcpSelfConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <array>

namespace middleware::client {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const tcp::endpoint kAnyLoopbackPort(asio::ip::address_v4::loopback(), 0);

// Bound to a port and connected to that same port, the socket meets
// itself: the case the lobby link meets when its chosen source port is the
// service's own while nobody listens there.
TEST(TcpSelfConnectionTest, AConnectionToItselfIsResetAndItsPortIsFreeForAServiceAtOnce)
{
    asio::io_context io;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    socket.bind(kAnyLoopbackPort);
    const tcp::endpoint own = socket.local_endpoint();
    boost::system::error_code error;
    socket.connect(own, error);
    ASSERT_FALSE(error) << error.message();
    // It echoes what it sends: there is nobody else.
    asio::write(socket, asio::buffer("hi", 2));
    std::array<char, 2> echoed{};
    asio::read(socket, asio::buffer(echoed));
    EXPECT_EQ(std::string(echoed.data(), 2), "hi");

    EXPECT_TRUE(ResetIfConnectedToItself(socket));
    EXPECT_FALSE(socket.is_open());
    // A service binds as the lobby service does, with address reuse; a
    // plain close would have kept the port from it for a minute.
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(own, error);
    EXPECT_FALSE(error) << error.message();
}

TEST(TcpSelfConnectionTest, AConnectionToAListenerIsKept)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, kAnyLoopbackPort);
    tcp::socket socket(io);
    socket.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();

    EXPECT_FALSE(ResetIfConnectedToItself(socket));
    ASSERT_TRUE(socket.is_open());
    asio::write(socket, asio::buffer("hi", 2));
    std::array<char, 2> received{};
    asio::read(accepted, asio::buffer(received));
    EXPECT_EQ(std::string(received.data(), 2), "hi");
}

TEST(TcpSelfConnectionTest, ASocketNotConnectedIsLeftAlone)
{
    asio::io_context io;
    tcp::socket socket(io);
    socket.open(tcp::v4());
    EXPECT_FALSE(ResetIfConnectedToItself(socket));
    EXPECT_TRUE(socket.is_open());
}

} // namespace
} // namespace middleware::client
