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
#include <utility>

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

// The processor time the host took from this virtual machine (steal, in
// /proc/stat), and all time, in clock ticks, summed over the processors.
inline std::pair<unsigned long long, unsigned long long> StolenTicks() {
    unsigned long long t[8] = {};
    if (FILE* f = std::fopen("/proc/stat", "r")) {
        if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6],
                        &t[7]) != 8) {
            t[7] = 0;
        }
        std::fclose(f);
    }
    unsigned long long all = 0;
    for (const unsigned long long v : t) all += v;
    return {t[7], all};
}

// When the figure before was printed (the program's start, at first).
inline std::pair<unsigned long long, unsigned long long> g_ticksBefore = StolenTicks();

// The machine's load average, printed beside every figure: this machine is
// shared. With it, the share of the processors the host took from this
// virtual machine since the figure before (or since the program started):
// a share of tens of percent means the figures beside it measure the host.
inline std::string LoadAverage() {
    double one = 0, five = 0, fifteen = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) != 3) one = five = fifteen = -1;
        std::fclose(f);
    }
    const auto now = StolenTicks();
    const unsigned long long all = now.second - g_ticksBefore.second;
    const double stolen = all ? 100.0 * static_cast<double>(now.first - g_ticksBefore.first) / static_cast<double>(all) : 0;
    g_ticksBefore = now;
    char text[120];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f, host took %.0f%%", one, five, fifteen, stolen);
    return text;
}

}  // namespace quorvel::bench
