// A stroke text parsed and matched as a command table's entry is: the input
// is the stroke text, then optionally a NUL and the input words of a
// history, newest first (four bytes each, little-endian). The stroke is
// matched from a few start frames, facing either way, and played back as
// the computer opponent plays commands.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "FuzzQuietLog.h"
#include "app/command/AiInputQueue.h"
#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandStroke.h"
#include "app/command/MatchSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    using namespace application;
    const auto* text = reinterpret_cast<const char*>(data);
    const std::size_t textSize = std::find(text, text + size, '\0') - text;
    const std::unique_ptr<CommandStroke> stroke = CommandStroke::Parse(std::string_view(text, textSize));

    // The history holds the oldest word first once pushed.
    const std::size_t wordCount = textSize < size ? (size - textSize - 1) / 4 : 0;
    AvatarOpHistory history;
    for (std::size_t i = wordCount; i-- > 0;) {
        std::uint32_t word = 0;
        std::memcpy(&word, data + textSize + 1 + 4 * i, 4);
        history.Push(word);
    }
    for (const bool mirror : {false, true}) {
        for (const std::uint32_t start : {0u, 1u, 4095u}) {
            static_cast<void>(command_table_detail::MatchSequence(*stroke, history, mirror, start, 60));
        }
    }
    AiInputQueue queue{};
    stroke->EmitInputs(queue, 0x40);
    return 0;
}
