#pragma once

#include "middleware/uikit/Translator.h"

namespace application {

// The program's translator of the movies' "@" texts (the kit hands over
// the text after the "@"): the Translator's text of that message id once
// the translation script is installed; before, and when a conversion gives
// nothing, the text stays as it is.
class GFX_Translator final : public middleware::uikit::Translator {
public:
    static constexpr unsigned kCaps = 4;

    unsigned GetCaps() override { return kCaps; }
    bool Translate(const char* key, std::string& translated) override;
};

} // namespace application
