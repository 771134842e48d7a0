// Built into tarn_recorded_keys: the program as it is (its own main and every
// library), with one test-only change: player 1's keyboard reads a
// recording instead of SDL's key events. TARN_TEST_WORDS names a recording
// of raw device words (tests/support/tarn_test/RecordedWords.h) and
// TARN_TEST_WORDS_SIDE which of its two sides this program plays. While the
// match layer's game sync runs, every poll holds the keys that player 1's
// bindings give the recorded word of the synchroniser's frame (nothing once
// the recording has ended); outside it no key is held. TARN_TEST_HASHES
// names a file that gets one "frame hash" line for every frame the rollback
// session confirmed, as the session hashed it. Each change of the
// session's main state is said in one line on standard error.
//
// The keyboard's state source is the program's only seam here: this file's
// definition of KeyboardStateSource::GetSdl takes the place of the input
// library's, so the platform input root polls the recording on the game
// thread, once before every poll of its keyboards.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <SDL.h>

#include "app/input/ControllerSettings.h"
#include "app/input/InputRootConstants.h"
#include "app/input/platform/KeyboardStateSource.h"
#include "app/input/platform/ScancodeKeyCodes.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/rollback/TitleGgpoStateHashes.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/OnlineMatching.h"
#include "tarn_test/RecordedWords.h"

namespace {

using application::InputRootConstants;
using tarn_test::recorded_words::Frame;

// Player 1's keyboard: the first keyboard slot of the controller settings.
constexpr int kPlayerOneKeyboard = 0;

const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The recording, or none (after one line) when it is not named or bad.
std::vector<Frame> ReadWords()
{
    const char* path = Variable("TARN_TEST_WORDS");
    if (!path) return {};
    std::string error;
    std::optional<std::vector<Frame>> frames = tarn_test::recorded_words::Read(path, error);
    if (!frames) {
        std::fprintf(stderr, "> recorded keys: %s\n", error.c_str());
        return {};
    }
    return std::move(*frames);
}

int ReadSide()
{
    const char* side = Variable("TARN_TEST_WORDS_SIDE");
    return side && side[0] == '1' ? 1 : 0;
}

// The SDL scancode whose key code is `code`; none for 0 or an unknown code.
std::optional<int> ScancodeOfKeyCode(std::uint8_t code)
{
    if (code == 0) return std::nullopt;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (application::platform::GetKeyCodeOfScancode(scancode) == code) return scancode;
    }
    return std::nullopt;
}

// Every confirmed frame's hash, written once, in frame order.
class ConfirmedHashes {
public:
    ConfirmedHashes()
    {
        if (const char* path = Variable("TARN_TEST_HASHES")) m_File.open(path, std::ios::trunc);
    }

    void Write(const application::TitleGgpoMatch& session)
    {
        const std::int32_t state = session.GetMainState();
        if (!m_File || (state != application::OSK_MATCH_NSS_MATCH && state != application::OSK_MATCH_NSS_STOP)) return;
        const std::int32_t confirmed = session.GetLastConfirmedFrame();
        if (m_NextFrame > confirmed) return;
        for (; m_NextFrame <= confirmed; ++m_NextFrame) {
            // A frame this side never hashed (the one a stopping session
            // confirms without saving it) is not written: 0 means unknown.
            const std::uint32_t hash = session.GetStateHashes().FindLocal(m_NextFrame);
            if (hash == 0) continue;
            char line[32];
            std::snprintf(line, sizeof(line), "%d %08x\n", m_NextFrame, static_cast<unsigned>(hash));
            m_File << line;
        }
        m_File.flush();
    }

private:
    std::ofstream m_File;
    std::int32_t m_NextFrame = 0;
};

class RecordedKeyboard final : public application::platform::KeyboardStateSource {
public:
    RecordedKeyboard() : m_Words(ReadWords()), m_Side(ReadSide()) {}

    void Refresh() override
    {
        m_Keys.fill(0);
        application::TitleGgpoMatch& session = application::TitleGgpoMatch::GetInstance();
        SayState(session);
        m_Hashes.Write(session);
        const application::OnlineMatching& matching = application::GetOnlineMatching();
        if (!application::IsInOnlineRoom(matching) || !matching.IsGameSyncRunning()) return;
        const std::int32_t frame = matching.GetSyncFrameCount();
        if (frame < 0 || static_cast<std::size_t>(frame) >= m_Words.size()) return;
        Hold(m_Words[static_cast<std::size_t>(frame)][static_cast<std::size_t>(m_Side)]);
    }

    std::span<const std::uint8_t> GetScancodeStates() override { return m_Keys; }

private:
    // One line for each change of the rollback session's main state, so
    // that a failed run's log shows how far its session got.
    void SayState(const application::TitleGgpoMatch& session)
    {
        const std::int32_t state = session.GetMainState();
        if (state == m_LastState) return;
        m_LastState = state;
        std::fprintf(stderr, "> recorded keys: session state %d\n", static_cast<int>(state));
    }

    // Holds the key bound to each raw bit of `word`.
    void Hold(std::uint32_t word)
    {
        const application::ControllerSettings::BindingSet bindings =
            application::ControllerSettings::GetInstance().GetKeyboardBindings(kPlayerOneKeyboard);
        for (std::size_t slot = 0; slot < InputRootConstants::kBindingRawBits.size(); ++slot) {
            if ((word & InputRootConstants::kBindingRawBits[slot]) == 0) continue;
            if (const std::optional<int> scancode = ScancodeOfKeyCode(bindings[slot])) {
                m_Keys[static_cast<std::size_t>(*scancode)] = 1;
            }
        }
    }

    std::vector<Frame> m_Words;
    int m_Side;
    ConfirmedHashes m_Hashes;
    std::int32_t m_LastState = -2;
    std::array<std::uint8_t, SDL_NUM_SCANCODES> m_Keys{};
};

} // namespace

namespace application::platform {

KeyboardStateSource& KeyboardStateSource::GetSdl()
{
    static RecordedKeyboard source;
    return source;
}

} // namespace application::platform
