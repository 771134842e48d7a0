#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace application {

// The parts of a battle state that a desync report names, and a hash of
// each taken from the battle's XML archive (SerializeManager::kArchiveXml,
// rooted at "battle_scene"): the two peers of a match exchange these six
// words instead of the state, and each names the parts whose words differ.
// Hashed from the archive's text, line by line, so the hash of a part
// changes exactly when one of its elements does; both peers run the same
// program, so equal states write equal text.
//
//   fighter 0 / 1  the side's controller (PlayerPort/m_Player0, m_Player1)
//                  and its animation objects (BattlerNode/m_Player, the
//                  side's item)
//   profile        BattleProfile (round, clock, the fighters' records)
//   camera         BattleCamera
//   stage          what the scene shares around the fighters: slow ticks,
//                  pause, aging timer, background colours, the port's
//                  shared fields
//   random         MainRandom and the animation objects' identities
namespace BattleStateParts {

inline constexpr std::size_t kCount = 6;
inline constexpr std::size_t kFighter0 = 0;
inline constexpr std::size_t kFighter1 = 1;
inline constexpr std::size_t kProfile = 2;
inline constexpr std::size_t kCamera = 3;
inline constexpr std::size_t kStage = 4;
inline constexpr std::size_t kRandom = 5;

using Hashes = std::array<std::uint32_t, kCount>;

// The hash of every part of an archive; text outside "battle_scene" counts
// for none.
Hashes HashArchive(std::string_view xml);

// The names of the parts whose hashes differ, in part order, joined by
// ", "; empty when none does.
std::string DescribeDifference(const Hashes& local, const Hashes& peer);

} // namespace BattleStateParts

} // namespace application
