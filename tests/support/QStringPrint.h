#pragma once

#include <QString>

#include <ostream>

// A failed comparison of texts prints the texts, not their UTF-16 units.
// Found by argument-dependent lookup: QString lives in the global namespace.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
