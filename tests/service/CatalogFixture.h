#pragma once

// A real catalog built from the small fixture feed in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "catalog/CatalogIndex.h"
#include "catalog/CatalogWriter.h"
#include "catalog/FeedImporter.h"

namespace quorvel::testing {

inline std::filesystem::path FixtureFeed() { return std::filesystem::path(QUORVEL_FIXTURES_DIR) / "catalog.jsonl"; }

class TempDir {
public:
    TempDir() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("quorvel-test-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::shared_ptr<const CatalogIndex> BuildFixtureCatalog(const std::filesystem::path& dir) {
    std::ifstream feed(FixtureFeed());
    FeedImporter::Summary summary;
    CatalogWriter::write(dir, FeedImporter::read(feed, summary));
    return CatalogIndex::open(dir);
}

// The items written into dir and opened, with term sets as the import
// writes them or (withSets false) none, every term walked from its postings.
inline std::shared_ptr<const CatalogIndex> BuildCatalog(const std::filesystem::path& dir, const std::vector<CatalogItem>& items,
                                                        bool withSets) {
    CatalogWriter::Options options;
    // With sets, every common term's counts written too (TermCounts): a
    // small catalog's terms are counted at import as a large one's are.
    if (!withSets) options.setsFrom = std::numeric_limits<std::uint64_t>::max();
    else options.termCountsFrom = 1;
    CatalogWriter writer(dir, nullptr, options);
    for (const CatalogItem& item : items) writer.add(item);
    writer.finish();
    return CatalogIndex::open(dir);
}

// A test suite sharing one fixture catalog, built once for the suite.
class FixtureCatalogSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_index = BuildFixtureCatalog(s_dir->path());
    }
    static void TearDownTestSuite() {
        s_index.reset();
        s_dir.reset();
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::shared_ptr<const CatalogIndex> s_index;
};

}  // namespace quorvel::testing
