#pragma once

namespace application {

// What the play account asks of the statistics service: whether the user's
// statistics arrived. This program has no statistics service: nothing
// arrives.
class OnlinePlayStatistics {
public:
    // The program's source.
    static OnlinePlayStatistics& GetInstance();

    virtual ~OnlinePlayStatistics() = default;
    virtual bool IsReceived() const { return false; }
};

} // namespace application
