#pragma once

#include <cstdint>
#include <vector>

namespace application {

// The achievement service. Scripts hand it evaluation requests (a kind, the
// moment of the game that asks, and a value); the service checks the unlock
// rules of that kind and unlocks what they grant. The rules need the
// progress record and the client's statistics, which are not kept yet, so
// an accepted request is only recorded; kind 16 stands for every
// achievement at once. Kinds above 17 are accepted and ignored.
//
// One request at a time: while the service is busy a request is refused
// and the last error becomes kErrorBusy. Game thread only.
class Trophy {
public:
    static constexpr std::int32_t kErrorBusy = 170;
    static constexpr int kKindUnlockAll = 16;
    static constexpr int kLastKind = 17;

    struct Request {
        int m_Kind = 0;
        int m_Value = 0;

        bool operator==(const Request&) const = default;
    };

    static Trophy& GetInstance();

    Trophy(const Trophy&) = delete;
    Trophy& operator=(const Trophy&) = delete;

    // True when the request was accepted (or ignored); false when refused.
    bool Unlock(int kind, int value);
    bool HasFreeSpace() const noexcept { return true; }
    void SetUnlockedIdAll() noexcept {}

    bool IsBusy() const noexcept { return m_FlgBusy; }
    // 0, or kErrorBusy after a refused request.
    std::int32_t GetLastError() const noexcept { return m_LastError; }
    // The accepted requests, oldest first.
    const std::vector<Request>& GetRequests() const noexcept { return m_Requests; }
    // Whether a kind-16 request was accepted.
    bool IsAllUnlocked() const noexcept { return m_FlgAllUnlocked; }

    // Nothing here sets the busy flag: a request completes inside Unlock.
    void SetBusyForTesting(bool busy) noexcept { m_FlgBusy = busy; }
    void ResetForTesting();

private:
    Trophy() = default;

    bool m_FlgBusy = false;
    std::int32_t m_LastError = 0;
    std::vector<Request> m_Requests;
    bool m_FlgAllUnlocked = false;
};

} // namespace application
