#pragma once

#include "middleware/uikit/Translator.h"

namespace application {

// The program's translator of "@" texts in movies. No message table is
// reachable from here yet: every key stays as it is.
class GFX_Translator final : public middleware::uikit::Translator {
public:
    bool Translate(const char*, std::string&) override { return false; }
};

} // namespace application
