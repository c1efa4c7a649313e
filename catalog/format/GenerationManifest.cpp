/*
 * Writes and checks a generation's manifest: lines giving the format, item count, vocabulary
 * fingerprint, an optional base generation and each checked file's size and XXH3 hash, ended by a
 * checksum line over everything before it. write hashes the words file, the masked file when
 * present and the index folder's regular files as they are on disk, so it must run after they are
 * complete. verify parses the text, refuses another format or vocabulary, requires the words file
 * (and the masked file when there is a base), then rehashes every listed file. baseOf reads only
 * the base and treats any failure as none.
 */
#include "GenerationManifest.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <xxhash.h>

#include "CatalogFolder.h"
#include "CatalogFormat.h"
#include "CatalogVocabulary.h"
#include "MappedFile.h"
#include "catalog/CatalogError.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// The first line of every manifest; parse refuses any other.
constexpr const char* kTitle = "quorvel catalog generation";

CatalogError damaged(const std::string& what) {
    return CatalogError("the catalog is damaged (" + what + "); import it again");
}

// Always 16 zero-padded hex digits, read back by number with base 16.
std::string hex(std::uint64_t v) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

// The whole text must be digits of the base: no sign, space or trailing character.
bool number(std::string_view text, std::uint64_t& out, int base = 10) {
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && at == text.data() + text.size() && !text.empty();
}

// The files checked by the manifest: the index's (but its lock file, which
// readers may touch) and the suggestion words.
std::vector<std::string> uncheckedFiles(const fs::path& generation) {
    // The words file always, the masked file only when present, then the index folder's files
    // except flintlock, named under the folder.
    std::vector<std::string> names{CatalogFolder::WordsFile};
    std::error_code ec;
    if (fs::exists(generation / CatalogFolder::MaskedFile, ec)) names.push_back(CatalogFolder::MaskedFile);
    // A missing index folder throws filesystem_error, which write rewords.
    for (const auto& entry : fs::directory_iterator(generation / CatalogFolder::IndexFolder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "flintlock") names.push_back(std::string(CatalogFolder::IndexFolder) + "/" + name);
    }
    // Sorted so the manifest lists the same files in the same order for the same folder.
    std::sort(names.begin(), names.end());
    return names;
}

// Read in blocks rather than mapped whole: a mapped index of a large catalog
// would count its every page in the process's resident memory while hashed.
std::uint64_t checksumOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // As for a mapped file: a missing one is to import again, other reasons are the system's to say.
        const int error = errno;
        throw CatalogError("cannot read " + file.filename().string() + " of the catalog (" + std::strerror(error) + ")" +
                           (error == ENOENT ? "; import it again" : ""));
    }
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    XXH3_64bits_reset(state.get());
    std::vector<char> block(1 << 20);
    // The last read comes up short and ends the loop, but gcount still gives its bytes, so the
    // tail is hashed.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        XXH3_64bits_update(state.get(), block.data(), static_cast<std::size_t>(in.gcount()));
    }
    // bad tells a read error apart from the short last read's failbit.
    if (in.bad()) throw CatalogError("cannot read " + file.filename().string() + " of the catalog");
    return XXH3_64bits_digest(state.get());
}

// A generation without a manifest: an older format names its version in the
// column file's mark.
CatalogError withoutManifest(const fs::path& generation) {
    // Only a mark of QVCOLS and two digits naming another format gives the format message;
    // anything else counts as damage.
    char mark[8] = {};
    std::ifstream columns(generation / CatalogFolder::ColumnsFile, std::ios::binary);
    if (columns.read(mark, sizeof mark) && std::memcmp(mark, "QVCOLS", 6) == 0 && std::isdigit(static_cast<unsigned char>(mark[6])) &&
        std::isdigit(static_cast<unsigned char>(mark[7])) && std::stoi(std::string(mark + 6, 2)) != CatalogFormat::Version) {
        return CatalogError("the catalog was written in catalog format " + std::string(mark + 6, 2) +
                            "; this version of Quorvel reads format " + std::to_string(CatalogFormat::Version) +
                            "; import it again");
    }
    return damaged("its manifest is missing");
}

}  // namespace

// The checksum line hashes every line before it; the base line appears only when a base is set.
std::string GenerationManifest::text() const {
    std::ostringstream out;
    out << kTitle << "\n"
        << "format " << format << "\n"
        << "items " << items << "\n"
        << "vocabulary " << hex(vocabulary) << "\n";
    if (!base.empty()) out << "base " << base << "\n";
    for (const File& f : files) out << "file " << f.name << " " << f.bytes << " " << hex(f.checksum) << "\n";
    std::string lines = out.str();
    return lines + "checksum " + hex(XXH3_64bits(lines.data(), lines.size())) + "\n";
}

