#pragma once

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"

#include "OskTestStacks.h"
#include "tarn_test/ManualOnlineClock.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

namespace application::test {

// The memory callbacks of a test stack, counting the blocks they hold.
struct CountingMemory {
    static std::atomic<int>& Blocks()
    {
        static std::atomic<int> blocks{0};
        return blocks;
    }
    static void* Allocate(std::uint32_t size, std::uint32_t)
    {
        ++Blocks();
        return std::malloc(size);
    }
    static void* Reallocate(void* block, std::uint32_t size, std::uint32_t) { return std::realloc(block, size); }
    static void Free(void* block)
    {
        if (block != nullptr) --Blocks();
        std::free(block);
    }
};

// One peer of a match: a test stack on its hub client with the memory
// callbacks installed, and one socket towards the other peer (client 0
// accepts, client 1 connects). Nothing runs by itself: the test polls.
class MatchStack {
public:
    MatchStack(middleware::client::ClientHub& hub, int clientIndex)
        : m_ClientIndex(clientIndex), m_Stack(hub, AccountOf(clientIndex), clientIndex == 0 ? "Ann" : "Bo")
    {
        Stack().SetMemoryCallbacks({&CountingMemory::Allocate, &CountingMemory::Reallocate, &CountingMemory::Free});
        Stack().SetLayerState(OskContext::kLayerStateRunning);
    }

    static std::uint32_t AccountOf(int clientIndex) { return 1 + static_cast<std::uint32_t>(clientIndex); }

    // Writes the peer identity, accepts or connects the socket, and
    // connects the main context over it with the session value.
    bool Connect(std::uint32_t sessionValue, bool minDelay)
    {
        OpenSocket(sessionValue);
        return oskMatchInit(Stack(), 0) && (!minDelay || oskMatchSetMinDelay(Stack(), 0)) &&
               oskMatchConnect(Stack(), m_Socket, m_ClientIndex, 0);
    }

    // Only the socket towards the peer and the session value: the match
    // context is left to the caller (a rollback session connects it).
    OskSocket* OpenSocket(std::uint32_t sessionValue)
    {
        const std::uint64_t peer = middleware::client::MakeUserId(AccountOf(1 - m_ClientIndex));
        m_Socket = &m_Stack.OpenSocket(peer, m_ClientIndex == 1);
        Main().SetSessionValue(sessionValue);
        return m_Socket;
    }

    OskContext& Stack() { return m_Stack.Context(); }
    OskSocket* Socket() { return m_Socket; }
    OskMatchImpl& Main() { return OskMatchImpl::GetMain(Stack()); }
    std::int32_t MainState() { return Main().GetMainState(); }
    std::int32_t SubState() { return Main().GetSubState(); }
    const OskMatchClient& Peer() { return Main().GetClients().at(static_cast<std::size_t>(1 - m_ClientIndex)); }

    // The network thread's step, then one frame of the main context.
    void Step()
    {
        oskPoll(Stack());
        oskMatchPoll(Stack(), nullptr, 0);
    }

    // Queues raw bytes on the socket as if the match layer had sent them.
    void SendRaw(std::span<const std::uint8_t> bytes)
    {
        oskSockSend(Stack(), m_Socket, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

private:
    int m_ClientIndex;
    OskTestStack m_Stack;
    OskSocket* m_Socket = nullptr;
};

// Two peers on an in-process hub whose clock is the online clock. Each step
// runs both peers and then moves the clock by the step's milliseconds.
class MatchStackPair {
public:
    static constexpr std::uint32_t kSessionValue = 0x5EA51017;

    explicit MatchStackPair(std::int64_t oneWayDelayMs = 8)
        : m_Clock(&m_Hub), m_Peers{std::make_unique<MatchStack>(m_Hub, 0), std::make_unique<MatchStack>(m_Hub, 1)}
    {
        // The online clock's zero means "no time"; start well after it.
        m_Clock.AdvanceMs(100000);
        SetOneWayDelay(oneWayDelayMs);
    }
    ~MatchStackPair()
    {
        m_Peers[0].reset();
        m_Peers[1].reset();
    }

    void SetOneWayDelay(std::int64_t delayMs)
    {
        m_Hub.SetLinkConditions(Id(0), Id(1), {.m_DelayMs = delayMs});
        m_Hub.SetLinkConditions(Id(1), Id(0), {.m_DelayMs = delayMs});
    }

    // Both directions of the link between the peers.
    void SetLinkConditions(const middleware::client::ClientHub::LinkConditions& conditions)
    {
        m_Hub.SetLinkConditions(Id(0), Id(1), conditions);
        m_Hub.SetLinkConditions(Id(1), Id(0), conditions);
    }

    // The direction from peer `from` to the other one.
    void SetLinkConditionsFrom(int from, const middleware::client::ClientHub::LinkConditions& conditions)
    {
        m_Hub.SetLinkConditions(Id(from), Id(1 - from), conditions);
    }

    MatchStack& operator[](std::size_t index) { return *m_Peers.at(index); }
    tarn_test::ManualOnlineClock& Clock() { return m_Clock; }

    bool Connect(bool minDelay = true)
    {
        return m_Peers[0]->Connect(kSessionValue, minDelay) && m_Peers[1]->Connect(kSessionValue, minDelay);
    }

    // Steps the peers named in `which` until the condition holds; false when
    // `boundMs` of the clock passed first.
    bool StepUntil(const std::function<bool()>& condition, std::int64_t boundMs = 30000, std::int64_t stepMs = 1,
                   std::array<bool, 2> which = {true, true})
    {
        for (std::int64_t waited = 0; waited <= boundMs; waited += stepMs) {
            if (condition()) return true;
            Step(stepMs, which);
        }
        return condition();
    }
    void RunFor(std::int64_t milliseconds, std::int64_t stepMs = 1, std::array<bool, 2> which = {true, true})
    {
        for (std::int64_t waited = 0; waited < milliseconds; waited += stepMs) Step(stepMs, which);
    }
    // Both main contexts ready, with no ping round running.
    bool StepUntilBothReady()
    {
        return StepUntil([this] {
            return IsReadyAndIdle(0) && IsReadyAndIdle(1);
        });
    }
    // Both ready after a first ping round: each has sent, so the peer-message
    // sessions are open both ways and what a peer sends arrives.
    bool StepUntilBothMeasured()
    {
        return StepUntil([this] {
            return IsReadyAndIdle(0) && IsReadyAndIdle(1) && (*this)[0].Main().GetLastRoundTripMs() != 0 &&
                   (*this)[1].Main().GetLastRoundTripMs() != 0;
        });
    }
    bool IsReadyAndIdle(std::size_t index)
    {
        return (*this)[index].MainState() == OSK_MATCH_NSS_READY && (*this)[index].SubState() == OSK_MATCH_NSC_NONE;
    }

private:
    static std::uint64_t Id(int index) { return middleware::client::MakeUserId(MatchStack::AccountOf(index)); }

    void Step(std::int64_t stepMs, std::array<bool, 2> which)
    {
        for (std::size_t i = 0; i < 2; ++i) {
            if (which[i]) m_Peers[i]->Step();
        }
        m_Clock.AdvanceMs(stepMs);
    }

    middleware::client::ClientHub m_Hub;
    tarn_test::ManualOnlineClock m_Clock;
    std::array<std::unique_ptr<MatchStack>, 2> m_Peers;
};

} // namespace application::test
