#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/core/RendererHook.h"
#include "halde/HdThread.h"

namespace application {

// The platform event dispatcher. Events queued for it are handed, at the end
// of the next frame (hook 5), to every handler in the order the handlers
// registered; each handler gets every event in the order it was queued. This platform produces
// no events: the dispatcher's thread ends as soon as it starts, and only
// tests queue events.
class NpUtil final : public RendererHook {
public:
    static constexpr std::size_t kPendingReserve = 127;

    struct Event {
        std::string m_Text;
    };

    class EventHandler {
    public:
        virtual void HandleEvent(const Event& event) = 0;

    protected:
        ~EventHandler() = default;
    };

    // Owns the pending events and the handler list; its thread's body
    // returns at once.
    class NpBasicEventDispatcher final : public halde::HdThread::Runnable {
    public:
        static constexpr std::size_t kThreadStackSize = 16 * 1024;

        NpBasicEventDispatcher();
        ~NpBasicEventDispatcher() override;
        NpBasicEventDispatcher(const NpBasicEventDispatcher&) = delete;
        NpBasicEventDispatcher& operator=(const NpBasicEventDispatcher&) = delete;

        int Run(halde::HdThread& thread) override;

        void AddHandler(EventHandler& handler) { m_Handlers.push_back(&handler); }
        void RemoveHandler(EventHandler& handler);
        void Queue(Event event);
        // Takes the pending events and hands each to every handler.
        void Dispatch();

        bool HasThreadEnded() const noexcept { return m_FlgThreadEnded; }
        std::size_t GetPendingCapacity() const;
        int GetBusyCount() const;

    private:
        halde::HdThread m_Thread{kThreadStackSize};
        bool m_FlgThreadEnded = false;
        std::vector<EventHandler*> m_Handlers;
        mutable std::mutex m_CriticalSection;
        std::vector<Event> m_Pending;
        int m_BusyCount = 0;
    };

    static NpUtil& GetInstance();

    void OnRendererEvent(int code) override;

    NpBasicEventDispatcher& GetDispatcher() noexcept { return m_Dispatcher; }

private:
    NpUtil();

    NpBasicEventDispatcher m_Dispatcher;
};

} // namespace application
