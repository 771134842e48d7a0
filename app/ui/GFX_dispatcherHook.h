#pragma once

#include <cstddef>
#include <cstdint>

#include "app/ui/GFxValue.h"
#include "halde/HdBiLinkable.h"

namespace application {

struct GFX_dispatcherHookLinkTag;
using GFX_dispatcherHookLink = halde::HdBiLinkable<GFX_dispatcherHookLinkTag>;

// A receiver of named UI events. All receivers sit in one static list; a
// receiver joins at its front and Broadcast serves them from the back, so
// they get an event in the order in which they (last) joined. Delivery is
// synchronous and may nest. A receiver may join, leave or be destroyed inside
// any OnEvent, its own or another's: the walks under way skip a receiver that
// left and reach one that joined before they finish.
//
// Game thread only; the list has no lock.
class GFX_dispatcherHook : private GFX_dispatcherHookLink {
public:
    // Sends an event with its arguments to every receiver.
    static void Broadcast(const char* name, const GFxValue* args, std::uint32_t count);

    GFX_dispatcherHook(const GFX_dispatcherHook&) = delete;
    GFX_dispatcherHook& operator=(const GFX_dispatcherHook&) = delete;

    // Leaves the list (if in it) and joins again at its front.
    void Join() noexcept;
    bool IsJoined() const noexcept { return IsLinked(); }

    // The number of receivers in the list.
    static int CountReceivers() noexcept;

    // Whether the event name (a range of length characters) is exactly
    // `expected`: a name with more or fewer characters is another event.
    static bool IsEvent(const char* name, std::size_t length, const char* expected) noexcept;

protected:
    // Asks a receiver made with kJoinLater not to join at construction.
    enum JoinLater { kJoinLater };

    // Joins the list.
    GFX_dispatcherHook() noexcept;
    // Stays out of the list until Join: receivers that must not hear events
    // before they are set up (the movie nodes join when their movie exists).
    explicit GFX_dispatcherHook(JoinLater) noexcept {}
    virtual ~GFX_dispatcherHook();

    // The event name is a range of `length` characters, not terminated.
    virtual void OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count) = 0;

private:
    struct Walk;

    void Leave() noexcept;

    // The walks under way, innermost first.
    static Walk* s_ActiveWalks;
};

} // namespace application
