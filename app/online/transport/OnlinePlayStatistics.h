#pragma once

#include "app/online/OnlineMatching.h"

namespace application {

// What the play account asks of the statistics service: whether the user's
// statistics arrived, and the play record loaded from them. This program has
// no statistics service: nothing arrives and every load fails.
class OnlinePlayStatistics {
public:
    // The program's source.
    static OnlinePlayStatistics& GetInstance();

    virtual ~OnlinePlayStatistics() = default;
    virtual bool IsReceived() const { return false; }
    // Fills the record's play fields; false when they cannot be loaded.
    virtual bool LoadPlayRecord(OnlineMemberInfo& /*record*/) { return false; }
};

} // namespace application
