#pragma once

// A benchmark's command line: --name VALUE options and bare --flags, each
// known by name. --help prints the usage and ends; an unknown option, a
// missing value or a stray word is refused with the usage, so a mistyped
// option never runs a long benchmark with the defaults.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quorvel::bench {

class BenchOptions {
public:
    BenchOptions(int argc, char* argv[], const std::string& usage, const std::set<std::string>& valued,
                 const std::set<std::string>& flags = {})
        : m_program(argv[0]) {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::printf("%s", usage.c_str());
                m_exit = 0;
                return;
            }
            if (flags.count(arg)) {
                m_values[arg] = "";
            } else if (valued.count(arg) && i + 1 < argc) {
                m_values[arg] = argv[++i];
            } else {
                std::fprintf(stderr, "%s: %s \"%s\"\n%s", argv[0],
                             valued.count(arg) ? "a value is missing after" : "unknown option", arg.c_str(), usage.c_str());
                m_exit = 2;
                return;
            }
        }
    }
    // Set when the program should end at once with this status (--help, or a refused command line).
    std::optional<int> exitStatus() const { return m_exit; }
    bool has(const std::string& name) const { return m_values.count(name) > 0; }
    std::string value(const std::string& name, const std::string& otherwise = "") const {
        const auto it = m_values.find(name);
        return it == m_values.end() ? otherwise : it->second;
    }

    // A count option's value (a whole number from 1 up), or otherwise when
    // it is not given; any other value ends the program with status 2.
    std::size_t count(const std::string& name, std::size_t otherwise) const {
        if (!has(name)) return otherwise;
        const std::string s = value(name);
        std::size_t n = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (error != std::errc() || end != s.data() + s.size() || n == 0) {
            std::fprintf(stderr, "%s: %s takes a whole number from 1 up, not \"%s\"\n", m_program.c_str(), name.c_str(), s.c_str());
            std::exit(2);
        }
        return n;
    }

private:
    std::string m_program;
    std::map<std::string, std::string> m_values;
    std::optional<int> m_exit;
};

// The machine's load average, printed beside every figure: this machine is shared.
inline std::string LoadAverage() {
    double one = 0, five = 0, fifteen = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) != 3) one = five = fifteen = -1;
        std::fclose(f);
    }
    char text[80];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", one, five, fifteen);
    return text;
}

}  // namespace quorvel::bench
