#include "ListProgress.h"

#include "core/JSONValue.h"

#include <QHash>
#include <QJsonValue>

namespace {

// A record's id as a number: numeric ids as themselves, any other text by
// its hash above the range of numeric ids; nullopt for a record without one.
std::optional<qint64> listIdOf(const QJsonObject& record)
{
    const QJsonValue id = record.value(QLatin1String("id"));
    if (const std::optional<std::int64_t> number = JSONValue::toInt(id); number && *number >= 0) {
        if (!id.isDouble() || double(*number) == id.toDouble()) {
            return qint64(*number);
        }
    }
    if (id.isString() && !id.toString().isEmpty()) {
        return qint64(qHash(id.toString(), 0)) | (qint64(1) << 62);
    }
    if (id.isDouble()) {
        return qint64(qHash(id.toDouble(), 0)) | (qint64(1) << 62);
    }
    return std::nullopt;
}

} // namespace

bool ListProgress::bringsNew(const QList<QJsonObject>& records)
{
    bool fresh = false;
    for (const QJsonObject& record : records) {
        // A record without an id cannot be told from one already read: it
        // keeps no list going.
        const std::optional<qint64> key = listIdOf(record);
        if (key && !m_seen.contains(*key)) {
            m_seen.insert(*key);
            fresh = true;
        }
    }
    return fresh;
}
