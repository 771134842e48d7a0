#pragma once

namespace halde {

// An intrusive doubly linked list link. A list is a head link of the same
// shape that is its own sentinel: an empty head points to itself both ways.
// Tag tells links of one class apart, so that one object can derive from
// several links and sit in several lists at once. Lists never own their links;
// an owner unlinks itself in its destructor.
template <class Tag>
class HdBiLinkable {
public:
    HdBiLinkable() noexcept : m_Next(this), m_Prev(this) {}
    // Links describe a position in a list; a copied object is in no list.
    HdBiLinkable(const HdBiLinkable&) noexcept : HdBiLinkable() {}
    HdBiLinkable& operator=(const HdBiLinkable&) noexcept { return *this; }
    ~HdBiLinkable() = default;

    bool IsLinked() const noexcept { return m_Next != this; }
    HdBiLinkable* GetNext() const noexcept { return m_Next; }
    HdBiLinkable* GetPrev() const noexcept { return m_Prev; }

    // Inserts link before this one; on a head that is the end of its list.
    void InsertBefore(HdBiLinkable& link) noexcept
    {
        link.m_Prev = m_Prev;
        link.m_Next = this;
        m_Prev->m_Next = &link;
        m_Prev = &link;
    }

    // Inserts link after this one; on a head that is the front of its list.
    void InsertAfter(HdBiLinkable& link) noexcept { m_Next->InsertBefore(link); }

    // Each neighbour points to the other; the link then points to itself, so
    // unlinking twice is harmless.
    void Unlink() noexcept
    {
        m_Next->m_Prev = m_Prev;
        m_Prev->m_Next = m_Next;
        m_Next = this;
        m_Prev = this;
    }

private:
    HdBiLinkable* m_Next; // toward the list's end
    HdBiLinkable* m_Prev; // toward the list's start
};

// A list head over links of one tag whose owners are of type Owner (which
// derives from HdBiLinkable<Tag>).
template <class Owner, class Tag>
class HdBiList {
public:
    using Link = HdBiLinkable<Tag>;

    HdBiList() noexcept = default;
    HdBiList(const HdBiList&) = delete;
    HdBiList& operator=(const HdBiList&) = delete;
    // Leaves every link unlinked so none points into a dead head.
    ~HdBiList() { UnlinkAll(); }

    bool IsEmpty() const noexcept { return !m_Head.IsLinked(); }

    void PushBack(Owner& owner) noexcept { m_Head.InsertBefore(AsLink(owner)); }
    void PushFront(Owner& owner) noexcept { m_Head.InsertAfter(AsLink(owner)); }

    Owner* GetFirst() const noexcept { return OwnerOf(m_Head.GetNext()); }
    Owner* GetLast() const noexcept { return OwnerOf(m_Head.GetPrev()); }

    // Walks from the first link to the head. The next link is taken before the
    // owner is called, so the owner may unlink itself, or be destroyed, during
    // its own call without disturbing the walk.
    template <class Fn>
    void ForEach(Fn&& fn) const
    {
        const Link* head = &m_Head;
        for (Link* link = m_Head.GetNext(); link != head;) {
            Link* next = link->GetNext();
            fn(*static_cast<Owner*>(link));
            link = next;
        }
    }

    int Count() const noexcept
    {
        int count = 0;
        for (const Link* link = m_Head.GetNext(); link != &m_Head; link = link->GetNext()) ++count;
        return count;
    }

    void UnlinkAll() noexcept
    {
        while (m_Head.IsLinked()) m_Head.GetNext()->Unlink();
    }

private:
    static Link& AsLink(Owner& owner) noexcept { return static_cast<Link&>(owner); }
    Owner* OwnerOf(Link* link) const noexcept { return link == &m_Head ? nullptr : static_cast<Owner*>(link); }

    mutable Link m_Head;
};

} // namespace halde
