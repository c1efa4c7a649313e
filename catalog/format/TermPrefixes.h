#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The one table of the catalog index's term prefixes. Every term the index
// writes or reads is made here.
struct TermPrefixes {
    static constexpr std::string_view Text = "K";      // a title's code point or pair of code points, lowered
    static constexpr std::string_view Category = "XC"; // the category id
    static constexpr std::string_view Seller = "XS";   // the seller's name, ASCII lowered (at most 200 bytes)
    // Not in the index: the items of a place id (province or city) of the
    // generation's columns, a set of its own (TermSets).
    static constexpr std::string_view Place = "XP";

    static std::string text(std::string_view gram) { return std::string(Text).append(gram); }
    static std::string category(std::string_view id) { return std::string(Category).append(id); }
    static std::string seller(std::string_view loweredName) { return std::string(Seller).append(loweredName); }
    static std::string place(unsigned id) { return std::string(Place).append(std::to_string(id)); }
};

}  // namespace quorvel
