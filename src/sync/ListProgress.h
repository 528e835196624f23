#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The records one reading of a paged list has brought, by their "id". A
// server may claim any number of pages: a page that brings no record not
// already read (none at all, or only repeats) shows that the rest of the
// list would bring nothing either, so the reading ends there instead of
// asking for pages without end.
class ListProgress
{
public:
    // Notes the page's records; false when none of them is new.
    bool bringsNew(const QList<QJsonObject>& records);
    void clear() { m_seen.clear(); }

private:
    QSet<QString> m_seen;
};
