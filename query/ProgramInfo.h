#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace quorvel {

// Quorvel's version, one for every program of it (set by the build).
inline constexpr std::string_view QuorvelVersion = QUORVEL_VERSION;

// --help and --version, answered the same way by every program: on
// standard output, exit status 0, before anything else is done (so they
// work with no display, no catalog and no network). Any other argument
// list gives nothing.
inline std::optional<int> AnswerHelpOrVersion(int argc, char* argv[], std::string_view program, std::string_view help,
                                              std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            out << help;
            return 0;
        }
        if (arg == "--version") {
            out << program << ' ' << QuorvelVersion << '\n';
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
