#pragma once

#include <filesystem>

namespace quorvel {

// Removes a folder's generations that nobody needs: not the one CURRENT
// names, nor the base it names when it is an update, and none a reader holds (a reader holds its generation's columns
// file locked shared). Called by the writer when it has switched, and by a
// reader when it lets a generation go, so that the disk holds only the
// current generation and those still read. Never throws: a generation
// that cannot be removed now goes at a later call.
class UnusedGenerations {
public:
    // folderLocked: the caller holds the folder's LOCK (a writer). A reader
    // tries to take it, and leaves everything alone when a writer has it
    // (a finished generation not yet named by CURRENT must stay).
    static void remove(const std::filesystem::path& dir, bool folderLocked);
};

}  // namespace quorvel
