#pragma once

#include "app/online/transport/OskSocket.h"

#include <memory>

namespace application {

class OskContext;
struct OskInterface;

// Owns one socket for its owner (the lobby connection): the owner connects
// or accepts it, and closes and terminates it when done. A holder that goes
// away with its socket still in the list takes it out first.
class OskSocketHolder {
public:
    // A socket on the program's stack, initialised on the online device's
    // interface.
    static std::unique_ptr<OskSocketHolder> Create();
    // A socket on `context`, initialised on its online device's interface.
    static std::unique_ptr<OskSocketHolder> CreateOnDevice(OskContext& context);
    // A socket on `context`, initialised on `dev`; null when it cannot be.
    static std::unique_ptr<OskSocketHolder> Create(OskContext& context, OskInterface* dev);

    ~OskSocketHolder();

    OskSocketHolder(const OskSocketHolder&) = delete;
    OskSocketHolder& operator=(const OskSocketHolder&) = delete;

    OskSocket* GetSocket() noexcept { return m_Socket.get(); }
    OskContext& GetContext() noexcept { return m_Context; }

private:
    explicit OskSocketHolder(OskContext& context);

    OskContext& m_Context;
    std::unique_ptr<OskSocket> m_Socket;
};

} // namespace application
