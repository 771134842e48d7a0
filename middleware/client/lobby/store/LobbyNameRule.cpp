#include "middleware/client/lobby/store/LobbyNameRule.h"

#include <cstddef>

namespace middleware::client::lobby {

namespace {

// The length of the UTF-8 sequence that starts with lead, 0 when no
// sequence starts with it.
std::size_t GetUtf8Length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

} // namespace

bool IsWellFormedUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = GetUtf8Length(lead);
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        if (length > 1) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // Over-long forms, UTF-16 surrogates and numbers above U+10FFFF.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

bool IsValidLobbyName(std::string_view name)
{
    return name.find('\0') == std::string_view::npos && IsWellFormedUtf8(name);
}

} // namespace middleware::client::lobby
