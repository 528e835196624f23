#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>

// What one reading of a paged list has brought, by the records' "id". A
// server may claim any number of pages: the reading ends at a page that
// brings no record not already read (none at all, or only repeats), once it
// holds as many records as the server's own count, and in any case at a
// ceiling of pages, instead of asking for pages without end.
//
// Ids are kept as integers (a text id by its hash): a shop's hundred
// thousand products cost the main thread a few megabytes of plain numbers,
// not a text apiece, and nothing large to free when the list ends.
class ListProgress
{
public:
    // The most pages one reading asks for: a million records in pages of
    // 100, ten times a large shop's catalogue.
    static constexpr int kMostPages = 10'000;

    // Notes the page's records; false when none of them is new.
    bool bringsNew(const QList<QJsonObject>& records);
    // Records told apart so far.
    qint64 distinct() const { return m_seen.size(); }
    // Whether the records read already make up the server's own count.
    bool holdsAll(std::optional<std::int64_t> total) const { return total && *total >= 0 && distinct() >= *total; }
    void clear() { m_seen.clear(); }

private:
    QSet<qint64> m_seen;
};
