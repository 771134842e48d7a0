#pragma once

#include <cstdint>

namespace application {

// A context of the online match layer. The main context carries this
// machine's client number, the number the match layer's log lines show
// after "c"; offline it is 0.
class OskMatchImpl {
public:
    static OskMatchImpl& GetMain();

    OskMatchImpl(const OskMatchImpl&) = delete;
    OskMatchImpl& operator=(const OskMatchImpl&) = delete;

    std::uint8_t GetClientNumber() const noexcept { return m_ClientNumber; }

private:
    OskMatchImpl() = default;

    std::uint8_t m_ClientNumber = 0;
};

} // namespace application
