#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/core/RendererHook.h"
#include "app/online/services/UserStatsRequester.h"

namespace middleware::client {
class Client;
struct UserStatsReceived_t;
struct UserStatsStored_t;
template <class Record>
class ClientCallback;
} // namespace middleware::client

namespace application {

class GameProgress;
struct OnlineAccountData;
struct OnlinePlayRecord;

// The user's statistics on the statistics service: read into the progress
// record when they arrive, written back from the account's play record at
// the end of every online game.
//
// The arrival handler runs on the thread that pumps the client; it only
// reads the values and leaves them in a mailbox, which the end of the next
// frame (hook list 5, game thread) applies to the progress record. The
// request-pending and received flags are atomics: the leaderboard finder and
// the account read them from either thread. Received is set only once the
// values are in the progress record.
class SteamStats final : public RendererHook, public UserStatsRequester {
public:
    static constexpr int kApplyHook = 5;
    // A week of quit counts, and a day, in seconds.
    static constexpr std::int64_t kSecondsPerDay = 86'400;
    static constexpr std::int64_t kQuitCountWindow = 7 * kSecondsPerDay;
    static constexpr std::int32_t kMaxUseCount = 99'999'999;

    // The statistics a test has put in place, else the program's: on the
    // program's client and progress record, joined to the program
    // renderer's hook list 5, built on first use.
    static SteamStats& GetInstance();

    // Registers the arrival and stored handlers on `client`'s pump.
    SteamStats(middleware::client::Client& client, GameProgress& progress);
    ~SteamStats() override;

    SteamStats(const SteamStats&) = delete;
    SteamStats& operator=(const SteamStats&) = delete;

    bool IsRequestPending() const override { return m_FlgRequestPending.load(std::memory_order_acquire); }
    bool IsReceived() const noexcept { return m_FlgReceived.load(std::memory_order_acquire); }
    // Marks a request pending and asks the service; a request that cannot be
    // sent (logged off) is not left pending, so that a later one goes out.
    void RequestStats() override;

    // Writes the play record's statistics and the characters' online
    // records of the progress record, then stores them on the service.
    // Nothing without a play record (no signed-in account). Game thread.
    void StoreAll(const OnlineAccountData* data);

    // What the scripts ask before reading statistics: true once they were
    // received. Otherwise false, and with `request` set a request goes out
    // unless one is pending for a logged-on user already.
    bool CheckReceived(bool request);
    // Writes the ranked games started and finished of the play record and
    // stores them on the service (a ranked game's start counts at once, so
    // that a game abandoned later counts as started and not finished).
    void StoreRankedGameCounts(const OnlinePlayRecord& record);

    // "matchHistory" holds the ranked history with the momentum (-5 to 5)
    // in its top four bits, which the ranked history itself never needs
    // for the games it shows.
    static std::int32_t PackMatchHistory(const OnlinePlayRecord& record) noexcept;
    static std::int32_t UnpackMomentum(std::int32_t history) noexcept;

    // Hook 5: applies what arrived since the last frame.
    void OnRendererEvent(int code) override;
    void ApplyArrived();

private:
    // What an arrival left for the game thread: nothing read (an error, or
    // logged off) or the values the service answered.
    struct Arrival {
        bool m_FlgRead = false;
        std::map<std::string, std::int32_t> m_Values;
    };

    void OnUserStatsReceived(const middleware::client::UserStatsReceived_t& received);
    void Apply(const Arrival& arrival);
    void ApplyQuitCounts(const Arrival& arrival);
    void ApplyPlayRecord(const Arrival& arrival);
    void ApplyCharacters(const Arrival& arrival);

    middleware::client::Client& m_Client;
    GameProgress& m_Progress;
    std::atomic<bool> m_FlgRequestPending{false};
    std::atomic<bool> m_FlgReceived{false};
    std::mutex m_MailboxMutex;
    std::optional<Arrival> m_Mailbox; // under m_MailboxMutex
    std::unique_ptr<middleware::client::ClientCallback<middleware::client::UserStatsReceived_t>> m_ReceivedCallback;
    std::unique_ptr<middleware::client::ClientCallback<middleware::client::UserStatsStored_t>> m_StoredCallback;
};

// Puts other statistics in place of the program's while it lives (tests);
// the ones before come back afterwards.
class ScopedSteamStats {
public:
    explicit ScopedSteamStats(SteamStats& stats);
    ~ScopedSteamStats();
    ScopedSteamStats(const ScopedSteamStats&) = delete;
    ScopedSteamStats& operator=(const ScopedSteamStats&) = delete;

private:
    SteamStats* m_Previous;
};

} // namespace application
