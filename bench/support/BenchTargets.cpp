/*
 * Keeps one process-wide table of measured figures and derives the program's exit code from it.
 * atMost and atLeast do the comparison and word the target, record stores the outcome, and finish
 * prints the rows, so it has to come after the last measurement.
 */
#include "BenchTargets.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orbel::bench {
namespace {

struct Row
{
    std::string figure;
    double value = 0;
    std::string target;
    std::string unit;
    bool met = false;
};

std::vector<Row>& rows()
{
    static std::vector<Row> all;
    return all;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A repeated figure overwrites its row in place, keeping its position in the table; only its
// latest outcome counts towards the exit code.
bool record(const std::string& figure, double value, const std::string& target, const std::string& unit, bool met)
{
    for (Row& row : rows()) {
        if (row.figure == figure) {
            row = {figure, value, target, unit, met};
            return met;
        }
    }
    rows().push_back({figure, value, target, unit, met});
    return met;
}

void print(std::FILE* out, const Row& row)
{
    const std::string value = number(row.value) + " " + row.unit;
    std::fprintf(out, "%-60s %14s %14s   %s\n", row.figure.c_str(), value.c_str(), row.target.c_str(),
                 row.met ? "met" : "MISSED");
}

} // namespace

// Compares the unrounded value: 1.504 against 1.5 is missed although both print as 1.50.
bool atMost(const std::string& figure, double value, double target, const std::string& unit)
{
    return record(figure, value, "<= " + number(target) + " " + unit, unit, value <= target);
}

bool atLeast(const std::string& figure, double value, double target, const std::string& unit)
{
    return record(figure, value, ">= " + number(target) + " " + unit, unit, value >= target);
}

int finish()
{
    bool missed = false;
    std::printf("\n%-60s %14s %14s   %s\n", "figure", "value", "target", "met");
    for (const Row& row : rows()) {
        print(stdout, row);
        missed = missed || !row.met;
    }
    std::fflush(stdout);
    // An empty variable counts as unset, and a file that cannot be opened is skipped without
    // changing the exit code.
    if (const char* table = std::getenv("ORBEL_BENCH_TABLE"); table && *table) {
        if (std::FILE* out = std::fopen(table, "a")) {
            for (const Row& row : rows())
                print(out, row);
            std::fclose(out);
        }
    }
    return missed ? 1 : 0;
}

} // namespace orbel::bench
