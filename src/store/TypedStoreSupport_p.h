#pragma once

// Helpers shared by the typed stores' files of AppDatabase (not installed
// beyond the store library).

#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/RepairSyncState.h"
#include "store/SQLiteStore.h"
#include "core/SQLiteError.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class CatalogNameOrder;

// Every contact's place in the A-Z order (the order the name index walks),
// as (id, place) sorted by id (AppDatabase::contactNameRanks).
struct ContactNameRanks
{
    std::vector<std::pair<qint64, qint32>> byId;

    // The contact's place; none for an id read after the ranks.
    std::optional<qint32> rank(qint64 id) const
    {
        const auto at = std::lower_bound(byId.begin(), byId.end(), std::pair<qint64, qint32>(id, std::numeric_limits<qint32>::min()));
        if (at == byId.end() || at->first != id)
            return std::nullopt;
        return at->second;
    }
};

// Values read from a store, kept while its rows stay unchanged: all under
// the mark of one state of the store, dropped together once it has moved.
template <typename Key, typename Value>
struct KeptByMark
{
    StoreMark mark;
    QHash<Key, Value> values;

    // The value kept for `key`, when it still holds under the mark taken now.
    const Value* find(const StoreMark& now, const Key& key) const
    {
        if (!mark.holdsAt(now))
            return nullptr;
        const auto found = values.constFind(key);
        return found != values.constEnd() ? &*found : nullptr;
    }
    // Keeps a value read under `now` (nothing inside a transaction); those
    // of an older state go, and all go once `most` are kept.
    void keep(const StoreMark& now, const Key& key, Value value, qsizetype most)
    {
        if (!now.canKeep())
            return;
        if (!mark.holdsAt(now) || values.size() >= most) {
            mark = now;
            values.clear();
        }
        values.insert(key, std::move(value));
    }
};

// The memory caches of the typed stores, guarded by AppDatabase::m_mutex.
struct AppDatabase::TypedCaches {
    // Read from the side file on first use (AppDatabase::ramContacts()) or by
    // the warm-up that the activation starts; never used while not loaded.
    QHash<qint64, LocalContact> ramContacts;
    bool ramContactsLoaded = false;
    // Bumped whenever the cache is emptied (scope change, reset): a warm-up
    // that read the side file before that throws its reading away.
    quint64 ramContactsEpoch = 0;
    // ramContacts in the "most invoices" order (most local sales first, ties
    // in cache order), for the counts it was made with. Every change of
    // ramContacts clears invoiceOrderValid; new counts are another hash.
    struct OrderedContact
    {
        const LocalContact* contact;
        // Name and mobile case-folded the first time a search reaches the
        // contact, so later searches compare plain text.
        QString foldedName;
        QString foldedMobile;
        bool folded = false;
    };
    std::vector<OrderedContact> invoiceOrder;
    QHash<qint64, qint64> invoiceOrderCounts;
    bool invoiceOrderValid = false;
    std::optional<QHash<qint64, RepairSyncState>> repairSync;
    // Whether unsent sales invoice a job sheet (AppDatabase::repairHasQueuedInvoice),
    // by job sheet: the job sheet page asks on every redraw.
    KeptByMark<qint64, bool> invoiceAnswers;
    // The store whose catalogue search index was last checked, and the answer.
    std::weak_ptr<SQLiteStore> searchCheckedStore;
    bool searchAvailable = false;
    // How many rows of that store's search index hold a trigram (counted up
    // to one past the common bound). Only the search's choice of way reads
    // them, never its answer, so a count gone stale costs time, not rows;
    // emptied whenever the index changes or another store is checked.
    QHash<QString, qint64> searchTermCounts;
    // Counts of a store, keyed by what was counted.
    KeptByMark<QString, qint64> keptCounts;
    // The expense list's figures for the last filter they were read with,
    // kept while the store's rows stay unchanged: the list re-reads them
    // with every page, search and change of the outbox.
    struct KeptExpenseStats
    {
        StoreMark mark;
        QString search;
        QString from;
        QString to;
        ExpenseStats value;
    };
    std::optional<KeptExpenseStats> expenseStats;
    // The catalogue's name order in memory (AppDatabase::catalogNameOrder)
    // and the store it was read from.
    std::shared_ptr<const CatalogNameOrder> nameOrder;
    std::weak_ptr<SQLiteStore> nameOrderStore;
    // The store's mark when the name order was last found current.
    StoreMark nameOrderMark;
    // A search would have used the name order but found none to use without
    // a whole read: the next refresh of the search index reads it.
    bool nameOrderWanted = false;
    // The product view's shown rows read whole, by variation id
    // (AppDatabase::groupedCatalog): typing narrows the same products letter
    // by letter, and reading their rows again cost a keystroke more than its
    // search.
    KeptByMark<qint64, CatalogItem> shownCatalogRows;
    // The contacts' A-Z places (AppDatabase::contactNameRanks) and the store
    // they were read from.
    std::shared_ptr<const ContactNameRanks> contactRanks;
    std::weak_ptr<SQLiteStore> contactRanksStore;
};

namespace typedstore {

// The active store, or the store's own "closed" error when there is none,
// so callers handle both alike.
inline std::shared_ptr<SQLiteStore> live(std::shared_ptr<SQLiteStore> store)
{
    if (!store)
        throw SQLiteError::exec(QStringLiteral("closed"));
    return store;
}

// Now as ISO 8601 in UTC with whole seconds and a trailing "Z".
inline QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// The text parsed as a JSON object; absent for anything else.
inline std::optional<QJsonObject> parseObject(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

inline QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One quoted string of an FTS5 query (a trigram or a phrase).
inline QString ftsString(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Trims white space and line breaks from both ends.
inline QString trimmed(const QString& text)
{
    return text.trimmed();
}

// Undoes a savepoint after a failed step; a failure here leaves nothing
// more to do and is only logged.
void rollbackTo(SQLiteStore& db, const QString& name);

// Queues `payload` under `uuid` in the outbox, or queues it anew (attempts
// and error cleared) when the uuid is there already. Throws SQLiteError.
void queueOutboxRow(SQLiteStore& db, const QString& uuid, const QString& kind, const QString& payload);

} // namespace typedstore
