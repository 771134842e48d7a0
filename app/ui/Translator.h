#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class Renderer;
class TranslatorBattleFacts;

// Message translation: "ui/translate.lua" runs in the main Lua state with
// the global table `Translator` as its environment and turns message ids
// ("MAINMENU_12", "WIN_MES") into the texts of the owner's language. The
// Translator gives the script its native functions (the selectors of
// language and avatars) and offers the conversions to scripts (the table's
// IDConvert and debug functions) and to native callers (the movies' "@"
// texts, the movie library's TranslateMessage, captions).
//
// A conversion raises its Lua errors in the state that runs it: a script's
// call gets them like any error of its own; a native caller's conversion
// runs protected in the main state, where an error is reported and stops
// the program in order. Game thread only.
class Translator {
public:
    class LuaCodeContainer;

    static constexpr const char* kPath = "ui/translate.lua";
    static constexpr const char* kTableName = "Translator";
    static constexpr const char* kSuffix = "_STEAM";

    static Translator& GetInstance();

    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Once per main state: keeps it, registers the first functions of the
    // table `Translator` (made when the global is nil) and starts loading
    // the script, which installs itself after a drawn frame; without a
    // device nothing loads. Later calls do nothing. facts must outlive the
    // Translator's hold on the state.
    void Install(LuaState& mainState, Renderer& renderer, TranslatorBattleFacts& facts);
    // Registers the script's own functions, runs the script with the table
    // `Translator` as its environment (its field `_G` is the global table)
    // and sets ready. A compile or run error is reported and fatal; the
    // Translator then stays not ready.
    void InstallScript(const char* text, std::size_t size);
    // Lets go of the main state before it closes; not ready from then on.
    void ReleaseLuaState() noexcept;

    bool IsReady() const noexcept { return m_FlgReady && m_LuaState; }

    // The display text of a message id; nothing while not ready or when the
    // conversion failed (reported and fatal).
    std::optional<std::string> ConvertMessageID(std::string_view id);
    // The text of a message path; the same rules.
    std::optional<std::string> ConvertMessageIDfromPath(std::string_view path);
    // A caption's text by path; the same rules.
    std::optional<std::string> TranslatedTextFromPath(std::string_view path);

    // The id as the script looks it up: "WIN_MES" for an id that contains
    // "WinMsg" (or "PVP_BATTLE_LIMIT_MESSAGE" once a playing side's wins
    // reach a versus limit above 0), and the suffix on the ids that carry
    // it.
    std::string MapMessageID(std::string_view id);
    // The conversions on a state that shares the main state's globals,
    // raising their Lua errors there.
    std::string ConvertMessageIDOn(lua_State* state, std::string_view id);
    std::string ConvertMessageIDfromPathOn(lua_State* state, std::string_view path);
    std::string TranslatedTextFromPathOn(lua_State* state, std::string_view path);

    TranslatorBattleFacts* GetBattleFacts() const noexcept { return m_Facts; }

private:
    Translator() = default;
    ~Translator();

    friend class LuaCodeContainer;

    halde::HdRefCountablePtr<LuaState> m_LuaState;
    TranslatorBattleFacts* m_Facts = nullptr;
    LuaCodeContainer* m_Container = nullptr;
    bool m_FlgReady = false;
};

} // namespace application
