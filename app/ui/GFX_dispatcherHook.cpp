#include "app/ui/GFX_dispatcherHook.h"

#include <cstring>

namespace application {

namespace {

GFX_dispatcherHookLink& ListHead() noexcept
{
    static GFX_dispatcherHookLink head;
    return head;
}

} // namespace

// One Broadcast under way: the receiver it serves next (towards the front),
// or the head when it is done.
struct GFX_dispatcherHook::Walk {
    GFX_dispatcherHookLink* m_Next;
    Walk* m_Outer;
};

GFX_dispatcherHook::Walk* GFX_dispatcherHook::s_ActiveWalks = nullptr;

GFX_dispatcherHook::GFX_dispatcherHook() noexcept { Join(); }

GFX_dispatcherHook::~GFX_dispatcherHook() { Leave(); }

void GFX_dispatcherHook::Join() noexcept
{
    Leave();
    ListHead().InsertAfter(*this);
}

void GFX_dispatcherHook::Leave() noexcept
{
    if (!IsLinked()) return;
    // A walk about to serve this receiver serves the one after it instead.
    for (Walk* walk = s_ActiveWalks; walk; walk = walk->m_Outer) {
        if (walk->m_Next == this) walk->m_Next = GetPrev();
    }
    Unlink();
}

int GFX_dispatcherHook::CountReceivers() noexcept
{
    int count = 0;
    const GFX_dispatcherHookLink& head = ListHead();
    for (const GFX_dispatcherHookLink* link = head.GetNext(); link != &head; link = link->GetNext()) ++count;
    return count;
}

bool GFX_dispatcherHook::IsEvent(const char* name, std::size_t length, const char* expected) noexcept
{
    return length == std::strlen(expected) && std::memcmp(name, expected, length) == 0;
}

void GFX_dispatcherHook::Broadcast(const char* name, const GFxValue* args, std::uint32_t count)
{
    const std::size_t length = std::strlen(name);
    GFX_dispatcherHookLink& head = ListHead();
    Walk walk{head.GetPrev(), s_ActiveWalks};
    // A receiver's error (a Lua error thrown through a script's broadcast)
    // ends the walk: it must not stay on the list of walks under way.
    struct ActiveScope {
        Walk& m_Walk;
        explicit ActiveScope(Walk& walk) noexcept : m_Walk(walk) { s_ActiveWalks = &walk; }
        ~ActiveScope() { s_ActiveWalks = m_Walk.m_Outer; }
        ActiveScope(const ActiveScope&) = delete;
        ActiveScope& operator=(const ActiveScope&) = delete;
    } scope(walk);
    while (walk.m_Next != &head) {
        auto* receiver = static_cast<GFX_dispatcherHook*>(walk.m_Next);
        walk.m_Next = receiver->GetPrev();
        receiver->OnEvent(name, length, args, count);
    }
}

} // namespace application
