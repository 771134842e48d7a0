#pragma once

#include <cstdint>
#include <span>

namespace application {

// What the lobby state procedures see of the players' rollback session and
// of the room's socket, and all they may do with them. The program's is
// TitleGgpoRoomSession (the rollback session and the room's socket holder);
// tests script one, so each procedure can be stepped state by state.
class OnlineRoomSession {
public:
    virtual ~OnlineRoomSession() = default;

    // ----- The rollback session ----------------------------------------------------------
    // The main state (OSK_MATCH_NSS_*) and the sub state of its match context.
    virtual std::int32_t GetMainState() const = 0;
    virtual std::int32_t GetSubState() const = 0;
    // A match was started and runs; the local side asked for the stop.
    virtual bool IsStarted() const = 0;
    virtual bool IsStopRequested() const = 0;
    // Prepares the match over the room's socket (accepting or connecting).
    virtual void Connect(bool accepting) = 0;
    // Starts the next match; false when the session cannot start now.
    virtual bool Start() = 0;
    virtual void OskClose() = 0;
    // The terminate step: the match context is terminated and its state
    // becomes the session's.
    virtual void Term() = 0;
    // The stop step: a ready session's match context stops and its stop
    // fields are cleared; a running match is asked to stop.
    virtual void Stop() = 0;
    // The peer left the room: a running match ends for that reason.
    virtual void NotePeerLeft() {}

    // ----- The room's socket -------------------------------------------------------------------
    virtual bool HasSocket() const = 0;
    // OSK_FS_* of the socket; OSK_FS_NULL without one.
    virtual std::int32_t GetSocketState() const = 0;
    // Bytes the socket still holds to send.
    virtual std::uint32_t GetSocketSendQueueUsed() const = 0;
    // oskSockClose on the socket.
    virtual void CloseSocket() = 0;
    // oskSockTerm on the socket, then the holder is freed.
    virtual void TermSocket() = 0;

    // ----- Connecting the room's socket (the lobby connection) ---------------------------------
    // A session without a socket layer of its own connects nothing.
    // Creates the room's socket when there is none.
    virtual void CreateSocket() {}
    // Binds the socket to `peer` and starts to connect it with a time-out
    // of `timeoutMs`, or to accept it; false when the socket refused (or
    // there is none).
    virtual bool ConnectSocket(std::uint64_t /*peer*/, std::int32_t /*timeoutMs*/) { return false; }
    virtual bool AcceptSocket(std::uint64_t /*peer*/) { return false; }
    // The time-out an accepted socket keeps.
    virtual void SetSocketTimeoutMs(std::int32_t /*timeoutMs*/) {}
    // The session value every message of the rollback session's match
    // context carries and must carry to be taken.
    virtual void SetSessionValue(std::uint32_t /*value*/) {}

    // ----- Peer messages on the room's socket ----------------------------------------------------
    // The user the room's socket is bound to: the only sender a room's peer
    // message is taken from; 0 without a socket.
    virtual std::uint64_t GetSocketPeer() const { return 0; }
    // Addresses the socket to `target` and hands it `message`: the bytes it
    // took, -1 when it refused (or there is no socket).
    virtual std::int32_t SendOnSocket(std::uint64_t /*target*/, std::span<const std::uint8_t> /*message*/)
    {
        return -1;
    }
};

} // namespace application
