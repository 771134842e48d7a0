#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "app/core/RendererHook.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/UserStatsRecords.h"

namespace middleware::client {
class Client;
}

namespace application {

// Reads the user's own score on a leaderboard into a game-thread value: one
// download at a time, the others waiting in order. A download that fails,
// or that cannot be sent, gives 0 and lets the next one go.
//
// Results arrive on the thread that pumps the client; the scores wait in a
// mailbox that the end of the next frame (hook list 5, game thread) writes
// to their destinations. A destination given up (ForgetDestination) is
// never written.
class SteamGetPlayerEntry final : public RendererHook {
public:
    static constexpr int kApplyHook = 5;

    // The program's reader on the program's client, joined to the program
    // renderer's hook list 5; built on first use.
    static SteamGetPlayerEntry& GetInstance();

    explicit SteamGetPlayerEntry(middleware::client::Client& client);
    ~SteamGetPlayerEntry() override;

    SteamGetPlayerEntry(const SteamGetPlayerEntry&) = delete;
    SteamGetPlayerEntry& operator=(const SteamGetPlayerEntry&) = delete;

    // Asks for the own entry of `board`; its score goes to `destination`
    // (not owned; kept valid until written or forgotten). Game thread.
    void Request(std::uint64_t board, std::uint32_t* destination);
    // Drops every pending write to `destination`.
    void ForgetDestination(const std::uint32_t* destination);
    // Whether a download is on its way.
    bool IsOutstanding() const;

    // Hook 5: writes the scores that arrived.
    void OnRendererEvent(int code) override;
    void ApplyArrived();

private:
    struct Waiting {
        std::uint64_t m_Board = 0;
        std::uint32_t* m_Destination = nullptr;
    };

    // Sends waiting requests until one goes out; those that cannot go out
    // get 0. Under the callback lock and m_Mutex.
    void SendNextLocked();
    void OnEntriesDownloaded(const middleware::client::LeaderboardScoresDownloaded_t& result, bool ioFailure);
    std::uint32_t ScoreOf(const middleware::client::LeaderboardScoresDownloaded_t& result, bool ioFailure) const;

    middleware::client::Client& m_Client;
    middleware::client::ClientCallResult<middleware::client::LeaderboardScoresDownloaded_t> m_Result;
    mutable std::mutex m_Mutex;
    // All under m_Mutex.
    bool m_FlgOutstanding = false;
    std::uint32_t* m_Destination = nullptr; // of the outstanding download; null once forgotten
    std::deque<Waiting> m_Queue;
    std::vector<std::pair<std::uint32_t*, std::uint32_t>> m_Arrived;
};

} // namespace application
