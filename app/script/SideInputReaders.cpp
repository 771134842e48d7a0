#include "app/script/SideInputReaders.h"

#include <array>

#include "app/input/InputHook.h"
#include "app/save/CoinIndicator.h"

namespace application {

namespace {

// The two readers as the player port keeps them, on the program's input
// root.
class StandInSideReaders final : public SideInputReaders, public InputHook {
public:
    const InputReader& GetSideReader(int side) override { return m_Readers[static_cast<std::size_t>(side & 1)]; }

    void OnInputFrame(InputRoot& /*root*/) override { Step(); }
    void OnExtraFrame(InputRoot& /*root*/) override { Step(); }

private:
    void Step()
    {
        if (!m_FlgBound) Bind();
        if (!m_FlgBound) return;
        for (InputReader& reader : m_Readers) reader.Update();
    }

    // Once the coin indicator has users: reader 0 on user 0 and, when there
    // is a second user, reader 1 on user 1.
    void Bind()
    {
        const CoinIndicator& indicator = CoinIndicator::GetInstance();
        const int users = indicator.GetUserCount();
        if (users < 1) return;
        m_Readers[0].Bind(indicator.GetUserInput(0));
        if (users >= 2) m_Readers[1].Bind(indicator.GetUserInput(1));
        m_FlgBound = true;
    }

    std::array<InputReader, 2> m_Readers{};
    bool m_FlgBound = false;
};

SideInputReaders* g_InstalledReaders = nullptr;

} // namespace

SideInputReaders& SideInputReaders::GetInstance()
{
    if (g_InstalledReaders) return *g_InstalledReaders;
    static StandInSideReaders standIn;
    return standIn;
}

void SideInputReaders::Install(SideInputReaders* readers) noexcept { g_InstalledReaders = readers; }

} // namespace application
