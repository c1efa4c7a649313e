#pragma once

namespace quorvel {

// The one format version of a catalog generation: its columns, dense
// bitmaps, item records, suggestion words and Xapian index are written and
// read as a whole, so one number says which build can read them. It is
// written in the generation's manifest (and the column file's mark) and
// checked once at open; a generation of another version is refused, naming
// both versions, and imported again.
//
// Raise it by one for any change to what a generation stores or what its
// stored values mean (a vocabulary table's order included), and add a line
// below.
//
// History (date, version: what changed)
//   2026-12-11  3  column file mapped, not read; its version and sizes checked before believed
//   2026-12-11  5  the category of each item in the columns, for counts
//   2026-12-12  6  each category's counts and the price and credit extremes written at import
//   2026-12-12  7  the seller indexed; items with a picture marked
//   2026-12-12  8  compact item records (seller, picture, page, title only when it has capitals)
//   2026-12-12  9  prices, sales, commissions and offsets in 32 bits, a wide table for the rest
//   2026-12-12 10  the commonest terms also written as bitmaps (dense)
//   2026-12-12 11  a one-byte price class an item
//   2026-12-13 12  one version for the whole generation in a manifest, with the size and XXH3
//                  checksum of each file that has none of its own (the Xapian index's, the words)
//                  and the fingerprint of the vocabularies; the unread service-flag terms dropped
//   2026-12-13 13  updates: a generation may name a base generation in its manifest and hold only
//                  the changed items, with the base's replaced and removed items in a masked file
//   2026-12-13 14  titles, their index terms and suggestion words in the keyword form (KeywordForm:
//                  NFKC_Casefold, traditional to simplified); each suggestion word with its Han readings
//   2026-12-13 15  a column of the characters each title holds twice (TitleRepeats), so that a word's
//                  pairs stand for the word where its inner characters are not repeated
//   2026-12-13 16  the postings of every term held by one item in 1024 or more and without a dense
//                  bitmap, as compressed bitmaps (TermSets), intersected instead of decoded; a row
//                  of the values a candidate reads, 16 bytes an item (CatalogColumns::Row), and
//                  every column on a 64-byte boundary
//   2026-12-14 17  each (province, city) pair's counts by category, service flag and price range,
//                  so that a search narrowed by places alone has its counts written at import
//   2026-12-16 18  rows of 32 bytes, with each item's price, sales and title offsets, so that a
//                  candidate's every read but its title's bytes is one line
//   2026-12-16 19  each common title or seller term's counts by category, place, service flag and
//                  price range (TermCounts), so that a search for that term alone has them written
namespace CatalogFormat {
inline constexpr int Version = 19;
}

}  // namespace quorvel
