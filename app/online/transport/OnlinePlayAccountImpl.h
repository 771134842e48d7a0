#pragma once

#include <string>
#include <utility>

namespace application {

// The signed-in user as the game sees it. Nothing follows the client's
// log-on yet: the account stays idle, with no error and no name, which is
// how the online device answers offline.
class OnlinePlayAccountImpl {
public:
    // Account status: idle, logging in, online.
    static constexpr int kStatusIdle = 0;
    static constexpr int kStatusLogin = 1;
    static constexpr int kStatusOnline = 2;

    static OnlinePlayAccountImpl& GetInstance();

    OnlinePlayAccountImpl(const OnlinePlayAccountImpl&) = delete;
    OnlinePlayAccountImpl& operator=(const OnlinePlayAccountImpl&) = delete;

    int GetStatus() const noexcept { return m_Status; }
    int GetLastError() const noexcept { return m_LastError; }
    const std::string& GetPlayerName() const noexcept { return m_PlayerName; }

    // Gives the account a status and a player name (tests).
    void SetAccountForTesting(int status, std::string name)
    {
        m_Status = status;
        m_PlayerName = std::move(name);
    }

private:
    OnlinePlayAccountImpl() = default;

    int m_Status = kStatusIdle;
    int m_LastError = 0;
    std::string m_PlayerName;
};

} // namespace application
