/*
 * Implements FileLock over flock, with two helpers: one runs fsync on a path and one gives a hint
 * to drop a file's cached pages. tryLock opens the file and takes a non-blocking lock, then hands
 * the descriptor to a FileLock, whose destructor closes it and so releases the lock.
 */
#include "FileLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "catalog/CatalogError.h"

namespace quorvel {

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& file, Mode mode, bool create) {
    // Without create the file is opened read-only, which flock accepts for either mode. With
    // create, a missing file is made with mode 0644.
    const int fd = ::open(file.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (fd < 0) {
        // As MappedFile says it: a catalog's file that is missing is one to import again.
        const int error = errno;
        throw CatalogError("cannot read " + file.string() + " (" + std::strerror(error) + ")" +
                           (error == ENOENT && !create ? "; import it again" : ""));
    }
    if (flock(fd, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        // Only the held-by-another case gives nullptr. Every other flock failure throws.
        if (error == EWOULDBLOCK) return nullptr;
        throw CatalogError("cannot lock " + file.string());
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(m_fd); }

void SyncToDisk(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CatalogError("cannot open " + path.string() + " to flush it to the disk");
    // The result is kept so that the descriptor is closed before any throw.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw CatalogError("cannot flush " + path.string() + " to the disk");
}

void DropCachedPages(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is passed over silently, as a hint may be.
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace quorvel
