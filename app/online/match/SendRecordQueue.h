#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace application::send_queue_detail {

// A first-in first-out queue of fixed-size message records on a ring that
// grows by doubling: once it has grown to what a game needs, queuing and
// removing allocate nothing. It holds at most kRecordLimit records, so a
// peer that makes the layer answer it cannot make it grow without end; a
// record beyond the bound is not queued. Release gives the ring back when
// its room ends.
template <std::size_t MessageSize>
class SendRecordQueue {
public:
    struct Record {
        std::uint64_t m_Target = 0;
        std::uint32_t m_Type = 0;
        std::uint32_t m_Length = 0;
        // Zero beyond the message.
        std::array<std::uint8_t, MessageSize> m_Message{};

        std::span<const std::uint8_t> Message() const { return {m_Message.data(), m_Length}; }
    };

    static constexpr std::size_t kMessageSize = MessageSize;
    static constexpr std::size_t kInitialCapacity = 4;
    // A game queues a handful of messages between two drains; the bound is
    // far above that (256 peer records are 1.8 MB).
    static constexpr std::size_t kRecordLimit = 256;

    // Appends a record; false (nothing queued) for a message above the
    // record's size or a full queue.
    bool Push(std::uint64_t target, std::uint32_t type, std::span<const std::uint8_t> message)
    {
        if (message.size() > MessageSize || m_Count >= kRecordLimit) return false;
        if (m_Count == m_Ring.size()) Grow();
        Write(m_Ring[(m_Head + m_Count) % m_Ring.size()], target, type, message);
        ++m_Count;
        return true;
    }

    // Queues an answer of which only the newest counts: it takes the place
    // of a queued record of the same type for the same target, else it is
    // appended. However often a peer asks, one such answer waits per type
    // and target.
    bool PushReplacing(std::uint64_t target, std::uint32_t type, std::span<const std::uint8_t> message)
    {
        if (message.size() > MessageSize) return false;
        for (std::size_t i = 0; i < m_Count; ++i) {
            Record& record = m_Ring[(m_Head + i) % m_Ring.size()];
            if (record.m_Target != target || record.m_Type != type) continue;
            Write(record, target, type, message);
            return true;
        }
        return Push(target, type, message);
    }

    bool Empty() const noexcept { return m_Count == 0; }
    std::size_t Size() const noexcept { return m_Count; }
    std::size_t Capacity() const noexcept { return m_Ring.size(); }
    const Record& Front() const { return m_Ring[m_Head]; }
    const Record& At(std::size_t index) const { return m_Ring[(m_Head + index) % m_Ring.size()]; }
    void PopFront() noexcept
    {
        if (m_Count == 0) return;
        m_Head = (m_Head + 1) % m_Ring.size();
        --m_Count;
    }
    // Empties the queue; the ring keeps its size.
    void Clear() noexcept
    {
        m_Head = 0;
        m_Count = 0;
    }
    // Empties the queue and gives its ring back.
    void Release() noexcept
    {
        std::vector<Record>().swap(m_Ring);
        Clear();
    }
    // The container names, for callers that empty a queue like a deque.
    void clear() noexcept { Clear(); }
    bool empty() const noexcept { return Empty(); }

private:
    static void Write(Record& record, std::uint64_t target, std::uint32_t type, std::span<const std::uint8_t> message)
    {
        record.m_Target = target;
        record.m_Type = type;
        record.m_Length = static_cast<std::uint32_t>(message.size());
        std::copy(message.begin(), message.end(), record.m_Message.begin());
        std::fill(record.m_Message.begin() + static_cast<std::ptrdiff_t>(message.size()), record.m_Message.end(),
                  std::uint8_t{0});
    }

    void Grow()
    {
        std::vector<Record> grown(m_Ring.empty() ? kInitialCapacity : m_Ring.size() * 2);
        for (std::size_t i = 0; i < m_Count; ++i) grown[i] = m_Ring[(m_Head + i) % m_Ring.size()];
        m_Ring.swap(grown);
        m_Head = 0;
    }

    std::vector<Record> m_Ring;
    std::size_t m_Head = 0;
    std::size_t m_Count = 0;
};

} // namespace application::send_queue_detail
