#include "MappedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog/CatalogError.h"
#include "catalog/MappedFileFaults.h"

namespace quorvel {

MappedFile::MappedFile(const std::filesystem::path& file, Reads reads) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file missing from a catalog is one to import again; other reasons (permissions) are the system's to say.
        const int error = errno;
        throw CatalogError("cannot read " + file.filename().string() + " of the catalog (" + std::strerror(error) + ")" +
                           (error == ENOENT ? "; import it again" : ""));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        ::close(fd);
        throw CatalogError("cannot read " + file.filename().string() + " of the catalog");
    }
    m_size = static_cast<std::size_t>(info.st_size);
    if (m_size > 0) {
        void* at = mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED) {
            ::close(fd);
            throw CatalogError("cannot map " + file.filename().string() + " of the catalog into memory");
        }
        m_data = static_cast<const char*>(at);
        // Read in from the disk (the import drops these files from the page
        // cache once written), the kernel then reads 2 MiB folios and maps
        // each with one entry. A kernel that cannot ignores it, or refuses:
        // either way the mapping works as before.
        if (reads == Reads::FarReaching) madvise(at, m_size, MADV_HUGEPAGE);
        m_watch = MappedFileFaults::watch(at, m_size, (file.parent_path().filename() / file.filename()).string());
    }
    ::close(fd);  // the mapping keeps the file
}

MappedFile::~MappedFile() {
    MappedFileFaults::unwatch(m_watch);
    if (m_data) munmap(const_cast<char*>(m_data), m_size);
}

}  // namespace quorvel
