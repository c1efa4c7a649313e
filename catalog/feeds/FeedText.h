#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A feed's text field as the catalog keeps it. Valid UTF-8 is required by
// the callers; here:
// - a NUL is refused (nothing a title or seller means holds one, and C
//   strings downstream would cut the text there);
// - the bidirectional controls (U+202A-U+202E embeddings and overrides,
//   U+2066-U+2069 isolates, U+200E/U+200F marks, U+061C) are removed: they
//   are invisible, mean nothing to a search, and let a feed make text read
//   in another order than it is stored ("gnp.exe" shown as "exe.png").
// Nothing when the text holds a NUL; the text without controls otherwise.
std::optional<std::string> KeptFeedText(std::string_view text);

// A number's text as a shop may type it, in ASCII: the full-width forms of
// ASCII (U+FF01-U+FF5E: "１２９", "１，２９９", "ＣＮＹ") as their ASCII
// characters, the no-break and ideographic spaces as spaces, and the spaces
// around it dropped. Nothing else is changed (a superscript or circled digit
// is no digit a shop types for a number): whether the result is a number is
// the caller's to say.
std::string PlainNumberText(std::string_view text);

// The reason a field is refused for holding a NUL, in the feed's words.
inline constexpr const char* NulInFieldReason = "holds a NUL character (U+0000)";

}  // namespace quorvel
