#pragma once

#include <cstddef>

namespace application {

// A value of the UI kit, passed with UI events: a type word and a boolean, a
// double-precision number or a NUL-terminated string that the sender owns for
// the duration of the call.
class GFxValue {
public:
    enum Type : int { kUndefined = 0, kNull = 1, kBoolean = 2, kNumber = 3, kString = 4 };

    GFxValue() noexcept = default;
    GFxValue(std::nullptr_t) noexcept : m_Type(kNull) {}
    GFxValue(bool value) noexcept : m_Type(kBoolean), m_Boolean(value) {}
    GFxValue(double value) noexcept : m_Type(kNumber), m_Number(value) {}
    GFxValue(const char* value) noexcept : m_Type(value ? kString : kNull), m_String(value) {}

    Type GetType() const noexcept { return m_Type; }
    bool GetBool() const noexcept { return m_Type == kBoolean && m_Boolean; }
    double GetNumber() const noexcept { return m_Type == kNumber ? m_Number : 0.0; }
    // Null unless the value is a string.
    const char* GetString() const noexcept { return m_Type == kString ? m_String : nullptr; }

private:
    Type m_Type = kUndefined;
    union {
        bool m_Boolean;
        double m_Number = 0.0;
        const char* m_String;
    };
};

} // namespace application
