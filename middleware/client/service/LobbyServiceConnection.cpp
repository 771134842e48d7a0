/*
 * Runs one client's socket with two chains of asynchronous calls: reads, which split the incoming
 * bytes into frames for the service and then start the next read, and writes, which drain a queue
 * one frame at a time. Pending handlers hold a shared_ptr to the connection, so it outlives its
 * socket calls, and a shared_ptr must own it before Start. Whichever way the connection ends,
 * Shutdown closes the socket and tells the service exactly once.
 */
#include "middleware/client/service/LobbyServiceConnection.h"

#include "middleware/client/lobby/LobbyWireRecords.h"
#include "middleware/client/service/LobbyService.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace middleware::client::service::service_detail {

namespace {

// A peer that is already gone or is not on IPv4 gives a default PeerEndpoint instead of an
// exception.
PeerEndpoint DescribeRemote(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
    if (error || !remote.address().is_v4()) return {};
    return {remote.address().to_v4().to_uint(), remote.port()};
}

} // namespace

std::string FormatAddress(std::uint32_t address)
{
    const std::string text = PeerEndpoint{address, 0}.ToString();
    return text.substr(0, text.rfind(':'));
}

// m_Socket is declared before m_Remote and so is initialised first; m_Remote must read the member,
// since the parameter has been moved from.
ServiceConnection::ServiceConnection(LobbyService& service, boost::asio::ip::tcp::socket socket, std::uint64_t serial)
    : m_Service(service), m_Socket(std::move(socket)), m_Remote(DescribeRemote(m_Socket))
{
    m_Description = "connection " + std::to_string(serial) + " from " + m_Remote.ToString();
    m_AcceptedMs = m_LastHeardMs = service.NowMs();
    m_LastPingMs = m_LastHeardMs;
}

void ServiceConnection::Start()
{
    boost::system::error_code ignored;
    m_Socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    SendMessage(lobby::HelloMessage{}, 0);
    Read();
}

void ServiceConnection::Read()
{
    m_Socket.async_read_some(boost::asio::buffer(m_ReadBuffer),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                                 // Closing the socket ends a pending read with an error; without
                                 // this test that would be handled as a new loss.
                                 if (self->m_FlgClosed) return;
                                 if (error) {
                                     self->Close(error == boost::asio::error::eof ? "closed by the client"
                                                                                  : "lost: " + error.message());
                                     return;
                                 }
                                 self->m_LastHeardMs = self->m_Service.NowMs();
                                 self->m_Splitter.Append(std::span(self->m_ReadBuffer.data(), size));
                                 lobby::LobbyFrame frame;
                                 // One read may bring several frames, and HandleFrame may close
                                 // the connection, so the flag is tested again before each; after
                                 // a close the remaining frames are dropped.
                                 while (!self->m_FlgClosed && self->m_Splitter.Next(frame)) {
                                     self->m_Service.HandleFrame(*self, frame);
                                 }
                                 if (self->m_FlgClosed) return;
                                 // Tested after the loop, so the good frames ahead of a bad one
                                 // have already been handled.
                                 if (!self->m_Splitter.IsGood()) {
                                     self->Close("bad frame: " + self->m_Splitter.GetFault());
                                     return;
                                 }
                                 // The next read starts only here, so m_ReadBuffer is not
                                 // overwritten while its bytes are in use.
                                 self->Read();
                             });
}

void ServiceConnection::Send(std::vector<std::uint8_t> frame)
{
    if (m_FlgClosed || m_FlgOverflowed || frame.empty()) return;
    // The limit itself is allowed: with 8,388,000 bytes queued, a frame of 608 reaches 8,388,608
    // and is taken, while one of 609 overflows. From then on Send drops what it is given.
    if (m_QueuedBytes + frame.size() > kMaxQueuedBytes) {
        // Sends come from inside the directory's work (its events), so the
        // close that signs the user out runs after it, on the loop.
        m_FlgOverflowed = true;
        boost::asio::post(m_Socket.get_executor(), [self = shared_from_this()] {
            self->Close("the client reads nothing: " + std::to_string(self->m_QueuedBytes) + " bytes wait to be written");
        });
        return;
    }
    m_QueuedBytes += frame.size();
    m_Writes.push_back(std::move(frame));
    // One async_write at a time, since overlapping ones could mix the bytes of two frames; a
    // running write picks up the new frame when it finishes.
    if (!m_FlgWriting) Write();
}

void ServiceConnection::Write()
{
    if (m_Writes.empty()) {
        m_FlgWriting = false;
        if (m_FlgCloseAfterWrites) Shutdown();
        return;
    }
    m_FlgWriting = true;
    // The buffer only points at the front frame, so that frame stays queued, and counted in
    // m_QueuedBytes, until the handler runs. Appending to a deque does not move it.
    boost::asio::async_write(m_Socket, boost::asio::buffer(m_Writes.front()),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 if (self->m_FlgClosed) return;
                                 if (error) {
                                     self->Close("lost while writing: " + error.message());
                                     return;
                                 }
                                 self->m_QueuedBytes -= self->m_Writes.front().size();
                                 self->m_Writes.pop_front();
                                 self->Write();
                             });
}

// With a write under way, the closing is left to Write once it finds the queue empty; frames
// queued before then still go out. Unlike Close, this logs nothing.
void ServiceConnection::CloseAfterWrites()
{
    m_FlgCloseAfterWrites = true;
    if (!m_FlgWriting) Shutdown();
}

void ServiceConnection::Close(const std::string& why)
{
    if (m_FlgClosed) return;
    m_Service.Log("lobby: " + m_Description + " closed: " + why);
    Shutdown();
}

void ServiceConnection::Shutdown()
{
    if (m_FlgClosed) return;
    // Set before the service is told, so that a Close or Send reached from HandleClosed returns at
    // once.
    m_FlgClosed = true;
    boost::system::error_code ignored;
    m_Socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_Socket.close(ignored);
    m_Writes.clear();
    m_QueuedBytes = 0;
    m_Service.HandleClosed(*this);
}

void ServiceConnection::LogRefusalOnce(const std::string& fault)
{
    if (m_LoggedFaults.insert(fault).second) m_Service.Log("lobby: " + m_Description + " refused: " + fault);
}

// Shares its set with LogRefusalOnce, so a text logged by either is not logged again by the other.
void ServiceConnection::LogOnce(const std::string& line)
{
    if (m_LoggedFaults.insert(line).second) m_Service.Log("lobby: " + m_Description + " " + line);
}

void ServiceConnection::Refuse(std::uint32_t requestId, lobby::LobbyRefusalCode code, const std::string& fault)
{
    LogRefusalOnce(fault);
    SendMessage(lobby::RefusalMessage{static_cast<std::uint16_t>(code), fault}, requestId);
}

void ServiceConnection::OnLobbyEvent(const lobby::LobbyEvent& event)
{
    if (m_FlgHoldEvents) {
        // Encoded on arrival, so the held bytes do not depend on the event object living on.
        m_HeldEvents.push_back(lobby::EncodeLobbyEvent(event));
        return;
    }
    Send(lobby::EncodeLobbyEvent(event));
}

void ServiceConnection::HoldEvents(bool hold)
{
    m_FlgHoldEvents = hold;
    if (hold) return;
    std::vector<std::vector<std::uint8_t>> held;
    held.swap(m_HeldEvents);
    for (std::vector<std::uint8_t>& frame : held) Send(std::move(frame));
}

} // namespace middleware::client::service::service_detail
