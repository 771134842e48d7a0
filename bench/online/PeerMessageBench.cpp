// A peer message's way through the match layer: message 20 (3448 bytes of
// game player data) queued with SendExchangeBlock, sent by the frame step
// and dispatched, checked and copied into the peer's reply block by a
// second layer on the other member of a ranked room of an in-process hub.
// The two layers' sockets are one scripted room session that hands each
// send straight to the other layer.
//
// - QueueSendDispatch: one message each iteration, the debug log's default
//   category off (with it on, every send formats its "send data" line).
// - Memcpy7168: a 7168-byte memcpy, the floor.
//
// Counters: "ratio_to_memcpy" (QueueSendDispatch's mean time over the
// memcpy's, measured in the same run) and "allocs_per_message" (operator
// new calls per message after a warm-up of 64 messages).

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/GamePlayerData.h"
#include "halde/HdDebuggerLog.h"
#include "tarn_test/HubFixtureRoom.h"

namespace {

std::atomic<std::uint64_t> g_Allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace application;
using tarn_test::HubFixtureRoom;
using Clock = std::chrono::steady_clock;

// The room session of one side: match running, socket connected; a send
// goes straight to the other side's layer.
class LoopbackRoomSession final : public OnlineRoomSession {
public:
    std::int32_t GetMainState() const override { return 5; }
    std::int32_t GetSubState() const override { return 0; }
    bool IsStarted() const override { return true; }
    bool IsStopRequested() const override { return false; }
    void Connect(bool) override {}
    bool Start() override { return true; }
    void OskClose() override {}
    void Term() override {}
    void Stop() override {}
    bool HasSocket() const override { return true; }
    std::int32_t GetSocketState() const override { return OSK_FS_CONNECTED; }
    std::uint32_t GetSocketSendQueueUsed() const override { return 0; }
    void CloseSocket() override {}
    void TermSocket() override {}
    std::uint64_t GetSocketPeer() const override { return m_Peer; }
    std::int32_t SendOnSocket(std::uint64_t, std::span<const std::uint8_t> message) override
    {
        const auto length = static_cast<std::int32_t>(message.size());
        if (m_Receiver != nullptr) m_Receiver->OnOskMatchRecvData(message.data(), length);
        return length;
    }

    std::uint64_t m_Peer = 0;
    OnlineMatchingImpl* m_Receiver = nullptr;
};

struct Pair {
    LoopbackRoomSession m_SenderSession;
    LoopbackRoomSession m_ReceiverSession;
    std::unique_ptr<HubFixtureRoom> m_Room;
    std::unique_ptr<OnlineMatchingImpl> m_Receiver;
    std::vector<std::uint8_t> m_Block = std::vector<std::uint8_t>(GamePlayerData::kSize, 0x5A);
    std::vector<std::uint8_t> m_Reply = std::vector<std::uint8_t>(GamePlayerData::kSize, 0);

    Pair()
    {
        HubFixtureRoom::Options options;
        options.m_MemberCount = 2;
        options.m_Option = HubFixtureRoom::RoomOption(0, 2);
        options.m_RoomSession = &m_SenderSession;
        m_Room = std::make_unique<HubFixtureRoom>(options);
        m_Room->EnterLayer();
        OnlineMatchingImpl::Wiring wiring;
        wiring.m_Client = &m_Room->ClientAt(1);
        wiring.m_RoomSession = &m_ReceiverSession;
        m_Receiver = std::make_unique<OnlineMatchingImpl>(wiring);
        m_Room->ClientAt(1).Init();
        m_Receiver->RoomForTesting().m_LobbyId = m_Room->LobbyId();
        m_SenderSession.m_Peer = m_Room->Id(1);
        m_SenderSession.m_Receiver = m_Receiver.get();
        m_ReceiverSession.m_Peer = m_Room->Id(0);
        m_Room->Layer().SetProcedureForTesting(OnlineMatchingImpl::Procedure::None);
        m_Receiver->SetProcedureForTesting(OnlineMatchingImpl::Procedure::None);
    }
    ~Pair()
    {
        m_Receiver.reset();
        m_Room.reset();
    }

    // One message: queued, sent by the frame step, dispatched into the
    // reply block.
    void Exchange()
    {
        OnlineMatchingImpl& sender = m_Room->Layer();
        m_Receiver->PeerForTesting().m_ReplyDestination = m_Reply;
        sender.SendExchangeBlock(20, m_Block, m_Room->Id(1));
        sender.PeerForTesting().m_SendPauseCount = 0;
        sender.OnRendererEvent(Renderer::kHookEndOfFrame);
    }
};

double MeanMemcpyNs(int rounds)
{
    std::array<std::uint8_t, 7168> from{};
    std::array<std::uint8_t, 7168> to{};
    from.fill(1);
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        from[static_cast<std::size_t>(i) % from.size()] = static_cast<std::uint8_t>(i);
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

void QueueSendDispatch(benchmark::State& state)
{
    halde::HdDebuggerLog& log = halde::HdDebuggerLog::GetInstance();
    const std::uint32_t mask = log.GetMask();
    log.SetMask(mask & ~halde::kLogCategoryDefault);
    Pair pair;
    constexpr int kWarmUp = 64;
    for (int i = 0; i < kWarmUp; ++i) pair.Exchange();
    if (pair.m_Reply[0] != 0x5A) {
        state.SkipWithError("the message did not arrive");
        return;
    }
    const std::uint64_t allocationsBefore = g_Allocations.load();
    std::int64_t messages = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        pair.Exchange();
        benchmark::DoNotOptimize(pair.m_Reply.data());
        ++messages;
    }
    const double meanNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                          static_cast<double>(messages == 0 ? 1 : messages);
    const std::uint64_t allocations = g_Allocations.load() - allocationsBefore;
    state.counters["allocs_per_message"] =
        static_cast<double>(allocations) / static_cast<double>(messages == 0 ? 1 : messages);
    state.counters["ratio_to_memcpy"] = meanNs / MeanMemcpyNs(200000);
    state.counters["ns_per_message"] = meanNs;
    log.SetMask(mask);
}
BENCHMARK(QueueSendDispatch);

void Memcpy7168(benchmark::State& state)
{
    std::array<std::uint8_t, 7168> from{};
    std::array<std::uint8_t, 7168> to{};
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Memcpy7168);

} // namespace

BENCHMARK_MAIN();
