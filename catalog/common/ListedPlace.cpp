#include "catalog/ListedPlace.h"

#include <map>

#include "Vocabulary.h"
#include "catalog/KeywordForm.h"
#include "catalog/Utf8.h"

namespace quorvel {

std::optional<std::string> ListedPlaceName(std::string_view place) {
    if (IsLocationPlace(place)) return std::string(place);
    // Every listed place by its keyword form. OpenCC folds each traditional
    // form of the list's names to it, 臺 to 台 as well; a place a region
    // names otherwise (義大利 for 意大利) is not a form of it and stays unknown.
    static const std::map<std::string, std::string, std::less<>> byForm = [] {
        std::map<std::string, std::string, std::less<>> forms;
        for (const auto& row : LocationTable().rows()) {
            for (std::string_view rest = row.code; !rest.empty();) {
                const auto comma = rest.find(',');
                const std::string_view name = rest.substr(0, comma);
                forms.emplace(KeywordForm::of(name), std::string(name));
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
        return forms;
    }();
    if (!IsValidUtf8(place)) return std::nullopt;
    const std::string form = KeywordForm::of(place);
    const auto first = form.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto it = byForm.find(std::string_view(form).substr(first, form.find_last_not_of(" \t\r\n") - first + 1));
    if (it == byForm.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvel
