#pragma once

namespace application {

// The arcade bookkeeping statistics. Start-up only builds it so far.
class BookKeeping {
public:
    static BookKeeping& GetInstance();

    BookKeeping(const BookKeeping&) = delete;
    BookKeeping& operator=(const BookKeeping&) = delete;

private:
    BookKeeping() = default;
};

} // namespace application
