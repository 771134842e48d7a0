#pragma once

#include <span>
#include <vector>

#include "app/script/LuaState.h"

namespace application {

// The members of the movies' library `game`. They read the battle, the
// select screens, the records and the sound, which sit above the UI, so the
// program's library layer supplies them once at start-up and every movie
// node registers them into its state. Game thread only.
class GfxNodeGameMembers {
public:
    // Replaces the members; a later entry with the same name wins.
    static void Set(std::span<const LuaFunctionEntry> members);
    // The members followed by the {nullptr, nullptr} end mark.
    static const std::vector<LuaFunctionEntry>& GetEntries();
};

} // namespace application
