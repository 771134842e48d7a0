#pragma once

#include <cstdint>

#include "halde/HdBiLinkable.h"

namespace application {

// The stage audience's event list: the battle tells every listener (the
// stage's scroll nodes, objects nodes and root) what happens with one of the
// event kinds below. One program-wide list, built on first use and kept to
// the end; listeners append themselves and leave it when destroyed. Game
// thread only; the list has no lock.
class BattleAudienceDispatcher {
public:
    enum EventKind : std::int32_t {
        kRoundStart = 0,
        kRoundCall = 1,
        kKOCall = 2,
        kWinnerCall = 3,
        kCameraQuake = 4,
        kComboExcitement = 5,
        kHoldPlayer1 = 6,
        kHoldPlayer2 = 7,
    };

    struct ListenerLinkTag;
    using ListenerLink = halde::HdBiLinkable<ListenerLinkTag>;

    class Listener : public ListenerLink {
    public:
        // Leaves the list.
        virtual ~Listener() { Unlink(); }
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        virtual void OnAudienceEvent(std::int32_t kind) = 0;

        // Appends the listener at the end of the list (after leaving it, if
        // it was in it).
        void JoinListeners() noexcept;

    protected:
        Listener() = default;
    };

    using ListenerList = halde::HdBiList<Listener, ListenerLinkTag>;

    // The one list, first listener first.
    static ListenerList& GetListeners();

    // Calls every listener from the first to the last. Each listener's
    // successor is taken before it is called, so a listener may leave the
    // list (or be destroyed) while it handles the event.
    static void Notify(std::int32_t kind);
};

} // namespace application
