/*
 * Draws a one-line progress report on stderr. show() redraws at most once per 100 ms, except when
 * done equals total, and passes text() the seconds since construction; text() formats the amounts
 * with ToolText's helpers. done() ends the line with a newline. Both print nothing unless the
 * object was made for a terminal.
 */
#include "ProgressLine.h"

#include <cstdio>
#include <iostream>

#include "ToolText.h"

namespace quorvel {

ProgressLine::ProgressLine(std::string phase, bool terminal) : m_phase(std::move(phase)), m_terminal(terminal) {}

std::string ProgressLine::text(const std::string& phase, std::uint64_t done, std::uint64_t total, Unit unit,
                               double seconds) {
    const bool bytes = unit == Unit::Bytes;
    const auto amount = [bytes](double n) {
        return bytes ? Bytes(n) : Grouped(static_cast<std::uint64_t>(n)) + " items";
    };
    std::string line = phase + ": " + amount(static_cast<double>(done));
    // The total and percentage appear only when total is nonzero and not exceeded: done 50 of
    // total 200 prints " of 200 items (25%)".
    if (total >= done && total > 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%d%%)", static_cast<int>(100.0 * static_cast<double>(done) /
                                                                           static_cast<double>(total)));
        line += " of " + amount(static_cast<double>(total)) + percent;
    }
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    if (rate > 0) line += ", " + amount(rate) + "/s";
    // Time left assumes the average rate so far holds: 150 items left at 30 per second gives 0:05.
    if (rate > 0 && total > done) line += ", " + ClockTime(static_cast<double>(total - done) / rate) + " left";
    return line;
}

void ProgressLine::show(std::uint64_t done, std::uint64_t total, Unit unit) {
    if (!m_terminal) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_shown < std::chrono::milliseconds(100) && done != total) return;
    m_shown = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    std::cerr << "\r" << text(m_phase, done, total, unit, seconds) << "    " << std::flush;
}

void ProgressLine::done() {
    if (m_terminal) std::cerr << "\n";
}

}  // namespace quorvel
