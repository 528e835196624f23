#pragma once

#include <span>

// The rows of the translation table, one file per part of the program; L10n
// builds its lookup from them.
namespace L10nRows {

struct Row {
    const char* key;
    const char* es;
    const char* en;
    const char* ar;
};

std::span<const Row> shell();
std::span<const Row> counter();
std::span<const Row> backOffice();
std::span<const Row> repair();
std::span<const Row> devices();
std::span<const Row> panic();
std::span<const Row> stock();

} // namespace L10nRows
