#pragma once

namespace quorvel {

// The names in a catalog folder, shared by the reader and the writer:
//   DIR/CURRENT        names the generation in use
//   DIR/LOCK           held by the one import writing the folder
//   DIR/gen-*/manifest its format version, vocabularies and the checksums of the files below
//                      that have none of their own (GenerationManifest)
//   DIR/gen-*/xapian   the index (title terms, category, seller)
//   DIR/gen-*/columns  what searches filter and sort on (a service holds it locked)
//   DIR/gen-*/items    the item records, as the search API returns them
//   DIR/gen-*/words    the titles' words with how many titles hold each
//   DIR/gen-*/dense    the index's commonest terms as bitmaps
//   DIR/gen-*/sets     the other common terms' postings as compressed bitmaps
//   DIR/gen-*/counts   the common title and seller terms' counts by category, place, service, price
//   DIR/gen-*/masked   an update's only: the base generation's items it replaced or removed
//                      (its manifest names the base; the files above then hold its changed items)
namespace CatalogFolder {
inline constexpr const char* CurrentFile = "CURRENT";
inline constexpr const char* LockFile = "LOCK";
inline constexpr const char* IndexFolder = "xapian";
inline constexpr const char* ColumnsFile = "columns";
inline constexpr const char* RecordsFile = "items";
inline constexpr const char* WordsFile = "words";  // title words with their counts, for suggestions
inline constexpr const char* DenseFile = "dense";  // the commonest terms as bitmaps
inline constexpr const char* SetsFile = "sets";    // the other common terms as compressed bitmaps
inline constexpr const char* CountsFile = "counts";  // the common terms' counts (TermCounts)
inline constexpr const char* MaskedFile = "masked";  // an update's masked base items (item indices, sorted)
inline constexpr const char* GenerationPrefix = "gen-";
}  // namespace CatalogFolder

}  // namespace quorvel
