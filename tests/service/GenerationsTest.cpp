// A service over a folder that is imported into again and again: it holds
// one handle, and the disk keeps only the generation in use and those a
// reader still has open.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "CatalogFixture.h"
#include "CatalogFolder.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "SuggestApi.h"
#include "catalog/CatalogHandle.h"
#include "catalog/SampleCatalog.h"

using namespace quorvel;
using quorvel::testing::BuildFixtureCatalog;
using quorvel::testing::TempDir;

namespace {

int generationsOnDisk(const std::filesystem::path& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(CatalogFolder::GenerationPrefix, 0) == 0) ++count;
    }
    return count;
}

// The total of a search over HTTP, once the service has looked at the folder again.
int totalServed(int port) {
    std::this_thread::sleep_for(CatalogHandle::FollowInterval + std::chrono::milliseconds(50));
    httplib::Client client("127.0.0.1", port);
    client.Get("/soft/quorvel/api/search?k=&size=1");  // this one may still be answered by the old generation
    const auto r = client.Get("/soft/quorvel/api/search?k=&size=1");
    if (!r || r->status != 200) return -1;
    return nlohmann::json::parse(r->body)["total"].get<int>();
}

}  // namespace

TEST(Generations, ImportsUnderARunningServiceLeaveOnlyThoseInUse) {
    TempDir dir;
    BuildFixtureCatalog(dir.path());
    const auto handle = CatalogHandle::openInBackground(dir.path());
    ResultsService service{SearchApi(handle)};
    service.setSuggest(SuggestApi(handle));
    const int port = service.start("127.0.0.1", 0);
    EXPECT_EQ(totalServed(port), 9);

    for (int import = 1; import <= 6; ++import) {
        CatalogWriter::write(dir.path(), SampleCatalog::generate(10 * static_cast<std::size_t>(import)));
        EXPECT_LE(generationsOnDisk(dir.path()), 2) << "right after import " << import;  // the new one and the served one
        EXPECT_EQ(totalServed(port), 10 * import);
        EXPECT_EQ(generationsOnDisk(dir.path()), 1) << "once the service has moved, after import " << import;
    }

    // A reader that keeps its generation open keeps it on the disk, and only it.
    auto reader = CatalogIndex::open(dir.path());
    for (int import = 7; import <= 9; ++import) {
        CatalogWriter::write(dir.path(), SampleCatalog::generate(10 * static_cast<std::size_t>(import)));
        EXPECT_EQ(totalServed(port), 10 * import);
        EXPECT_EQ(generationsOnDisk(dir.path()), 2) << "import " << import;
    }
    EXPECT_EQ(reader->size(), 60u);
    reader.reset();
    CatalogWriter::write(dir.path(), SampleCatalog::generate(100));
    EXPECT_EQ(totalServed(port), 100);
    EXPECT_EQ(generationsOnDisk(dir.path()), 1);
    service.stop();
}
