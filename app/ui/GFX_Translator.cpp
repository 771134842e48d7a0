/*
 * Looks up a movie text through the shared Translator and writes the caller's string only on
 * success, so a false return leaves it untouched.
 */
#include "app/ui/GFX_Translator.h"

#include "app/ui/Translator.h"

namespace application {

bool GFX_Translator::Translate(const char* key, std::string& translated)
{
    application::Translator& translator = application::Translator::GetInstance();
    if (!key || !translator.IsReady()) return false;
    std::optional<std::string> text = translator.ConvertMessageID(key);
    if (!text) return false;
    translated = std::move(*text);
    return true;
}

} // namespace application
