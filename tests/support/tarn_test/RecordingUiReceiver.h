#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/GFX_dispatcherHook.h"

namespace tarn_test {

// A UI event receiver that records every event it gets, with copies of the
// arguments, and may run a test's action inside OnEvent. Joins the receiver
// list when made, like every receiver.
class RecordingUiReceiver final : public application::GFX_dispatcherHook {
public:
    struct Value {
        application::GFxValue::Type m_Type;
        bool m_Bool = false;
        double m_Number = 0.0;
        std::string m_String;

        bool operator==(const Value&) const = default;
    };

    struct Event {
        std::string m_Name;
        std::vector<Value> m_Args;
    };

    static Value Bool(bool value) { return {application::GFxValue::kBoolean, value, 0.0, {}}; }
    static Value Number(double value) { return {application::GFxValue::kNumber, false, value, {}}; }
    static Value String(std::string value) { return {application::GFxValue::kString, false, 0.0, std::move(value)}; }

    explicit RecordingUiReceiver(std::string label = {}, std::vector<std::string>* order = nullptr)
        : m_Label(std::move(label)), m_Order(order)
    {
    }

    // The names of the events received, oldest first.
    std::vector<std::string> GetNames() const
    {
        std::vector<std::string> names;
        for (const Event& event : m_Events) names.push_back(event.m_Name);
        return names;
    }

    std::vector<Event> m_Events;
    // Runs after the event was recorded; may delete this receiver.
    std::function<void()> m_OnEvent;

protected:
    void OnEvent(const char* name, std::size_t length, const application::GFxValue* args,
                 std::uint32_t count) override
    {
        Event event{std::string(name, length), {}};
        for (std::uint32_t i = 0; i < count; ++i) {
            const application::GFxValue& arg = args[i];
            const char* text = arg.GetString();
            event.m_Args.push_back({arg.GetType(), arg.GetBool(), arg.GetNumber(), text ? text : ""});
        }
        m_Events.push_back(std::move(event));
        if (m_Order) m_Order->push_back(m_Label);
        if (m_OnEvent) {
            // The action may destroy this receiver: take it off first.
            std::function<void()> action = m_OnEvent;
            action();
        }
    }

private:
    std::string m_Label;
    std::vector<std::string>* m_Order;
};

} // namespace tarn_test
