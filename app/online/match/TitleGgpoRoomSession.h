/*
 * Declares the room session that owns the room's socket and borrows the rollback session. The two
 * have separate lives: the socket can be created, dropped and created again while the session
 * reference stays fixed, so HasSocket can change between calls.
 */
#pragma once

#include <memory>

#include "app/online/match/OnlineRoomSession.h"

namespace application {

// Only declared here, so the destructor is defined in the source file, where the holder's full
// type is known and the unique pointer can delete it.
class OskSocketHolder;
class TitleGgpoMatch;

// The program's room session: the players' rollback session and the room's
// socket holder (none until the lobby connection creates one).
class TitleGgpoRoomSession final : public OnlineRoomSession {
public:
    explicit TitleGgpoRoomSession(TitleGgpoMatch& session);
    ~TitleGgpoRoomSession() override;
    TitleGgpoRoomSession(const TitleGgpoRoomSession&) = delete;
    TitleGgpoRoomSession& operator=(const TitleGgpoRoomSession&) = delete;

    std::int32_t GetMainState() const override;
    std::int32_t GetSubState() const override;
    bool IsStarted() const override;
    bool IsStopRequested() const override;
    void Connect(bool accepting) override;
    bool Start() override;
    void OskClose() override;
    void Term() override;
    void Stop() override;
    void NotePeerLeft() override;

    bool HasSocket() const override { return m_Socket != nullptr; }
    std::int32_t GetSocketState() const override;
    std::uint32_t GetSocketSendQueueUsed() const override;
    void CloseSocket() override;
    void TermSocket() override;
    void CreateSocket() override;
    bool ConnectSocket(std::uint64_t peer, std::int32_t timeoutMs) override;
    bool AcceptSocket(std::uint64_t peer) override;
    void SetSocketTimeoutMs(std::int32_t timeoutMs) override;
    void SetSessionValue(std::uint32_t value) override;
    std::uint64_t GetSocketPeer() const override;
    std::int32_t SendOnSocket(std::uint64_t target, std::span<const std::uint8_t> message) override;

    // The room's socket; the lobby connection creates it on the session's
    // stack.
    void SetSocket(std::unique_ptr<OskSocketHolder> socket);
    // The pointer stays owned by this object, is null without a socket, and dangles once
    // TermSocket or SetSocket has dropped the holder.
    OskSocketHolder* GetSocket() const { return m_Socket.get(); }

private:
    // Not owned; it must outlive this object.
    TitleGgpoMatch& m_Session;
    std::unique_ptr<OskSocketHolder> m_Socket;
};

} // namespace application
