#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

// What a generation is: its format version, its item count, the
// fingerprint of the vocabularies it was written with, and the size and
// XXH3 checksum of each file that has no checksum of its own (the Xapian
// index's files and the suggestion words). The column file, its item
// records and the dense bitmaps carry their own checksums. Written last at
// import as readable text ending in the checksum of its lines; checked whole
// at open, before any other file is believed.
class GenerationManifest {
public:
    static constexpr const char* FileName = "manifest";

    struct File {
        std::string name;  // relative to the generation, '/' between folders
        std::uint64_t bytes = 0;
        std::uint64_t checksum = 0;
    };

    int format = 0;
    std::uint64_t items = 0;
    std::uint64_t vocabulary = 0;
    // An update's: the generation (of the same folder) whose items it
    // changes; its own files then hold the changed items, and its masked
    // file the base's items they replace or remove. Empty: a whole catalog.
    std::string base;
    std::vector<File> files;

    // Lists and hashes the generation's unchecked files and writes the
    // manifest beside them. Throws CatalogError.
    static void write(const std::filesystem::path& generation, std::uint64_t items, std::uint64_t vocabulary,
                      const std::string& base = {});

    // The base a generation's manifest names, without checking the rest
    // (empty when it names none or does not read): what a clean-up keeps.
    static std::string baseOf(const std::filesystem::path& generation);

    // Reads the manifest and checks the version, the vocabularies against
    // this build's and every listed file against its size and checksum.
    // Throws CatalogError ("import it again") on any difference.
    static GenerationManifest verify(const std::filesystem::path& generation);

    std::string text() const;  // what write puts in the file
    static GenerationManifest parse(const std::string& text);  // throws CatalogError when damaged
};

}  // namespace quorvel
