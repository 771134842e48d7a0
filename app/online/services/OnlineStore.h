#pragma once

#include <string>

namespace application {

// The platform store as the game's scripts reach it: opening the store and
// the id of a publicity message that advertises an unlockable character.
// Every operation has a result for a platform without a store, so the
// interface can be used as it is. Game thread.
class OnlineStore {
public:
    // The store a test has put in place, else the program's (an
    // OnlineStoreImpl, built on first use).
    static OnlineStore& GetInstance();

    virtual ~OnlineStore() = default;

    // Opens the store; whether it opened.
    virtual bool Browse() { return false; }
    // Asks for the current publicity message; whether the answer is still
    // on its way.
    virtual bool RequestPublicityMessageCheck() { return false; }
    // Whether the publicity message check has ended.
    virtual bool IsPublicityMessageCheckDone() { return true; }
    // The message's text id; empty when there is no message.
    virtual std::string GetPublicityMessageId() const { return {}; }
};

// Puts another store in place of the program's while it lives (tests); the
// one before it comes back afterwards.
class ScopedOnlineStore {
public:
    explicit ScopedOnlineStore(OnlineStore& store);
    ~ScopedOnlineStore();
    ScopedOnlineStore(const ScopedOnlineStore&) = delete;
    ScopedOnlineStore& operator=(const ScopedOnlineStore&) = delete;

private:
    OnlineStore* m_Previous;
};

} // namespace application
