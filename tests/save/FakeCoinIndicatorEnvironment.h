/*
 * Replaces the indicator's surroundings with plain data a test can set and read. Input goes in
 * through public fields that the getters hand back, with per-side values in two-element arrays.
 * Output gathers in m_Texts, m_Broadcasts and m_Sounds. The text and sound objects handed out
 * write back into those lists, so a test can still inspect them after the indicator has changed or
 * dropped them.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save/CoinIndicatorEnvironment.h"

namespace tarn_test {

// A scripted neighbourhood of the coin indicator: the battle's numbers are
// what the test sets, the translator gives each id's text from a table once
// it is ready, and texts, broadcasts and sounds are recorded.
class FakeCoinIndicatorEnvironment final : public application::CoinIndicatorEnvironment {
public:
    // A made text, alive while the indicator holds it.
    struct TextRecord {
        // Stays as first asked, while m_Text and m_Color follow later SetText and SetColor calls.
        TextRequest m_Request;
        std::string m_Text;
        std::uint32_t m_Color = 0;
        bool m_FlgAlive = true;
    };

    struct Broadcast {
        int m_Side;
        std::string m_Text;
        std::string m_Font; // "-" for none

        // Compares all three fields, so a whole list of expected broadcasts can be checked at
        // once.
        bool operator==(const Broadcast&) const = default;
    };

    int GetGameState(int side) override { return m_GameStates[Index(side)]; }
    // Only a side that is not playing starts, as the battle profile does
    // from ready and from waiting to continue.
    void SetGameState(int side, int state) override
    {
        // Counted before the checks, so a refused request still shows in the count.
        ++m_SetGameStateCalls;
        int& own = m_GameStates[Index(side)];
        // State 1 is taken from 0 or 2. A request for another state changes nothing, so a test
        // that needs state 2 writes m_GameStates itself.
        if (state == 1 && (own == 0 || own == 2) && !m_FlgRefuseStart) own = state;
    }
    int GetChallengerSide() override { return m_ChallengerSide; }
    std::int32_t GetBattleScore(int side) override { return m_Scores[Index(side)]; }
    std::int32_t GetWinCount(int side) override { return m_WinCounts[Index(side)]; }
    std::int32_t GetRoundTimeCount() override { return m_RoundTimeCount; }
    halde::HdRefCountablePtr<application::Input> GetSideInput(int side) override { return m_SideInputs[Index(side)]; }
    int GetKeyRecordMode() override { return m_KeyRecordMode; }
    std::uint32_t GetRecordedFrameCount(int side) override { return m_RecordedFrames[Index(side)]; }
    std::optional<std::string> GetReplayPlayerName(int side) override { return m_ReplayNames[Index(side)]; }

    bool IsTranslatorReady() override { return m_FlgTranslatorReady; }
    std::string ConvertMessageID(const char* id) override
    {
        if (!m_FlgTranslatorReady) return {};
        const auto found = m_Messages.find(id);
        // An unknown id gives an empty string, the same answer as a translator that is not ready.
        return found == m_Messages.end() ? std::string() : found->second;
    }
    bool IsTextDrawerReady() override { return m_FlgDrawerReady; }
    std::unique_ptr<Text> CreateText(const TextRequest& request) override
    {
        // Null leaves no record, so m_Texts holds only texts that were really made.
        if (!m_FlgDrawerReady) return nullptr;
        auto record = std::make_shared<TextRecord>();
        record->m_Request = request;
        record->m_Text = request.m_Text;
        record->m_Color = request.m_Color;
        // Shared with the returned FakeText, so the record can still be read after the indicator
        // lets the text go.
        m_Texts.push_back(record);
        return std::make_unique<FakeText>(record);
    }
    void BroadcastStateString(int side, const std::string& text, const char* font) override
    {
        m_Broadcasts.push_back({side, text, font ? font : "-"});
    }
    std::unique_ptr<Sound> CreateSoundObject() override { return std::make_unique<FakeSound>(m_Sounds); }

    // The live texts made with that font, oldest first.
    std::vector<std::shared_ptr<TextRecord>> LiveTexts(std::string_view font) const
    {
        std::vector<std::shared_ptr<TextRecord>> found;
        for (const auto& text : m_Texts) {
            if (text->m_FlgAlive && text->m_Request.m_Font == font) found.push_back(text);
        }
        return found;
    }

    std::array<int, 2> m_GameStates{};
    bool m_FlgRefuseStart = false;
    int m_SetGameStateCalls = 0;
    int m_ChallengerSide = 0;
    std::array<std::int32_t, 2> m_Scores{};
    std::array<std::int32_t, 2> m_WinCounts{};
    std::int32_t m_RoundTimeCount = 0;
    std::array<halde::HdRefCountablePtr<application::Input>, 2> m_SideInputs;
    int m_KeyRecordMode = 0;
    std::array<std::uint32_t, 2> m_RecordedFrames{};
    std::array<std::optional<std::string>, 2> m_ReplayNames;
    bool m_FlgTranslatorReady = true;
    std::map<std::string, std::string, std::less<>> m_Messages{
        {"OVL_TOTAL_TIME", "TOTAL TIME"},      {"OVL_BEAT_BY", "BEAT BY"},    {"OVL_RECORDING", "RECORDING"},
        {"OVL_DEMONSTRATION", "DEMONSTRATION"}, {"PRESS_START", "PRESS START"},
    };
    bool m_FlgDrawerReady = true;
    std::vector<std::shared_ptr<TextRecord>> m_Texts;
    std::vector<Broadcast> m_Broadcasts;
    std::vector<std::string> m_Sounds;

private:
    class FakeText final : public Text {
    public:
        explicit FakeText(std::shared_ptr<TextRecord> record) : m_Record(std::move(record)) {}
        // Marks the record dead instead of removing it: m_Texts keeps the full history and
        // LiveTexts filters it.
        ~FakeText() override { m_Record->m_FlgAlive = false; }
        void SetText(std::string_view utf8) override { m_Record->m_Text = utf8; }
        void SetColor(std::uint32_t argb) override { m_Record->m_Color = argb; }

    private:
        std::shared_ptr<TextRecord> m_Record;
    };

    class FakeSound final : public Sound {
    public:
        explicit FakeSound(std::vector<std::string>& events) : m_Events(events) {}
        void PostEvent(const char* event) override { m_Events.push_back(event); }

    private:
        // Refers to the environment's m_Sounds, so the environment must outlive its sounds. Events
        // of several sounds land in one list, in posting order.
        std::vector<std::string>& m_Events;
    };

    // Keeps the lowest bit, so the index stays inside the two-element arrays: 2 maps to 0 and 3 to
    // 1.
    static std::size_t Index(int side) { return static_cast<std::size_t>(side & 1); }
};

} // namespace tarn_test
