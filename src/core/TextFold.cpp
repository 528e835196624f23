#include "TextFold.h"

#include <QString>

QString foldCaseAndAccents(const QString& text)
{
    // Decomposing first turns "é" into "e" plus a combining mark we can drop.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    // Upper case first: it maps "ß" to "SS", which plain folding keeps.
    return out.toUpper().toCaseFolded();
}
