#pragma once

#include <atomic>
#include <cstdint>

namespace halde {

// A signed 32-bit counter changed only with locked instructions. Used as the
// counter of reference-counted objects that more than one thread holds.
class HdAtomicInt {
public:
    constexpr HdAtomicInt(std::int32_t value = 0) noexcept : m_Value(value) {}
    HdAtomicInt(const HdAtomicInt&) = delete;
    HdAtomicInt& operator=(const HdAtomicInt&) = delete;

    // Both return the value before the change.
    std::int32_t FetchAdd(std::int32_t delta) noexcept { return m_Value.fetch_add(delta, std::memory_order_acq_rel); }
    std::int32_t FetchSub(std::int32_t delta) noexcept { return m_Value.fetch_sub(delta, std::memory_order_acq_rel); }

    std::int32_t Load() const noexcept { return m_Value.load(std::memory_order_acquire); }
    void Store(std::int32_t value) noexcept { m_Value.store(value, std::memory_order_release); }
    std::int32_t Exchange(std::int32_t value) noexcept { return m_Value.exchange(value, std::memory_order_acq_rel); }
    // Stores desired when the value is expected; otherwise expected receives
    // the value found.
    bool CompareExchange(std::int32_t& expected, std::int32_t desired) noexcept
    {
        return m_Value.compare_exchange_weak(expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
    }

private:
    std::atomic<std::int32_t> m_Value;
};

} // namespace halde
