#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "middleware/sound/SoundBank.h"
#include "middleware/sound/SoundTypes.h"

namespace middleware::sound {

inline constexpr std::size_t kMaxBankFileBytes = 1 << 20;
inline constexpr std::size_t kMaxMediaFileBytes = 64 << 20;
inline constexpr std::size_t kMaxBankNameLength = 128;
// Gains of sounds, curves and volume actions: silence to +24 dB.
inline constexpr float kMaxBankGain = 16.0f;

// Supplies decoded media for a media path of the bank (already checked to be
// a confined relative path ending in ".wav" or ".ogg").
using BankMediaLoader =
    std::function<bool(const std::string& mediaPath, std::shared_ptr<const SoundMedia>& media, std::string& error)>;

// Parses the text of one bank (format in README.md). Every line is checked;
// the first fault ends the parse with error = "<fileLabel>:<line>: <what>"
// and bank unchanged.
bool ParseBankText(std::string_view text, const std::string& fileLabel, const BankMediaLoader& loadMedia,
                   SoundBank& bank, std::string& error);

// Reads <basePath><bankName>.bank and decodes its media from basePath, each
// media file once. Returns kResultSuccess, kResultFileNotFound (the bank file
// is missing) or kResultInvalidFile (anything else; error names the file and
// the line).
Result ReadBankFile(const std::string& basePath, const std::string& bankName, SoundBank& bank, std::string& error);

// The file a bank name stands for.
std::string GetBankFileName(const std::string& bankName);

} // namespace middleware::sound
