#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

// Which characters a title holds more than once, as 32 bits (each
// character sets the bit its hash names), written at import for every item.
//
// It lets the pairs of a word stand for the word itself. A title holding
// every pair of a word w = c1 c2 ... cn (n > 2) holds w whole when none of
// c2 ... c(n-1) occurs twice in it: the pair c1c2 ends on the only c2 of the
// title and c2c3 begins on it, so the two touch, and so on to the end. A
// candidate whose repeats miss all of the word's inner characters' bits is
// a match without its title being read; any other has it read. The bits
// are a hash: a shared bit only sends a title to be read.
class TitleRepeats {
public:
    // The bit of one character (a code point's UTF-8 bytes). Part of the
    // catalog format: changing it changes what the column means.
    static std::uint32_t bitOf(std::string_view character);
    // The bits of the characters a title's form holds twice or more (spaces aside).
    static std::uint32_t ofTitleForm(std::string_view titleForm);
    // The bits of a word's form's characters but its first and last.
    static std::uint32_t innerOf(std::string_view wordForm);
    // Whether a word's form is chained whole by so many distinct pairs: one
    // for each two neighbours, so none alike. Only then can they tell it.
    static bool pairsChain(std::string_view wordForm, std::size_t pairs);
};

}  // namespace quorvel
