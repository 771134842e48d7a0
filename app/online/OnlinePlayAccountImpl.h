#pragma once

namespace application {

// The signed-in user as the game sees it. Start-up only builds it so far.
class OnlinePlayAccountImpl {
public:
    static OnlinePlayAccountImpl& GetInstance();

    OnlinePlayAccountImpl(const OnlinePlayAccountImpl&) = delete;
    OnlinePlayAccountImpl& operator=(const OnlinePlayAccountImpl&) = delete;

private:
    OnlinePlayAccountImpl() = default;
};

} // namespace application
