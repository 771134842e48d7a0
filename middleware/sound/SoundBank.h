#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "middleware/sound/SoundMedia.h"

namespace middleware::sound {

// A game parameter as one bank uses it: the value it assumes until the
// program sets one, and a curve from value to gain (piecewise linear,
// clamped at both ends, points in rising value order).
struct BankParameter {
    std::string m_Name;
    float m_DefaultValue = 0.0f;
    std::vector<std::pair<float, float>> m_Curve;
};

inline constexpr std::uint32_t kNoParameter = ~std::uint32_t{0};

struct BankSound {
    std::string m_Name;
    std::shared_ptr<const SoundMedia> m_Media;
    bool m_FlgLoop = false;
    float m_Gain = 1.0f;
    // Index into the bank's parameters whose curve scales the gain.
    std::uint32_t m_Parameter = kNoParameter;
};

// Plays one of its sounds, chosen by a per-object switch or a global state.
struct BankSwitch {
    std::string m_Name;
    bool m_FlgByState = false;
    std::string m_Group;
    std::string m_DefaultState;
    // Follows changes of the switch while playing, keeping the position.
    bool m_FlgFollow = false;
    // State name to sound index.
    std::map<std::string, std::uint32_t> m_Cases;
};

// Something an event can play, stop or set the volume of.
struct BankTarget {
    enum class Kind : std::uint8_t { kSound, kSwitch };
    Kind m_Kind = Kind::kSound;
    std::uint32_t m_Index = 0;

    friend bool operator==(const BankTarget&, const BankTarget&) = default;
    friend auto operator<=>(const BankTarget&, const BankTarget&) = default;
};

struct BankAction {
    enum class Kind : std::uint8_t { kPlay, kStop, kSetVolume, kSetState, kSetSwitch };
    Kind m_Kind = Kind::kPlay;
    BankTarget m_Target;
    // kStop: every object's voices of the target, not only the poster's.
    bool m_FlgGlobal = false;
    float m_Gain = 1.0f;
    std::string m_Group;
    std::string m_State;
};

struct BankEvent {
    std::string m_Name;
    std::vector<BankAction> m_Actions;
};

// One parsed bank with its decoded media; immutable once loaded, shared by
// the engine's table and the voices that play from it.
struct SoundBank {
    std::string m_Name;
    // Unique for the run, so that volumes and voices of an unloaded bank are
    // never mistaken for those of a later one.
    std::uint64_t m_Serial = 0;
    std::vector<BankParameter> m_Parameters;
    std::vector<BankSound> m_Sounds;
    std::vector<BankSwitch> m_Switches;
    std::vector<BankEvent> m_Events;
    std::map<std::string, std::uint32_t> m_EventIndex;
    std::string m_StartupEvent;
};

} // namespace middleware::sound
