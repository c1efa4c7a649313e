#include "catalog/TitleMarks.h"

#include "catalog/KeywordForm.h"

namespace quorvel {

std::string TitleMarks::added(std::string itemJson, std::string_view title, const std::vector<std::string>& words) {
    if (words.empty() || itemJson.size() < 2 || itemJson.back() != '}') return itemJson;
    const std::vector<KeywordForm::Range> marks = KeywordForm::marks(title, words);
    if (marks.empty()) return itemJson;
    // Pasted before the closing brace: the item is not parsed and dumped again.
    itemJson.pop_back();
    itemJson += ",\"marks\":[";
    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (m) itemJson += ',';
        itemJson += '[' + std::to_string(marks[m].begin) + ',' + std::to_string(marks[m].end) + ']';
    }
    itemJson += "]}";
    return itemJson;
}

}  // namespace quorvel
