#include "ListProgress.h"

#include <QJsonValue>

bool ListProgress::bringsNew(const QList<QJsonObject>& records)
{
    bool fresh = false;
    for (const QJsonObject& record : records) {
        const QJsonValue id = record.value(QLatin1String("id"));
        QString key;
        if (id.isDouble()) {
            key = QString::number(id.toDouble(), 'g', 17);
        } else if (id.isString()) {
            key = id.toString();
        }
        // A record without an id cannot be told from one already read: it
        // keeps no list going.
        if (!key.isEmpty() && !m_seen.contains(key)) {
            m_seen.insert(key);
            fresh = true;
        }
    }
    return fresh;
}
