#pragma once

// A new, empty folder inside a parent the user may name, removed with
// everything in it when the benchmark ends: a benchmark removes only what it
// made there, never the folder it was given.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel::bench {

class ScratchFolder {
public:
    ScratchFolder(const std::filesystem::path& parent, const std::string& prefix) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        std::string name = (parent / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(name.data())) {
            std::fprintf(stderr, "cannot make a folder in %s\n", parent.string().c_str());
            std::exit(1);
        }
        m_path = name;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace quorvel::bench
