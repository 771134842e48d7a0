#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/input/Input.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// What the coin indicator asks of the parts above it: the battle's game
// states, scores and clock, the training's key recording, the loaded replay,
// the message translator, the screen-text drawer, the UI event receivers and
// the sound engine. Each operation stands for one call of the neighbour.
// The program installs its own at start-up; until then (and in tests of the
// layers below) the offline one answers: no game is played, no text is made
// or sent, no sound is posted, and the users are taken at once because
// there is no text drawer to wait for. Game thread only.
class CoinIndicatorEnvironment {
public:
    // A persistent screen text, drawn every frame while it lives.
    class Text {
    public:
        virtual ~Text() = default;
        virtual void SetText(std::string_view utf8) = 0;
        // A, R, G, B from the top byte; the alpha goes to the text's filter
        // too, so that a hidden text leaves no shadow.
        virtual void SetColor(std::uint32_t argb) = 0;
    };

    // How a screen text is made.
    struct TextRequest {
        // Horizontal alignment in the rectangle.
        enum Align : int { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

        std::string m_Text;
        std::string_view m_Font;
        float m_Size = 0.0f;
        std::uint32_t m_Color = 0xFFFFFFFFu;
        int m_Align = kAlignLeft;
        // Centred vertically in the rectangle instead of from its top.
        bool m_FlgCentreVertically = false;
        float m_Left = 0.0f;
        float m_Top = 0.0f;
        float m_Right = 0.0f;
        float m_Bottom = 0.0f;
    };

    // A sound-engine game object of the indicator's own.
    class Sound {
    public:
        virtual ~Sound() = default;
        virtual void PostEvent(const char* event) = 0;
    };

    virtual ~CoinIndicatorEnvironment() = default;

    // --- Battle profile ------------------------------------------------------
    virtual int GetGameState(int side) = 0;
    // The profile's game-state transition, with its book-keeping.
    virtual void SetGameState(int side, int state) = 0;
    // The side that joined second.
    virtual int GetChallengerSide() = 0;
    virtual std::int32_t GetBattleScore(int side) = 0;
    // Consecutive wins.
    virtual std::int32_t GetWinCount(int side) = 0;
    // The round time left, 16.16 seconds.
    virtual std::int32_t GetRoundTimeCount() = 0;
    // The Input the side plays with; null without one.
    virtual halde::HdRefCountablePtr<Input> GetSideInput(int side) = 0;

    // --- Training and replays ----------------------------------------------------
    // 0 none, 1 recording, 2 playing back, 3 playing back in a loop.
    virtual int GetKeyRecordMode() = 0;
    // Frames the side's fighter has recorded so far.
    virtual std::uint32_t GetRecordedFrameCount(int side) = 0;
    // The side's player name in the loaded replay record; none without one.
    virtual std::optional<std::string> GetReplayPlayerName(int side) = 0;

    // --- Texts ---------------------------------------------------------------------
    virtual bool IsTranslatorReady() = 0;
    // The display text of a message id; empty while the translator is not
    // ready.
    virtual std::string ConvertMessageID(const char* id) = 0;
    virtual bool IsTextDrawerReady() = 0;
    // A new persistent text with the drawer's text filter; null while the
    // drawer cannot make texts.
    virtual std::unique_ptr<Text> CreateText(const TextRequest& request) = 0;
    // Sends "eventStateString" to every UI event receiver with the side, the
    // text and, when given, the font name.
    virtual void BroadcastStateString(int side, const std::string& text, const char* font) = 0;

    // --- Sound -----------------------------------------------------------------------
    // A new game object; null without a sound engine.
    virtual std::unique_ptr<Sound> CreateSoundObject() = 0;

    // The installed environment, else the offline one.
    static CoinIndicatorEnvironment& GetCurrent();
    // Installs an environment (the caller keeps it alive); null puts the
    // offline one back.
    static void Install(CoinIndicatorEnvironment* environment) noexcept;
};

} // namespace application
