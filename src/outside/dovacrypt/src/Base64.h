#pragma once
// Standard base64 with padding, one line. Decoding skips whitespace anywhere
// and rejects anything else that is not base64.

#include <optional>
#include <string>
#include <string_view>

namespace dova::crypt {

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace dova::crypt
