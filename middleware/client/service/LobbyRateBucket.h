#pragma once

#include "middleware/client/service/LobbyServiceLimits.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace middleware::client::service::service_detail {

// One bucket of a rate (LobbyRate): full at the first take, refilled by the
// service's clock.
class LobbyRateBucket {
public:
    // Takes `count` tokens at `nowMs`; false, taking none, when fewer are
    // left.
    bool Take(const LobbyRate& rate, std::int64_t nowMs, std::uint64_t count = 1)
    {
        Refill(rate, nowMs);
        if (m_Tokens < count) return false;
        m_Tokens -= count;
        return true;
    }
    bool HasTokens(const LobbyRate& rate, std::int64_t nowMs)
    {
        Refill(rate, nowMs);
        return m_Tokens > 0;
    }
    bool IsFull(const LobbyRate& rate, std::int64_t nowMs) const
    {
        if (!m_FlgStarted || rate.m_RefillMs <= 0 || m_Tokens >= rate.m_Burst) return true;
        return nowMs >= m_StampMs &&
               static_cast<std::uint64_t>((nowMs - m_StampMs) / rate.m_RefillMs) >= rate.m_Burst - m_Tokens;
    }

private:
    void Refill(const LobbyRate& rate, std::int64_t nowMs)
    {
        if (!m_FlgStarted || rate.m_RefillMs <= 0 || nowMs < m_StampMs) {
            if (!m_FlgStarted || rate.m_RefillMs <= 0) m_Tokens = rate.m_Burst;
            m_FlgStarted = true;
            m_StampMs = nowMs;
            return;
        }
        const std::uint64_t added = static_cast<std::uint64_t>((nowMs - m_StampMs) / rate.m_RefillMs);
        if (m_Tokens + added >= rate.m_Burst) {
            m_Tokens = rate.m_Burst;
            m_StampMs = nowMs;
            return;
        }
        m_Tokens += added;
        m_StampMs += static_cast<std::int64_t>(added) * rate.m_RefillMs;
    }

    std::uint64_t m_Tokens = 0;
    std::int64_t m_StampMs = 0;
    bool m_FlgStarted = false;
};

// The buckets of one rate, one per account or address. A refusal reports
// whether it is the first since the key's last take, so that a limit logs
// one line each time it starts to act.
template <class Key>
class LobbyRateTable {
public:
    enum class Verdict { Taken, Refused, FirstRefusal };

    explicit LobbyRateTable(const LobbyRate& rate) : m_Rate(rate) {}
    void SetRate(const LobbyRate& rate) { m_Rate = rate; }

    Verdict Take(const Key& key, std::int64_t nowMs, std::uint64_t count = 1)
    {
        Entry& entry = m_Entries[key];
        if (entry.m_Bucket.Take(m_Rate, nowMs, count)) {
            entry.m_FlgRefusing = false;
            return Verdict::Taken;
        }
        if (entry.m_FlgRefusing) return Verdict::Refused;
        entry.m_FlgRefusing = true;
        return Verdict::FirstRefusal;
    }
    // Whether a take would pass, taking nothing; a refusal reports as Take's.
    Verdict Check(const Key& key, std::int64_t nowMs)
    {
        const auto found = m_Entries.find(key);
        if (found == m_Entries.end() || found->second.m_Bucket.HasTokens(m_Rate, nowMs)) return Verdict::Taken;
        if (found->second.m_FlgRefusing) return Verdict::Refused;
        found->second.m_FlgRefusing = true;
        return Verdict::FirstRefusal;
    }
    // Forgets the full buckets, which hold nothing a fresh one would not.
    void Prune(std::int64_t nowMs)
    {
        std::erase_if(m_Entries, [&](auto& entry) { return entry.second.m_Bucket.IsFull(m_Rate, nowMs); });
    }

private:
    struct Entry {
        LobbyRateBucket m_Bucket;
        bool m_FlgRefusing = false;
    };
    LobbyRate m_Rate;
    std::map<Key, Entry> m_Entries;
};

} // namespace middleware::client::service::service_detail
