/*
 * Keeps one publicity message id and drops it once the guest it advertises is unlocked. Both check
 * methods run the filter before answering, so a script that checks first and then reads the id
 * sees the filtered one. The request answers false and the done check true, so there is never
 * anything to wait for.
 */
#include "app/online/services/OnlineStoreImpl.h"

#include <array>

#include "app/progress/GameProgress.h"

namespace application {

namespace {

struct PublicityMessage {
    std::string_view m_Id;
    GameProgress::GuestFlag m_Unlock;
};

// Message 1 goes with flag D and message 2 with flag C.
constexpr std::array<PublicityMessage, 3> kPublicityMessages = {{
    {"T_PUBLICITY01_1", GameProgress::kGuestD},
    {"T_PUBLICITY01_2", GameProgress::kGuestC},
    {"T_PUBLICITY01_3", GameProgress::kGuestE},
}};

OnlineStore* g_StoreOverride = nullptr;

} // namespace

OnlineStore& OnlineStore::GetInstance()
{
    if (g_StoreOverride != nullptr) return *g_StoreOverride;
    static OnlineStoreImpl instance(GameProgress::GetInstance());
    return instance;
}

ScopedOnlineStore::ScopedOnlineStore(OnlineStore& store) : m_Previous(g_StoreOverride) { g_StoreOverride = &store; }

ScopedOnlineStore::~ScopedOnlineStore() { g_StoreOverride = m_Previous; }

// The cut happens before the id is stored: a 40-byte id keeps its first 31 bytes, while the
// 15-byte ids in the table pass whole.
OnlineStoreImpl::OnlineStoreImpl(GameProgress& progress, std::string_view publicityMessageId)
    : m_Progress(progress), m_PublicityMessageId(publicityMessageId.substr(0, kMaxIdSize))
{
}

bool OnlineStoreImpl::RequestPublicityMessageCheck()
{
    FilterPublicityMessage();
    return false;
}

bool OnlineStoreImpl::IsPublicityMessageCheckDone()
{
    FilterPublicityMessage();
    return true;
}

void OnlineStoreImpl::FilterPublicityMessage()
{
    for (const PublicityMessage& message : kPublicityMessages) {
        if (m_PublicityMessageId == message.m_Id && m_Progress.GuestUnlock(message.m_Unlock)) {
            // Nothing in this class sets the id again, so it stays empty even if the unlock flag
            // later changes.
            m_PublicityMessageId.clear();
            return;
        }
    }
}

} // namespace application
