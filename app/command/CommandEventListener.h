#pragma once

#include "app/command/CommandTable.h"

namespace application {

// Receives the commands that the per-frame search recognises (the player
// controller). The entry is the table's own, valid for the call.
class CommandEventListener {
public:
    virtual ~CommandEventListener() = default;
    virtual void OnCommandEvent(const CommandTable::Entry& entry) = 0;
};

} // namespace application
