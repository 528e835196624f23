#pragma once

// Rules shared by the files of the job sheet wizard's state
// (RepairEditorController*.cpp); not for other units.
#include <QString>

namespace RepairEditorRules {

inline const QString& notApplicable()
{
    static const QString value = QStringLiteral("not_applicable");
    return value;
}

// Spaces and tabs at both ends: a serial of line breaks counts as typed.
inline QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

inline bool isBlank(const QString& text)
{
    return trimBlanks(text).isEmpty();
}

} // namespace RepairEditorRules
