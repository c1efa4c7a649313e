#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvel {

// One status line of a long step, rewritten in place on a terminal only:
// how much is done, the rate with its unit, and where the whole is known,
// how far along (percentage) and the time left.
class ProgressLine {
public:
    enum class Unit { Bytes, Items };
    ProgressLine(std::string phase, bool terminal);

    void show(std::uint64_t done, std::uint64_t total, Unit unit);  // total 0: not known
    void done();

    // The line itself, as show() writes it (without the carriage return).
    static std::string text(const std::string& phase, std::uint64_t done, std::uint64_t total, Unit unit,
                            double seconds);

private:
    std::string m_phase;
    bool m_terminal;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_shown{};
};

}  // namespace quorvel
