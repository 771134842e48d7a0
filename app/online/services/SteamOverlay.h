#pragma once

#include <atomic>
#include <memory>

namespace middleware::client {
class Client;
struct GameOverlayActivated_t;
template <class Record>
class ClientCallback;
} // namespace middleware::client

namespace application {

// Whether the platform's overlay is open, built when the match layer first
// opens the invite dialog. It follows the overlay's open and close records
// while the client has an overlay at all (the client here has none, so it
// stays closed outside tests of the records).
class SteamOverlay {
public:
    // The program's, on the program's client; built on first use.
    static SteamOverlay& GetInstance();

    explicit SteamOverlay(middleware::client::Client& client);
    ~SteamOverlay();

    SteamOverlay(const SteamOverlay&) = delete;
    SteamOverlay& operator=(const SteamOverlay&) = delete;

    bool IsActive() const noexcept { return m_FlgActive.load(std::memory_order_acquire); }

private:
    void OnGameOverlayActivated(const middleware::client::GameOverlayActivated_t& activated);

    middleware::client::Client& m_Client;
    std::atomic<bool> m_FlgActive{false};
    std::unique_ptr<middleware::client::ClientCallback<middleware::client::GameOverlayActivated_t>> m_Callback;
};

} // namespace application
