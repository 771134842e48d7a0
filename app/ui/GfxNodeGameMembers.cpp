/*
 * Keeps one shared list of script functions that ends in a null entry from its first use on, so
 * readers find a valid empty library before Set runs.
 */
#include "app/ui/GfxNodeGameMembers.h"

namespace application {

namespace {

std::vector<LuaFunctionEntry>& Entries()
{
    static std::vector<LuaFunctionEntry> entries{{nullptr, nullptr}};
    return entries;
}

} // namespace

void GfxNodeGameMembers::Set(std::span<const LuaFunctionEntry> members)
{
    std::vector<LuaFunctionEntry>& entries = Entries();
    entries.assign(members.begin(), members.end());
    entries.push_back({nullptr, nullptr});
}

const std::vector<LuaFunctionEntry>& GfxNodeGameMembers::GetEntries() { return Entries(); }

} // namespace application