GenerationManifest GenerationManifest::parse(const std::string& text) {
    // The checksum is after the last "checksum " (9 characters) and before the final newline,
    // hence the length size - sumAt - 10; the hash covers everything up to sumAt.
    const auto sumAt = text.rfind("checksum ");
    std::uint64_t sum = 0;
    if (sumAt == std::string::npos || text.empty() || text.back() != '\n' ||
        !number(std::string_view(text).substr(sumAt + 9, text.size() - sumAt - 10), sum, 16) ||
        XXH3_64bits(text.data(), sumAt) != sum) {
        throw damaged("its manifest does not match its checksum");
    }
    GenerationManifest m;
    // Only the lines before the checksum are parsed.
    std::istringstream in(text.substr(0, sumAt));
    std::string line;
    std::getline(in, line);
    if (line != kTitle) throw damaged("its manifest does not read");
    bool ok = true;
    // Parsing stops at the first bad line; a repeated format, items, vocabulary or base line
    // overrides the earlier one, while file lines accumulate.
    while (ok && std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, a, b, c;
        fields >> key >> a;
        std::uint64_t value = 0;
        if (key == "format") {
            // Formats of 1000 or more are refused.
            ok = number(a, value) && value < 1000;
            m.format = static_cast<int>(value);
        } else if (key == "items") {
            ok = number(a, m.items);
        } else if (key == "vocabulary") {
            ok = number(a, m.vocabulary, 16);
        } else if (key == "base") {
            // A generation of the same folder: a plain name, never a path.
            ok = a.rfind(CatalogFolder::GenerationPrefix, 0) == 0 && a.find('/') == std::string::npos &&
                 a.find('\\') == std::string::npos && a.find("..") == std::string::npos;
            m.base = a;
        } else if (key == "file") {
            File f{a, 0, 0};
            // Each file line is a name, a decimal size and a hex hash; further words are not read.
            fields >> b >> c;
            ok = !a.empty() && a.find("..") == std::string::npos && a.front() != '/' && number(b, f.bytes) && number(c, f.checksum, 16);
            m.files.push_back(std::move(f));
        } else {
            ok = false;
        }
    }
    if (!ok) throw damaged("its manifest does not read");
    return m;
}

void GenerationManifest::write(const fs::path& generation, std::uint64_t items, std::uint64_t vocabulary,
                               const std::string& base) {
    GenerationManifest m;
    m.format = CatalogFormat::Version;
    m.items = items;
    m.vocabulary = vocabulary;
    m.base = base;
    try {
        for (const std::string& name : uncheckedFiles(generation)) {
            const fs::path file = generation / name;
            // file_size throws filesystem_error, turned into CatalogError below; checksumOf throws
            // CatalogError itself.
            m.files.push_back({name, fs::file_size(file), checksumOf(file)});
        }
    } catch (const fs::filesystem_error& e) {
        throw CatalogError("cannot read back the catalog written in " + generation.string() + ": " + e.what());
    }
    // Any earlier manifest is replaced whole.
    std::ofstream out(generation / FileName, std::ios::binary | std::ios::trunc);
    out << m.text();
    // Flushing first lets a full disk show in the stream state before it is checked.
    out.flush();
    if (!out) throw CatalogError("cannot write " + (generation / FileName).string() + " (disk full?)");
}

// Returns an empty string when the manifest is missing, over 1 MiB or unreadable; listed files are
// not rehashed here.
std::string GenerationManifest::baseOf(const fs::path& generation) {
    try {
        std::error_code ec;
        if (!fs::exists(generation / FileName, ec)) return {};
        const MappedFile file(generation / FileName);
        if (file.size() > (1u << 20)) return {};
        return parse(std::string(file.bytes())).base;
    } catch (const CatalogError&) {
        return {};
    }
}

// Checks run cheapest first: existence, size cap, checksum, format, vocabulary, required listings,
// then each file.
GenerationManifest GenerationManifest::verify(const fs::path& generation) {
    std::error_code ec;
    if (!fs::exists(generation / FileName, ec)) throw withoutManifest(generation);
    const MappedFile file(generation / FileName);
    if (file.size() > (1u << 20)) throw damaged("its manifest does not read");
    GenerationManifest m = parse(std::string(file.bytes()));
    if (m.format != CatalogFormat::Version) {
        throw CatalogError("the catalog was written in catalog format " + std::to_string(m.format) +
                           "; this version of Quorvel reads format " + std::to_string(CatalogFormat::Version) +
                           "; import it again");
    }
    // A catalog built with other category, credit, service or price tables is refused even when
    // every file matches.
    if (m.vocabulary != CatalogVocabulary::current().fingerprint()) {
        throw CatalogError("the catalog was written with other category, credit, service or price tables than this "
                           "version of Quorvel has; import it again");
    }
    const auto listed = [&m](const std::string& name) {
        return std::any_of(m.files.begin(), m.files.end(), [&name](const File& f) { return f.name == name; });
    };
    if (!listed(CatalogFolder::WordsFile)) throw damaged("its manifest does not list its words");
    // A generation with a base must list its masked items.
    if (!m.base.empty() && !listed(CatalogFolder::MaskedFile)) throw damaged("its manifest does not list its masked items");
    // Every byte once, here: a damaged index would otherwise answer wrongly or in Xapian's words.
    for (const File& f : m.files) {
        const fs::path path = generation / f.name;
        const auto bytes = fs::file_size(path, ec);
        if (ec) throw damaged("its file " + f.name + " is missing");
        // Size is compared before hashing, so a cut file fails without being read.
        if (bytes != f.bytes) throw damaged("its file " + f.name + " has another size than written");
        if (checksumOf(path) != f.checksum) throw damaged("its file " + f.name + " does not match its checksum");
    }
    return m;
}

}  // namespace quorvel
