#pragma once

#include "app/input/InputNode.h"

namespace application {

class InputRoot;

// An input node that the input root steps itself: once per frame, after the
// devices were polled and before the input hooks, and once per catch-up pass.
// The online layer's synchronised node is one. Its devices have no
// controller style, no keyboard word of their own and play as the user id
// they are asked about, unless the subclass says otherwise.
class CustomInputNode : public InputNode {
public:
    int GetControllerStyle(int /*id*/) override { return 0; }
    int ResolveUserID(int /*id*/, int port) override { return port; }
    int GetKeyboardWord(int /*mode*/) override { return 0; }

    virtual void OnInputFrame(InputRoot& root) = 0;
    virtual void OnExtraFrame(InputRoot& root) = 0;
};

} // namespace application
