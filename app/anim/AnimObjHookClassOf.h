/*
 * Adapts one concrete hook type to the archive interface, which knows hooks only by their base
 * class. Virtual functions cannot be templates, so each archive type has its own overload, and all
 * of them forward to one Write or Read template that restores the concrete type. Both use the same
 * element name, which XML archives check on loading.
 */
#pragma once

#include <typeinfo>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjHookClass.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// The archive form of the hook class `Hook`, whose serialize is
// instantiated for every archive of the animation objects.
template <class Hook>
class AnimObjHookClassOf final : public AnimObjHookClass {
public:
    explicit constexpr AnimObjHookClassOf(const char* name) noexcept : m_Name(name) {}

    const char* GetName() const override { return m_Name; }
    // Compares the dynamic type exactly: a hook of a class derived from Hook does not match, so
    // its extra state is never silently dropped by saving it as a plain Hook.
    bool IsClassOf(const AnimObjHook& hook) const override { return typeid(hook) == typeid(Hook); }

    void Save(boost::archive::binary_oarchive& archive, const AnimObjHook& hook) const override { Write(archive, hook); }
    void Save(halde::HdBinaryBlockOArchive& archive, const AnimObjHook& hook) const override { Write(archive, hook); }
    void Save(boost::archive::text_oarchive& archive, const AnimObjHook& hook) const override { Write(archive, hook); }
    void Save(boost::archive::xml_oarchive& archive, const AnimObjHook& hook) const override { Write(archive, hook); }
    void Load(boost::archive::binary_iarchive& archive, AnimObjHook* current) const override { Read(archive, current); }
    void Load(halde::HdCheckedBinaryIArchive& archive, AnimObjHook* current) const override { Read(archive, current); }
    void Load(boost::archive::text_iarchive& archive, AnimObjHook* current) const override { Read(archive, current); }
    void Load(boost::archive::xml_iarchive& archive, AnimObjHook* current) const override { Read(archive, current); }

private:
    template <class Archive>
    static void Write(Archive& archive, const AnimObjHook& hook)
    {
        // The cast is unchecked, so the caller must pass a hook for which IsClassOf holds.
        archive << boost::serialization::make_nvp("m_Hook", static_cast<const Hook&>(hook));
    }

    template <class Archive>
    void Read(Archive& archive, AnimObjHook* current) const
    {
        if (current && IsClassOf(*current)) {
            archive >> boost::serialization::make_nvp("m_Hook", static_cast<Hook&>(*current));
            return;
        }
        // A hook that serves no object, dropped at once.
        halde::HdRefCountablePtr<Hook> scratch = halde::MakeRefCounted<Hook>();
        // Even an unwanted hook has to be read, because the archive is sequential and the next
        // value starts only after this one's data.
        archive >> boost::serialization::make_nvp("m_Hook", *scratch);
    }

    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* m_Name;
};

} // namespace application
