/*
 * Answers the scripts' questions about platform, edition and region with values fixed at compile
 * time, so nothing is looked up when a script asks.
 */
#include "app/scriptlib/TarnFamilies.h"

namespace application {

namespace {

// The scripts branch on these answers: this is the Steam edition on a PC.
template <bool Answer>
int ConstantAnswer(LuaStack& stack)
{
    // Arguments are ignored: the answer is pushed above them, and the returned 1 makes Lua take
    // only that top value.
    lua_pushboolean(stack.GetState(), Answer);
    return 1;
}

} // namespace

void AppendTarnPlatformAnswers(LuaLibraryEntries& entries)
{
    // Rows with the same answer share one template instance, so a new question needs only a new
    // row.
    entries.insert(entries.end(), {
                                      {"IsCoinOperation", &ConstantAnswer<false>},
                                      {"IsSWITCH", &ConstantAnswer<false>},
                                      {"IsPS4", &ConstantAnswer<false>},
                                      {"IsPS3", &ConstantAnswer<false>},
                                      {"IsPS", &ConstantAnswer<false>},
                                      {"IsXbox360", &ConstantAnswer<false>},
                                      {"IsSteam", &ConstantAnswer<true>},
                                      {"IsDiscBootGame", &ConstantAnswer<true>},
                                      {"IsPS3BootByInvitation", &ConstantAnswer<false>},
                                      {"IsDebugMode", &ConstantAnswer<false>},
                                      {"GameRegionIsNA", &ConstantAnswer<false>},
                                  });
}

} // namespace application
