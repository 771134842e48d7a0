#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <span>
#include <thread>
#include <vector>

namespace tarn_test {

// A loopback UDP forwarder between programs, run inside a test: one socket
// per program, which stands for that program to the others. A datagram that
// program i sends to program j's socket leaves program i's socket towards
// program j, after the set one-way delay plus a random jitter (so datagrams
// overtake each other), unless the seeded loss drops it. The first datagrams
// of each direction may be held back longer, as a slow connection set-up.
// Datagrams from anywhere but a known program are dropped, and so is every
// datagram a test's drop filter picks.
class UdpLinkRelay {
public:
    // Whether to drop this datagram from program `from` to program `to`.
    using DropFilter = std::function<bool(int from, int to, std::span<const std::uint8_t> datagram)>;

    struct Conditions {
        int m_DelayMs = 0;
        // The one-way delay of what program 0 sends, for an uneven link;
        // -1: m_DelayMs.
        int m_DelayFromFirstMs = -1;
        int m_JitterMs = 0;
        int m_LossPercent = 0;
        std::uint32_t m_Seed = 1;
        int m_FirstDatagramsHeld = 0; // per direction
        int m_FirstDatagramsDelayMs = 0;
    };

    UdpLinkRelay(int programs, const Conditions& conditions) : m_Conditions(conditions), m_Random(conditions.m_Seed)
    {
        for (int i = 0; i < programs; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address = Loopback(0);
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_Sockets.push_back(fd);
            m_RelayPorts.push_back(ntohs(address.sin_port));
            m_ProgramPorts.push_back(0);
        }
    }
    ~UdpLinkRelay()
    {
        m_FlgStop = true;
        if (m_Thread.joinable()) m_Thread.join();
        for (int fd : m_Sockets) ::close(fd);
    }
    UdpLinkRelay(const UdpLinkRelay&) = delete;
    UdpLinkRelay& operator=(const UdpLinkRelay&) = delete;

    // The port that stands for program i (the others' directories name it).
    std::uint16_t GetRelayPort(int program) const { return m_RelayPorts.at(program); }

    // Where program i really listens; the relay starts once all are known.
    void SetProgramPort(int program, std::uint16_t port)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_ProgramPorts.at(program) = port;
        }
    }
    void Start() { m_Thread = std::thread([this] { Run(); }); }
    // Runs on the relay's thread; may be set while it runs.
    void SetDropFilter(DropFilter filter)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_DropFilter = std::move(filter);
    }

    int GetForwarded() const { return m_Forwarded.load(); }
    int GetLost() const { return m_Lost.load(); }

private:
    struct Pending {
        std::chrono::steady_clock::time_point m_Due;
        std::uint64_t m_Order;
        int m_From;
        int m_To;
        std::vector<std::uint8_t> m_Data;
        bool operator>(const Pending& other) const
        {
            return m_Due != other.m_Due ? m_Due > other.m_Due : m_Order > other.m_Order;
        }
    };

    static sockaddr_in Loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    int FindProgram(std::uint16_t port) const
    {
        for (std::size_t i = 0; i < m_ProgramPorts.size(); ++i) {
            if (m_ProgramPorts[i] == port && port != 0) return static_cast<int>(i);
        }
        return -1;
    }

    void Run()
    {
        std::vector<pollfd> fds;
        for (int fd : m_Sockets) fds.push_back({fd, POLLIN, 0});
        while (!m_FlgStop.load()) {
            int waitMs = 10;
            if (!m_Queue.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_Queue.top().m_Due - std::chrono::steady_clock::now());
                waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 10));
            }
            if (::poll(fds.data(), fds.size(), waitMs) > 0) {
                for (std::size_t to = 0; to < fds.size(); ++to) {
                    if (fds[to].revents & POLLIN) Receive(static_cast<int>(to));
                }
            }
            SendDue();
        }
    }

    void Receive(int to)
    {
        std::vector<std::uint8_t> data(65536);
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t got = ::recvfrom(m_Sockets[to], data.data(), data.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&source), &length);
        if (got < 0) return;
        data.resize(static_cast<std::size_t>(got));
        int from = -1;
        DropFilter filter;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            from = FindProgram(ntohs(source.sin_port));
            filter = m_DropFilter;
        }
        if (from < 0 || from == to || source.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return;
        if (filter && filter(from, to, data)) {
            ++m_Lost;
            return;
        }
        std::uniform_int_distribution<int> percent(0, 99);
        if (percent(m_Random) < m_Conditions.m_LossPercent) {
            ++m_Lost;
            return;
        }
        int delayMs = from == 0 && m_Conditions.m_DelayFromFirstMs >= 0 ? m_Conditions.m_DelayFromFirstMs
                                                                        : m_Conditions.m_DelayMs;
        if (m_Conditions.m_JitterMs > 0) delayMs += std::uniform_int_distribution<int>(0, m_Conditions.m_JitterMs)(m_Random);
        if (m_SentPerDirection[{from, to}]++ < m_Conditions.m_FirstDatagramsHeld) {
            delayMs += m_Conditions.m_FirstDatagramsDelayMs;
        }
        m_Queue.push({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), m_NextOrder++, from, to,
                      std::move(data)});
    }

    void SendDue()
    {
        const auto now = std::chrono::steady_clock::now();
        while (!m_Queue.empty() && m_Queue.top().m_Due <= now) {
            const Pending& pending = m_Queue.top();
            std::uint16_t port = 0;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                port = m_ProgramPorts[pending.m_To];
            }
            const sockaddr_in target = Loopback(port);
            // It leaves the sender's stand-in socket, so the receiver sees it
            // come from where its directory places the sender.
            ::sendto(m_Sockets[pending.m_From], pending.m_Data.data(), pending.m_Data.size(), 0,
                     reinterpret_cast<const sockaddr*>(&target), sizeof target);
            ++m_Forwarded;
            m_Queue.pop();
        }
    }

    const Conditions m_Conditions;
    std::vector<int> m_Sockets;
    std::vector<std::uint16_t> m_RelayPorts;
    mutable std::mutex m_Mutex;
    std::vector<std::uint16_t> m_ProgramPorts; // under m_Mutex
    DropFilter m_DropFilter;                   // under m_Mutex
    // The relay thread's own.
    std::mt19937 m_Random;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> m_Queue;
    std::map<std::pair<int, int>, int> m_SentPerDirection;
    std::uint64_t m_NextOrder = 0;
    std::atomic<bool> m_FlgStop{false};
    std::atomic<int> m_Forwarded{0};
    std::atomic<int> m_Lost{0};
    std::thread m_Thread;
};

} // namespace tarn_test
