#pragma once

// The query mix through the service on its catalog and through the service
// on a Sphinx cluster holding the same items (quorvel-catalog export
// --sphinx in N shards, an agent a shard and a distributed head, started by
// scripts/sphinx-cluster), A B A B, over HTTP on one kept-alive connection
// each; beside them the same statements sent straight to the head (Sphinx's
// own time, SphinxQL round trip included), so that what the backend's own
// layer adds (translation, pool, JSON, HTTP) shows. Answers are compared
// whole (all but tookMs).
#include <filesystem>
#include <vector>

#include "QueryMix.h"

namespace quorvel::bench {

class SphinxComparison {
public:
    // servicePort: the service on the catalog, already answering. False when
    // the cluster could not be built or started.
    static bool run(const std::filesystem::path& catalog, const std::vector<MixQuery>& mix, unsigned shards,
                    int servicePort);
};

}  // namespace quorvel::bench
