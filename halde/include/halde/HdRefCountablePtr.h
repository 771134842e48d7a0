#pragma once

#include <cstddef>
#include <utility>

namespace halde {

// Marks a raw pointer whose reference the smart pointer takes over instead of
// adding one (a freshly built object already counts its creator).
struct HdAdoptRef {};
inline constexpr HdAdoptRef kAdoptRef{};

// Holder of one reference to an HdRefCountable object.
template <class T>
class HdRefCountablePtr {
public:
    HdRefCountablePtr() noexcept = default;
    HdRefCountablePtr(std::nullptr_t) noexcept {}

    // Adds a reference for this holder.
    explicit HdRefCountablePtr(T* object) noexcept : m_Object(object)
    {
        if (m_Object) m_Object->AddRef();
    }
    // Takes over the caller's reference.
    HdRefCountablePtr(T* object, HdAdoptRef) noexcept : m_Object(object) {}

    HdRefCountablePtr(const HdRefCountablePtr& other) noexcept : HdRefCountablePtr(other.m_Object) {}
    HdRefCountablePtr(HdRefCountablePtr&& other) noexcept : m_Object(std::exchange(other.m_Object, nullptr)) {}

    template <class U>
    HdRefCountablePtr(const HdRefCountablePtr<U>& other) noexcept : HdRefCountablePtr(other.Get()) {}

    ~HdRefCountablePtr() { Reset(); }

    // Add to the new object first, store, then release the old one, so that
    // assigning an object to itself keeps it alive.
    HdRefCountablePtr& operator=(const HdRefCountablePtr& other) noexcept
    {
        Assign(other.m_Object);
        return *this;
    }
    HdRefCountablePtr& operator=(HdRefCountablePtr&& other) noexcept
    {
        if (this != &other) {
            T* previous = std::exchange(m_Object, std::exchange(other.m_Object, nullptr));
            if (previous) previous->Release();
        }
        return *this;
    }
    HdRefCountablePtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    void Assign(T* object) noexcept
    {
        if (object) object->AddRef();
        T* previous = std::exchange(m_Object, object);
        if (previous) previous->Release();
    }

    void Reset() noexcept
    {
        if (T* previous = std::exchange(m_Object, nullptr)) previous->Release();
    }

    // Gives the held reference to the caller.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_Object, nullptr); }

    T* Get() const noexcept { return m_Object; }
    T* operator->() const noexcept { return m_Object; }
    T& operator*() const noexcept { return *m_Object; }
    explicit operator bool() const noexcept { return m_Object != nullptr; }

    friend bool operator==(const HdRefCountablePtr& a, const HdRefCountablePtr& b) noexcept { return a.m_Object == b.m_Object; }
    friend bool operator==(const HdRefCountablePtr& a, std::nullptr_t) noexcept { return a.m_Object == nullptr; }

private:
    T* m_Object = nullptr;
};

// Builds an object and holds its first reference.
template <class T, class... Args>
HdRefCountablePtr<T> MakeRefCounted(Args&&... args)
{
    return HdRefCountablePtr<T>(new T(std::forward<Args>(args)...), kAdoptRef);
}

} // namespace halde
