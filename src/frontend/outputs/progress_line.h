#pragma once
// A one-line progress report on the terminal while a recording runs: the share of the run done,
// the host time so far and an estimate of the time left, rewritten in place a few times a
// second. Writes to standard error; the caller shows it only when that is a terminal.

#include <chrono>
#include <cstdint>
#include <string>

namespace frontend {

class ProgressLine {
  public:
    ProgressLine(std::string label, std::int64_t total);
    // `done` of `total` steps are finished.
    void update(std::int64_t done);
    // Clears the line.
    void finish();

    // The text of the line: "label: 43%, 0:51 elapsed, about 1:07 left".
    static std::string text(const std::string& label, std::int64_t done, std::int64_t total,
                            double elapsedSeconds);

  private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    std::int64_t total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_{};
    bool written_ = false;
};

}  // namespace frontend
