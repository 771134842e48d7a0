#pragma once

#include <cstdint>
#include <string_view>

#include "app/script/LuaStack.h"

namespace application {

class OnlineDevice;
class OnlineLuaLibraryState;
class OnlineMatching;

// Puts another online device in place of the program's for the scripts'
// Online table while it lives (tests); the one before it comes back
// afterwards. Game thread only.
class ScopedOnlineLibraryDevice {
public:
    explicit ScopedOnlineLibraryDevice(OnlineDevice& device) noexcept;
    ~ScopedOnlineLibraryDevice();
    ScopedOnlineLibraryDevice(const ScopedOnlineLibraryDevice&) = delete;
    ScopedOnlineLibraryDevice& operator=(const ScopedOnlineLibraryDevice&) = delete;

private:
    OnlineDevice* m_Previous;
};

// What every function of the scripts' Online table shares: the objects it
// works on and the forms of its results. Arguments are read with
// LuaArguments: a number is LenientInteger, a strict integer StrictInteger,
// an optional integer OptInteger, a flag Flag, a text LenientText and an
// option Option without a default.
namespace online_library_detail {

// The online device: the one a test put in place, else the program's
// (built on first use, so a call before any online activity answers too).
OnlineDevice& Device();
// The match layer the game asks (GetOnlineMatching).
OnlineMatching& Matching();
// The table's own state, kept in the device.
OnlineLuaLibraryState& LibraryState();

// The primary user of the coin indicator; -1 while there is none.
int GetPrimaryUserId();

// Seconds and milliseconds since program start, of the online clock.
std::uint64_t GetElapsedSeconds() noexcept;
std::uint32_t GetElapsedMilliseconds() noexcept;

// Results, each pushed and counted. Numbers are exact doubles: a signed or
// an unsigned 32-bit value reads as itself.
int PushInteger(LuaStack& stack, std::int64_t value);
int PushText(LuaStack& stack, std::string_view text);
// A missing text (null) is nil.
int PushTextOrNil(LuaStack& stack, const char* text);
// One result without a value of its own: the caller receives the last
// argument again, or, called without arguments, the running function
// itself (a true value).
int ReturnTop(LuaStack& stack);

} // namespace online_library_detail

} // namespace application
