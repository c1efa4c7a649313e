#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The place of the location list a text names, by the list's own name: the
// text's keyword form (traditional, full-width and compatibility characters
// folded; spaces around it dropped) is that of a listed place. Feeds store
// places by these names and searches ask for them, so 江蘇 in either finds
// 江苏. Nothing for any other text, and for text that is not valid UTF-8.
std::optional<std::string> ListedPlaceName(std::string_view place);

}  // namespace quorvel
