#pragma once

// Archive forms that differ from the memory form: a member stored in an
// archive as another type (a narrower or wider integer, a point for a
// vector), converted on the way out and back on the way in.

#include <boost/serialization/nvp.hpp>

#include "halde/HdMathArchive.h"
#include "halde/HdPoint3.h"
#include "halde/HdVector3.h"

namespace halde {

// Archives `member` as a value of type Stored: saving converts it, loading
// converts the read value back.
template <class Stored, class Archive, class T>
void ArchiveAs(Archive& archive, const char* name, T& member)
{
    Stored value = static_cast<Stored>(member);
    archive& boost::serialization::make_nvp(name, value);
    if constexpr (Archive::is_loading::value) member = static_cast<T>(value);
}

// A position kept as a vector, archived as the point it stands for.
template <class Archive>
void ArchiveAsPoint(Archive& archive, const char* name, HdVector3& member)
{
    HdPoint3 point(member);
    archive& boost::serialization::make_nvp(name, point);
    if constexpr (Archive::is_loading::value) member = point.m_Vec;
}

} // namespace halde
