/*
 * Joins the players' rollback session and one optional socket behind the room session interface.
 * Session calls are forwarded as they are, while socket calls first test the holder, and without
 * one they do nothing or answer a neutral value. A socket's life runs from CreateSocket or
 * SetSocket, through connecting or accepting and sending, to CloseSocket and then TermSocket,
 * which drops the holder.
 */
#include "app/online/match/TitleGgpoRoomSession.h"

#include <mutex>
#include <utility>

#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskSocketHolder.h"

namespace application {

TitleGgpoRoomSession::TitleGgpoRoomSession(TitleGgpoMatch& session) : m_Session(session) {}

TitleGgpoRoomSession::~TitleGgpoRoomSession()
{
    // A socket still open is closed before its holder takes it out of the
    // stack's list.
    if (m_Socket == nullptr) return;
    // m_Socket is destroyed only after this body has run, so its context and socket still exist
    // here. A socket in one of these three states gets no second close.
    const std::int32_t state = m_Socket->GetSocket()->ReadState();
    if (state != OSK_FS_CLOSED && state != OSK_FS_CLOSE && state != OSK_FS_NULL) {
        oskSockClose(m_Socket->GetContext(), m_Socket->GetSocket());
    }
}

std::int32_t TitleGgpoRoomSession::GetMainState() const { return m_Session.GetMainState(); }

std::int32_t TitleGgpoRoomSession::GetSubState() const { return m_Session.GetSubState(); }

bool TitleGgpoRoomSession::IsStarted() const { return m_Session.IsStarted(); }

bool TitleGgpoRoomSession::IsStopRequested() const { return m_Session.IsLocalStopRequested(); }

void TitleGgpoRoomSession::Connect(bool accepting)
{
    // The session borrows the socket by reference; ownership stays with m_Socket.
    if (m_Socket != nullptr) m_Session.Connect(*m_Socket, accepting);
}

bool TitleGgpoRoomSession::Start() { return m_Session.Start(); }

void TitleGgpoRoomSession::OskClose() { m_Session.OskClose(); }

void TitleGgpoRoomSession::NotePeerLeft() { m_Session.NotePeerLeft(); }

void TitleGgpoRoomSession::Term() { m_Session.Term(); }

void TitleGgpoRoomSession::Stop() { m_Session.StopForRoom(); }

std::int32_t TitleGgpoRoomSession::GetSocketState() const
{
    // Without a holder the answer is one of the states the destructor treats as needing no close.
    return m_Socket != nullptr ? m_Socket->GetSocket()->ReadState() : OSK_FS_NULL;
}

std::uint32_t TitleGgpoRoomSession::GetSocketSendQueueUsed() const
{
    return m_Socket != nullptr ? m_Socket->GetSocket()->ReadSendQueueUsed() : 0;
}

void TitleGgpoRoomSession::CloseSocket()
{
    // The holder stays after the close, so the state can still be read until TermSocket.
    if (m_Socket != nullptr) oskSockClose(m_Socket->GetContext(), m_Socket->GetSocket());
}

void TitleGgpoRoomSession::TermSocket()
{
    if (m_Socket == nullptr) return;
    // The term call needs the context and socket the holder supplies, so it comes before the
    // reset. Afterwards CreateSocket can make a new one.
    oskSockTerm(m_Socket->GetContext(), m_Socket->GetSocket());
    m_Socket.reset();
}

void TitleGgpoRoomSession::CreateSocket()
{
    // An existing holder is kept whatever state its socket is in; a fresh socket needs TermSocket
    // first.
    if (m_Socket == nullptr) m_Socket = OskSocketHolder::CreateOnDevice(m_Session.GetStack());
}

bool TitleGgpoRoomSession::ConnectSocket(std::uint64_t peer, std::int32_t timeoutMs)
{
    if (m_Socket == nullptr) return false;
    // The connect call takes no peer argument, so the identity has to be on the socket before it.
    m_Socket->GetSocket()->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(peer));
    return oskSockConnect(m_Socket->GetContext(), m_Socket->GetSocket(), timeoutMs);
}

bool TitleGgpoRoomSession::AcceptSocket(std::uint64_t peer)
{
    if (m_Socket == nullptr) return false;
    m_Socket->GetSocket()->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(peer));
    return oskSockAccept(m_Socket->GetContext(), m_Socket->GetSocket());
}

void TitleGgpoRoomSession::SetSocketTimeoutMs(std::int32_t timeoutMs)
{
    if (m_Socket != nullptr) m_Socket->GetSocket()->WriteConnectTimeoutMs(timeoutMs);
}

void TitleGgpoRoomSession::SetSessionValue(std::uint32_t value) { m_Session.SetSessionValue(value); }

std::uint64_t TitleGgpoRoomSession::GetSocketPeer() const
{
    if (m_Socket == nullptr) return 0;
    OskSocket& socket = *m_Socket->GetSocket();
    // The identity field is read directly here, so the socket's own lock is held for the read.
    std::lock_guard lock(socket.m_Lock);
    return socket.m_PeerIdentity.m_SteamId;
}

std::int32_t TitleGgpoRoomSession::SendOnSocket(std::uint64_t target, std::span<const std::uint8_t> message)
{
    if (m_Socket == nullptr) return -1;
    // The send takes no target either, so it is written to the socket before each message.
    m_Socket->GetSocket()->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(target));
    return oskSockSend(m_Socket->GetContext(), m_Socket->GetSocket(), message.data(),
                       static_cast<std::int32_t>(message.size()));
}

void TitleGgpoRoomSession::SetSocket(std::unique_ptr<OskSocketHolder> socket) { m_Socket = std::move(socket); }

} // namespace application
