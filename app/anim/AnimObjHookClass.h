#pragma once

#include <string_view>

namespace boost::archive {
class binary_oarchive;
class binary_iarchive;
class text_oarchive;
class text_iarchive;
class xml_oarchive;
class xml_iarchive;
} // namespace boost::archive

namespace halde {
class HdBinaryBlockOArchive;
class HdCheckedBinaryIArchive;
} // namespace halde

namespace application {

class AnimObjHook;

// A hook class whose hooks the animation-object archive writes in place
// after the class's name. The owners of hook classes register them
// (AnimObjHookClassOf), so the archive names no owner; a hook of no
// registered class is written as a name alone. Registered before the first
// archive runs; game thread only.
class AnimObjHookClass {
public:
    virtual ~AnimObjHookClass() = default;

    // The name written before the hook: "AvatarHook", ...
    virtual const char* GetName() const = 0;
    virtual bool IsClassOf(const AnimObjHook& hook) const = 0;

    // Writes the hook as "m_Hook".
    virtual void Save(boost::archive::binary_oarchive& archive, const AnimObjHook& hook) const = 0;
    virtual void Save(halde::HdBinaryBlockOArchive& archive, const AnimObjHook& hook) const = 0;
    virtual void Save(boost::archive::text_oarchive& archive, const AnimObjHook& hook) const = 0;
    virtual void Save(boost::archive::xml_oarchive& archive, const AnimObjHook& hook) const = 0;
    // Reads "m_Hook" into the current hook when it is of this class, else
    // into a scratch hook that is dropped at once.
    virtual void Load(boost::archive::binary_iarchive& archive, AnimObjHook* current) const = 0;
    virtual void Load(halde::HdCheckedBinaryIArchive& archive, AnimObjHook* current) const = 0;
    virtual void Load(boost::archive::text_iarchive& archive, AnimObjHook* current) const = 0;
    virtual void Load(boost::archive::xml_iarchive& archive, AnimObjHook* current) const = 0;

    // Adds a class (the caller keeps it alive); a class already there, or
    // one of a name already there, is not added again.
    static void Register(const AnimObjHookClass& hookClass);
    // The class of the hook, null for none or an unregistered class.
    static const AnimObjHookClass* FindOf(const AnimObjHook* hook);
    static const AnimObjHookClass* FindByName(std::string_view name);
};

} // namespace application
