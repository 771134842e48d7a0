/*
 * Adapts a GameRandom to Boost serialization. Saving copies the state out through getters; loading
 * reads the three values in the same order, checks the index and hands them to SetState together.
 * The record does not own the generator, which has to outlive it.
 */
#pragma once

#include <array>
#include <cstdint>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>

#include "app/script/GameRandom.h"
#include "halde/HdArchiveRefusal.h"

namespace application {

// One of the game's random generators as a snapshot holds it: "table" (8
// words), "carry" and "index". Refers to the live generator; a load puts the
// state back into it. An index outside the lag table is refused.
class GameRandomRecord {
public:
    explicit GameRandomRecord(GameRandom& random) noexcept : m_Random(&random) {}

    template <class Archive>
    void save(Archive& archive, unsigned int /*version*/) const
    {
        using boost::serialization::make_nvp;
        // Both directions pass the words through a plain array, so changing its type or length
        // here alone would make load expect another layout.
        std::uint32_t table[8];
        const std::array<std::uint32_t, 8>& state = m_Random->GetTable();
        for (std::size_t i = 0; i < state.size(); ++i) table[i] = state[i];
        const std::uint32_t carry = m_Random->GetCarry();
        const std::uint32_t index = m_Random->GetIndex();
        archive << make_nvp("table", table);
        archive << make_nvp("carry", carry);
        archive << make_nvp("index", index);
    }

    template <class Archive>
    void load(Archive& archive, unsigned int /*version*/)
    {
        using boost::serialization::make_nvp;
        std::uint32_t table[8] = {};
        std::uint32_t carry = 0;
        std::uint32_t index = 0;
        archive >> make_nvp("table", table);
        archive >> make_nvp("carry", carry);
        archive >> make_nvp("index", index);
        // Tested before SetState, so a refused archive leaves the live generator as it was: 7
        // passes, 8 throws.
        if (index > 7) {
            throw halde::HdArchiveRefusal(boost::archive::archive_exception::other_exception,
                                          "random generator index out of range");
        }
        std::array<std::uint32_t, 8> state{};
        for (std::size_t i = 0; i < state.size(); ++i) state[i] = table[i];
        m_Random->SetState(state, carry, index);
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    GameRandom* m_Random;
};

} // namespace application

// Records are short-lived locals whose addresses can recur, and tracking by address could take a
// later one for an earlier. This level also stores no class version.
BOOST_CLASS_IMPLEMENTATION(application::GameRandomRecord, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(application::GameRandomRecord, boost::serialization::track_never)
