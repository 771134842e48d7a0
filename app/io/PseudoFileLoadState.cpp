/*
 * Gives a wait without a file the shape of a poll state: the holder makes one entity, hands out
 * references to it, and on completion moves its state from queued to loaded before dropping its
 * own pointer.
 */
#include "app/io/PseudoFileLoadState.h"

#include <cstdio>

#include "app/io/FileContentsBase.h"

namespace application {

namespace {

// Serial of pseudo entities; the first one made gets 1.
std::atomic<std::uint32_t> g_PseudoSerial{0};

std::string MakePseudoName(const void* entity)
{
    const std::uint32_t serial = g_PseudoSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    char name[64];
    std::snprintf(name, sizeof name, "pseudo pollable(%08x):%p", static_cast<unsigned>(serial), entity);
    return name;
}

} // namespace

PseudoFileLoadState::Entity::Entity() : m_Name(MakePseudoName(this)) {}

halde::HdRefCountablePtr<FileContentsBase> PseudoFileLoadState::Entity::GetContents() { return nullptr; }

bool PseudoFileLoadState::Entity::Finish(int state) noexcept
{
    // Only a queued entity can move, so a failure set earlier through Finish survives the holder's
    // later Complete.
    std::int32_t expected = kPollStateQueued;
    return m_State.compare_exchange_strong(expected, state, std::memory_order_acq_rel);
}

PseudoFileLoadState::PseudoFileLoadState() : m_Entity(halde::MakeRefCounted<Entity>()) {}

FileContentsRef PseudoFileLoadState::MakeRef() const { return FileContentsRef(m_Entity.Get()); }

void PseudoFileLoadState::Complete()
{
    if (!m_Entity) return;
    m_Entity->Finish(kPollStateLoaded);
    m_Entity.Reset();
}

} // namespace application
