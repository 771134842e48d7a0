#pragma once

#include <cstddef>

namespace middleware::uikit {

// A value passed between the program and a movie: undefined, null, a
// boolean, a double-precision number or a NUL-terminated string. Strings are
// borrowed: the one who passes the value owns the text for the call.
class Value {
public:
    enum Type : int { kUndefined = 0, kNull = 1, kBoolean = 2, kNumber = 3, kString = 4, kStringW = 5 };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept : m_Type(kNull) {}
    Value(bool value) noexcept : m_Type(kBoolean), m_Boolean(value) {}
    Value(double value) noexcept : m_Type(kNumber), m_Number(value) {}
    Value(const char* value) noexcept : m_Type(value ? kString : kNull), m_String(value) {}
    Value(const wchar_t* value) noexcept : m_Type(value ? kStringW : kNull), m_StringW(value) {}

    Type GetType() const noexcept { return m_Type; }
    bool IsUndefined() const noexcept { return m_Type == kUndefined; }
    bool GetBool() const noexcept { return m_Type == kBoolean && m_Boolean; }
    double GetNumber() const noexcept { return m_Type == kNumber ? m_Number : 0.0; }
    // Null unless the value is a string.
    const char* GetString() const noexcept { return m_Type == kString ? m_String : nullptr; }
    const wchar_t* GetStringW() const noexcept { return m_Type == kStringW ? m_StringW : nullptr; }

private:
    Type m_Type = kUndefined;
    union {
        bool m_Boolean;
        double m_Number = 0.0;
        const char* m_String;
        const wchar_t* m_StringW;
    };
};

} // namespace middleware::uikit
