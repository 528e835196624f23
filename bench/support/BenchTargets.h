#pragma once

#include <string>

// Every figure a benchmark program measures against a target becomes one row
// of the table the program prints at its end (figure, value, target, met);
// the program then fails when any row was missed, so that `make bench` does.
namespace orbel::bench {

// Records `figure` (one row; a later record of the same figure replaces it)
// and returns whether it was met: value <= target, or value >= target.
bool atMost(const std::string& figure, double value, double target, const std::string& unit);
bool atLeast(const std::string& figure, double value, double target, const std::string& unit);

// Prints the table on stdout, appends its rows to the file named by
// ORBEL_BENCH_TABLE when set (make bench gathers every program's rows there),
// and returns the program's exit code: 1 when a row was missed.
int finish();

} // namespace orbel::bench
