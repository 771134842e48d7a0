#include "app/scriptlib/SideInputReaders.h"

#include "app/battle/fighter/PlayerPort.h"

namespace application {

namespace {

// The player port's readers: it binds them to the coin indicator's first two
// users and updates them in its input frame.
class PortSideReaders final : public SideInputReaders {
public:
    const InputReader& GetSideReader(int side) override { return PlayerPort::GetInstance().GetInputReader(side); }
};

SideInputReaders* g_InstalledReaders = nullptr;

} // namespace

SideInputReaders& SideInputReaders::GetInstance()
{
    if (g_InstalledReaders) return *g_InstalledReaders;
    static PortSideReaders port;
    return port;
}

void SideInputReaders::Install(SideInputReaders* readers) noexcept { g_InstalledReaders = readers; }

} // namespace application
