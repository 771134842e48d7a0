/*
 * Implements a query that finds no controller: handle and type are 0 whatever is asked, and one
 * stateless static object serves every GetNone call.
 */
#include "app/input/ControllerTypeQuery.h"

namespace application {

namespace {

class NoControllerQuery final : public ControllerTypeQuery {
public:
    void RunFrame() override {}
    std::uint64_t GetControllerForGamepadIndex(int /*index*/) override { return 0; }
    int GetInputTypeForHandle(std::uint64_t /*handle*/) override { return 0; }
};

} // namespace

ControllerTypeQuery& ControllerTypeQuery::GetNone()
{
    static NoControllerQuery none;
    return none;
}

} // namespace application
