#pragma once

#include "app/input/InputNode.h"

namespace application {

class InputRoot;

// An input node that the input root steps itself: once per frame, after the
// devices were polled and before the input hooks, and once per catch-up pass.
// The online layer's synchronised node is one.
class CustomInputNode : public InputNode {
public:
    virtual void OnInputFrame(InputRoot& root) = 0;
    virtual void OnExtraFrame(InputRoot& root) = 0;
};

} // namespace application
