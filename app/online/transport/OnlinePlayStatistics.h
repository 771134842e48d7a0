#pragma once

namespace application {

// What the play account asks of the statistics service: whether the user's
// statistics arrived. The base answers that nothing arrived; the program's
// source asks the statistics service (SteamStats).
class OnlinePlayStatistics {
public:
    // The program's source.
    static OnlinePlayStatistics& GetInstance();

    virtual ~OnlinePlayStatistics() = default;
    virtual bool IsReceived() const { return false; }
};

} // namespace application
