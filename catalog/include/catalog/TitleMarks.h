#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The places of an item's title that a search's words matched, sent with the
// item so that the page marks what the user sees: the match is on the title's
// KeywordForm, the marks on the title's own characters (KeywordForm::marks).
// Every backend's answer goes through here, so they send the same item.
class TitleMarks {
public:
    // itemJson (a JSON object) with "marks": [[begin, end], ...] added last,
    // in UTF-16 code units of title, when the words mark any of it;
    // otherwise itemJson as it is.
    static std::string added(std::string itemJson, std::string_view title, const std::vector<std::string>& words);
};

}  // namespace quorvel
