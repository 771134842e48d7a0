#pragma once

#include <optional>
#include <string>

namespace middleware::client {

// What the client knows about the running application.
class ClientApps {
public:
    // The language the user chose for the game, as the client names it
    // ("english", "japanese", ...): the one set through SetGameLanguage,
    // else the environment variable TARN_LANGUAGE when it is set (even when
    // empty), else "english".
    std::string GetCurrentGameLanguage() const;

    void SetGameLanguage(std::string language) { m_Language = std::move(language); }

private:
    std::optional<std::string> m_Language;
};

} // namespace middleware::client
