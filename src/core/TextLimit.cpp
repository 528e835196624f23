#include "TextLimit.h"

namespace TextLimit {

QString cut(const QString& text)
{
    return cut(text, kMostShown);
}

QString cut(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    qsizetype end = most;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QString searched(const QString& text)
{
    qsizetype from = 0;
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    QString out = text.mid(from, kMostSearched).trimmed();
    if (out.size() == kMostSearched && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

} // namespace TextLimit
