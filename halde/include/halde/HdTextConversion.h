#pragma once

#include <string>
#include <string_view>

namespace halde {

// UTF-8 to UTF-16 and back. Text that is empty or not valid in its encoding
// (bad sequences, overlong forms, surrogates in UTF-8, unpaired surrogates in
// UTF-16) gives an empty string.
std::u16string ToWide(std::string_view utf8);
std::string ToNarrow(std::u16string_view utf16);

} // namespace halde
