#pragma once

#include "middleware/client/Client.h"

namespace middleware::client::test {

// A world of clients that share one lobby service, for the scripted lobby
// cases: the clients of an in-process hub, or clients signed in to a lobby
// service over TCP. Every client is signed in and on its pump's thread (the
// test's) when the world is made.
class LobbyWorld {
public:
    virtual ~LobbyWorld() = default;

    virtual const char* Name() const = 0;
    virtual int Size() const = 0;
    virtual Client& At(int index) = 0;
    // Returns once the service has handled every request made so far and
    // every client has delivered, through its pump, all the service sent it
    // (answers, events and what handlers caused in turn).
    virtual void Pump() = 0;
    // A friendship kept by the service between two clients' users.
    virtual void MakeFriends(int a, int b) = 0;
    // Ends one client's connection as a loss (not a sign-out); the others
    // see it leave every lobby as disconnected.
    virtual void Disconnect(int index) = 0;
};

} // namespace middleware::client::test
