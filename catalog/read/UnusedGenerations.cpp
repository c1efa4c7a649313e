#include "UnusedGenerations.h"

#include <fstream>
#include <memory>
#include <string>

#include "CatalogFolder.h"
#include "FileLock.h"
#include "GenerationManifest.h"
#include "catalog/CatalogError.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

std::string currentName(const fs::path& dir) {
    std::ifstream in(dir / CatalogFolder::CurrentFile);
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

void UnusedGenerations::remove(const fs::path& dir, bool folderLocked) {
    std::unique_ptr<FileLock> writing;
    try {
        if (!folderLocked) {
            writing = FileLock::tryLock(dir / CatalogFolder::LockFile, FileLock::Mode::Exclusive);
            if (!writing) return;  // a writer is at work: it removes them when it has switched
        }
    } catch (const CatalogError&) {
        return;  // no LOCK (a folder never written by the tool) or not ours to change
    }
    const std::string current = currentName(dir);
    if (current.empty()) return;  // a folder without CURRENT is not ours to clean
    // An update's base is read with it: it stays while the update is current.
    const std::string base = GenerationManifest::baseOf(dir / current);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        if (!entry.is_directory(kind) || name.rfind(CatalogFolder::GenerationPrefix, 0) != 0 || name == current ||
            name == base || entry.path().extension() == ".partial") {
            continue;
        }
        std::unique_ptr<FileLock> unused;
        try {
            unused = FileLock::tryLock(entry.path() / CatalogFolder::ColumnsFile, FileLock::Mode::Exclusive);
        } catch (const CatalogError&) {
            // Not a whole generation: nobody can read it.
        }
        std::error_code ignored;
        if (unused || !fs::exists(entry.path() / CatalogFolder::ColumnsFile, ignored)) fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace quorvel
