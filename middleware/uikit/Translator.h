#pragma once

#include <string>

#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Translates the texts of movies that begin with "@" (state kind 3). The
// capabilities are read and ignored: every "@" text is asked for, and the
// kit always wraps the result itself.
class Translator : public State {
public:
    static constexpr int kStateKind = kStateTranslator;

    Translator() noexcept : State(kStateKind) {}

    virtual unsigned GetCaps() { return 0; }
    // The translation of key (the text after the "@"); false when there is
    // none, and the text stays as it is.
    virtual bool Translate(const char* key, std::string& translated) = 0;
};

} // namespace middleware::uikit
