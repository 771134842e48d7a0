#pragma once

#include "app/online/transport/OskMatchContext.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace middleware::client {
class Client;
struct PeerMessage;
} // namespace middleware::client

namespace application {

struct OskInterface;
struct OskSocket;

// The block allocator of online play, installed by the online device: the
// session layer takes its work area through it.
struct OskMemoryCallbacks {
    using Allocate = void* (*)(std::uint32_t size, std::uint32_t flags);
    using Reallocate = void* (*)(void* block, std::uint32_t size, std::uint32_t flags);
    using Free = void (*)(void* block);

    Allocate m_Allocate = nullptr;
    Reallocate m_Reallocate = nullptr;
    Free m_Free = nullptr;
};

// The root of one online stack: the client whose services it calls, the
// registered interfaces and initialised sockets, the memory callbacks, the
// log threshold, the session layer's eight match contexts and ping timer.
// The program has one stack on the program's client (GetInstance); a test
// makes one per client of its hub, so two peers run in one process. Every
// socket-layer function has a form that takes the stack first.
//
// Locks: the interface-list lock before an interface's lock, the
// socket-list lock before a socket's lock, never both list locks at once;
// the client's callback lock comes before all of them.
class OskContext {
public:
    static constexpr int kMatchContextCount = 8;

    // Layer states: built; running (the memory callbacks are installed);
    // the online device is gone.
    static constexpr std::int32_t kLayerStateBuilt = 0;
    static constexpr std::int32_t kLayerStateRunning = 1;
    static constexpr std::int32_t kLayerStateDestroyed = 2;

    // Log thresholds: a new stack writes every line; the online device
    // lowers it to errors only, or to nothing without the online category.
    static constexpr std::int32_t kLogThresholdAll = 9;
    static constexpr std::int32_t kLogThresholdErrors = 5;
    static constexpr std::int32_t kLogThresholdNone = 0;

    // The stray senders remembered for their one log line; a full set starts
    // over.
    static constexpr std::size_t kMaxLoggedStraySenders = 64;

    // The program's stack, on the program's client; built on first use.
    static OskContext& GetInstance();

    explicit OskContext(middleware::client::Client& client);
    ~OskContext();

    OskContext(const OskContext&) = delete;
    OskContext& operator=(const OskContext&) = delete;

    middleware::client::Client& GetClient() const noexcept { return m_Client; }

    std::int32_t GetLayerState() const noexcept { return m_LayerState.load(std::memory_order_acquire); }
    std::int32_t GetPreviousLayerState() const noexcept
    {
        return m_PreviousLayerState.load(std::memory_order_acquire);
    }
    void SetLayerState(std::int32_t state) noexcept;

    // Set by the online device before the layer state becomes running.
    void SetMemoryCallbacks(const OskMemoryCallbacks& callbacks);
    OskMemoryCallbacks GetMemoryCallbacks() const;

    std::int32_t GetLogThreshold() const noexcept { return m_LogThreshold.load(std::memory_order_relaxed); }
    void SetLogThreshold(std::int32_t threshold) noexcept
    {
        m_LogThreshold.store(threshold, std::memory_order_relaxed);
    }
    // Errors only while the debug log writes the online category, else none.
    void RefreshLogThreshold() noexcept;

    // Whether the match layer is bringing up a watched game: the poll reads
    // it under the socket locks, so it is a flag of the stack, never a call
    // into the match layer.
    bool IsWatchGameRequested() const noexcept { return m_FlgWatchGameRequested.load(std::memory_order_acquire); }
    void SetWatchGameRequested(bool requested) noexcept
    {
        m_FlgWatchGameRequested.store(requested, std::memory_order_release);
    }

    std::array<OskMatchContext, kMatchContextCount>& GetMatchContexts() noexcept { return m_MatchContexts; }
    OskMatchPingTimer& GetPingTimer() noexcept { return m_PingTimer; }

    // The lists, for the socket layer's functions: each only under its lock.
    std::mutex& GetInterfaceListLock() noexcept { return m_InterfaceListLock; }
    std::vector<OskInterface*>& GetInterfaceList() noexcept { return m_Interfaces; }
    std::mutex& GetSocketListLock() noexcept { return m_SocketListLock; }
    std::vector<OskSocket*>& GetSocketList() noexcept { return m_Sockets; }
    // Whether a dropped message of `sender` is to be logged: once per sender
    // while the sender is remembered. At most kMaxLoggedStraySenders are: a
    // full set is cleared before the next one joins, so a flood of strangers
    // costs one line each and bounded memory for the program's life. Under
    // the socket-list lock.
    bool NoteStraySender(std::uint64_t sender);
    std::size_t GetLoggedStraySenderCount() const noexcept { return m_LoggedStraySenders.size(); }
    // Peer messages the poll took from the client and has not handed to a
    // socket yet, oldest first: those past a socket's share of a poll, and
    // the early data of a peer whose socket is being set up. Under the
    // socket-list lock.
    using HeldMessages = std::deque<std::unique_ptr<middleware::client::PeerMessage>>;
    HeldMessages& GetHeldMessages() noexcept { return m_HeldMessages; }

private:
    middleware::client::Client& m_Client;
    std::atomic<std::int32_t> m_LayerState{kLayerStateBuilt};
    std::atomic<std::int32_t> m_PreviousLayerState{kLayerStateBuilt};
    std::atomic<std::int32_t> m_LogThreshold{kLogThresholdAll};
    std::atomic<bool> m_FlgWatchGameRequested{false};

    mutable std::mutex m_MemoryLock;
    OskMemoryCallbacks m_MemoryCallbacks; // under m_MemoryLock

    std::mutex m_InterfaceListLock;
    std::vector<OskInterface*> m_Interfaces; // under m_InterfaceListLock
    std::mutex m_SocketListLock;
    std::vector<OskSocket*> m_Sockets;                 // under m_SocketListLock
    std::set<std::uint64_t> m_LoggedStraySenders;      // under m_SocketListLock
    HeldMessages m_HeldMessages;                       // under m_SocketListLock

    std::array<OskMatchContext, kMatchContextCount> m_MatchContexts{};
    OskMatchPingTimer m_PingTimer{};
};

} // namespace application
