/*
 * Mirrors the client's overlay records into one atomic flag, which IsActive reads without a lock,
 * so a reader sees the state as of the last record delivered.
 */
#include "app/online/services/SteamOverlay.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"

namespace application {

namespace client = middleware::client;

SteamOverlay& SteamOverlay::GetInstance()
{
    static SteamOverlay overlay(client::Client::GetInstance());
    return overlay;
}

SteamOverlay::SteamOverlay(client::Client& client) : m_Client(client)
{
    m_Callback = std::make_unique<client::ClientCallback<client::GameOverlayActivated_t>>(
        m_Client.Callbacks(),
        [this](const client::GameOverlayActivated_t& activated) { OnGameOverlayActivated(activated); });
}

// m_Callback is the last member, so it is destroyed first and the flag and client its handler uses
// outlive it.
SteamOverlay::~SteamOverlay() = default;

void SteamOverlay::OnGameOverlayActivated(const client::GameOverlayActivated_t& activated)
{
    m_FlgActive.store(activated.m_bActive != 0 && m_Client.Utils().IsOverlayEnabled(), std::memory_order_release);
}

} // namespace application
