#include "app/anim/AnimObjHookClass.h"

#include <typeinfo>
#include <utility>
#include <vector>

#include "app/anim/AnimObjHook.h"

namespace application {

namespace {

std::vector<const AnimObjHookClass*>& Classes()
{
    static std::vector<const AnimObjHookClass*> classes;
    return classes;
}

// The class found for each hook type met so far (null for none), by the
// address of the type's information: a snapshot asks for every object, and
// comparing types by name on every miss costs more than the record.
using FoundClass = std::pair<const std::type_info*, const AnimObjHookClass*>;

std::vector<FoundClass>& Found()
{
    static std::vector<FoundClass> found;
    return found;
}

} // namespace

void AnimObjHookClass::Register(const AnimObjHookClass& hookClass)
{
    if (FindByName(hookClass.GetName())) return;
    Classes().push_back(&hookClass);
    Found().clear();
}

const AnimObjHookClass* AnimObjHookClass::FindOf(const AnimObjHook* hook)
{
    if (!hook) return nullptr;
    const std::type_info* const type = &typeid(*hook);
    for (const FoundClass& found : Found()) {
        if (found.first == type) return found.second;
    }
    const AnimObjHookClass* match = nullptr;
    for (const AnimObjHookClass* hookClass : Classes()) {
        if (hookClass->IsClassOf(*hook)) {
            match = hookClass;
            break;
        }
    }
    Found().emplace_back(type, match);
    return match;
}

const AnimObjHookClass* AnimObjHookClass::FindByName(std::string_view name)
{
    for (const AnimObjHookClass* hookClass : Classes()) {
        if (name == hookClass->GetName()) return hookClass;
    }
    return nullptr;
}

} // namespace application
