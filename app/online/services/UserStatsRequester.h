#pragma once

namespace application {

// What the leaderboard finder asks of the user-statistics service once every
// board is known: whether a request for the user's statistics is still on
// its way, and to send one (marking it pending first). The statistics
// service implements it; called under the client's callback lock, on the
// game thread or the thread that pumps the client.
class UserStatsRequester {
public:
    virtual bool IsRequestPending() const = 0;
    virtual void RequestStats() = 0;

protected:
    ~UserStatsRequester() = default;
};

} // namespace application
