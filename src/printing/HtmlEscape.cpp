/*
 * Replaces five HTML characters by entities in one pass, so the ampersands it writes are not
 * escaped again.
 */
#include "HtmlEscape.h"

#include <QString>

QString htmlEscape(const QString& value)
{
    QString out;
    // Reserves an eighth extra for entities; longer output still grows.
    out.reserve(value.size() + value.size() / 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c; break;
        }
    }
    return out;
}
