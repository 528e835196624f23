#include "TextLimit.h"

namespace TextLimit {

QString cut(const QString& text)
{
    if (text.size() <= kMostShown)
        return text;
    qsizetype end = kMostShown;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace TextLimit
