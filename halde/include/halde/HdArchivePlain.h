#pragma once

// Marks a type that archives only ever write in place, never through a
// pointer: no class information and no object tracking go into the archive,
// so the block archives call its serialize directly instead of having Boost
// look the class up in the archive's tables (Boost's other archives still
// do). Use at global scope, after the type's declaration; every file that
// archives the type must see it (the type's own header).

#include <type_traits>

#include <boost/serialization/level.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/traits.hpp>

#define HD_ARCHIVE_PLAIN(T)                                                         \
    BOOST_CLASS_IMPLEMENTATION(T, boost::serialization::object_serializable)        \
    BOOST_CLASS_TRACKING(T, boost::serialization::track_never)

namespace halde {

// A class whose archive form is its members' bytes alone wherever it stands
// (written in place, never tracked): what Boost writes for it is its
// serialize's bytes, so an archive may call that serialize itself. (The
// block archives hold no pointers, so Boost's class ids, which only
// pointers write, do not depend on which classes it saw.)
template <class T>
inline constexpr bool HdIsArchivePlain =
    std::is_class_v<T> && boost::serialization::implementation_level<T>::value ==
                              boost::serialization::object_serializable &&
    boost::serialization::tracking_level<T>::value == boost::serialization::track_never;

// The same for a class template: derive the template from this.
template <class T>
using HdArchivePlainTraits = boost::serialization::traits<T, boost::serialization::object_serializable,
                                                          boost::serialization::track_never>;

} // namespace halde
