#pragma once

namespace application {

// The platform event dispatcher. This platform produces no events; start-up
// only builds it.
class NpUtil {
public:
    static NpUtil& GetInstance();

    NpUtil(const NpUtil&) = delete;
    NpUtil& operator=(const NpUtil&) = delete;

private:
    NpUtil() = default;
};

} // namespace application
