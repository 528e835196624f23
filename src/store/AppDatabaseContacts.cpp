// Contacts: the ob_party table, its search and pages, the walk-in customer
// and the per-contact sale counts (the memory cache that stands in when the
// table fails, and its side file, are in AppDatabaseContactCache.cpp).
// Every cache field is read and written under m_mutex.
#include "store/AppDatabase.h"

#include "core/JSONValue.h"
#include "core/TextLimit.h"
#include "store/LocalContact.h"
#include "store/SaleRows_p.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TableChangeWatch_p.h"
#include "store/TypedStoreSupport_p.h"

#include <QCollator>
#include <QScopeGuard>
#include <QStringMatcher>

#include <algorithm>
#include <limits>
#include <vector>

using typedstore::ftsString;
using typedstore::live;

namespace {

const QString kContactColumns =
    QStringLiteral("SELECT id,name,type,mobile,sell_due,purchase_due,is_default,dues_missing FROM ob_party");
// The same columns read by id (the candidates of the trigram index), never
// along an index of the whole table.
const QString kCandidateColumns =
    QStringLiteral("SELECT id,name,type,mobile,sell_due,purchase_due,is_default,dues_missing FROM ob_party NOT INDEXED");
// dues_missing: which due the server did not give (or gave beyond what
// money can be); its REAL column then holds 0, which is not the due.
constexpr int kSellDueMissing = 1;
constexpr int kPurchaseDueMissing = 2;
// At most this many candidates are read by id and sorted; more, and the
// page walks its order, where matches are then close together.
constexpr int kFewCandidates = 1000;
// Up to this many, the A-Z page takes its candidates in name order (their
// places kept in memory) and reads them until the page is full: a text whose
// matches lie late in that order ("tomás") would otherwise walk past most
// contacts. More, and they are close together in any order.
constexpr int kManyCandidates = 8000;
// A two-character text stands for the indexed trigrams it starts, up to
// this many.
constexpr int kMaxPairTerms = 200;

// LIKE reads these marks in a search text its own way (and the searched
// text holds the last two itself); such a text keeps the LIKE filter.
bool hasLikeMarks(const QString& needle)
{
    return needle.contains(QLatin1Char('%')) || needle.contains(QLatin1Char('_')) || needle.contains(QLatin1Char('\n'))
           || needle.contains(QChar(1));
}

// As SQLite's lower() folds: the ASCII capitals only.
QString asciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 0x20);
    }
    return out;
}

// What the trigram index is asked for the contacts whose searched text may
// hold `needle`: the text as one phrase from three characters, the trigrams
// a two-character text starts (empty when it starts none: nothing matches).
// None when the index cannot narrow it (one character, LIKE's marks, too
// many trigrams). Throws SQLiteError when the index fails.
std::optional<QString> trigramQuery(SQLiteStore& db, const QString& needle)
{
    const qsizetype length = needle.toUcs4().size();
    if (hasLikeMarks(needle) || length < 2)
        return std::nullopt;
    const QString folded = asciiLower(needle);
    if (length > 2)
        return ftsString(folded);
    QStringList terms;
    db.query(QStringLiteral("SELECT term FROM ob_party_terms WHERE term>=?1 AND term<?1||char(1114111) LIMIT ?2"),
             {folded, kMaxPairTerms + 1}, [&](const SQLiteRow& row) { terms << ftsString(row.text(0)); });
    if (terms.size() > kMaxPairTerms)
        return std::nullopt;
    return terms.join(QStringLiteral(" OR "));
}

// The ids of the trigram index's candidates for `query`, up to one more than
// `most` (which says there are more).
QList<qint64> trigramCandidates(SQLiteStore& db, const QString& query, int most)
{
    QList<qint64> ids;
    db.query(QStringLiteral("SELECT rowid FROM ob_party_fts WHERE ob_party_fts MATCH ? LIMIT ?"), {query, most + 1},
             [&](const SQLiteRow& row) { ids << row.int64(0); });
    return ids;
}

// The columns of kContactColumns; `full` false: the first six only (a
// table that lacks the others), read with every due known.
LocalContact readContact(const SQLiteRow& row, bool full)
{
    LocalContact contact;
    contact.id = row.int64(0);
    contact.name = row.text(1);
    contact.type = row.text(2);
    contact.mobile = row.text(3);
    contact.sellDue = row.real(4);
    contact.purchaseDue = row.real(5);
    contact.isDefault = full && row.isOne(6);
    const qint64 missing = full ? row.int64(7) : 0;
    if (missing & kSellDueMissing)
        contact.sellDue = std::numeric_limits<double>::quiet_NaN();
    if (missing & kPurchaseDueMissing)
        contact.purchaseDue = std::numeric_limits<double>::quiet_NaN();
    return contact;
}

// Owes, or may owe: a due the server did not give is not taken for nothing
// owed, so the debtors' lists keep such a contact (after the known debts).
bool isDebtor(const LocalContact& contact)
{
    return contact.sellDue > 0.009 || contact.purchaseDue > 0.009 || contact.dueMissing();
}

// What the debt order sorts by: the known dues, a missing one counting 0
// (as the table's columns hold it).
double knownDues(const LocalContact& contact)
{
    const auto known = [](double due) { return JSONValue::isAmount(due) ? due : 0.0; };
    return known(contact.sellDue) + known(contact.purchaseDue);
}

void sortByName(QList<LocalContact>& list, bool walkInFirst)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const LocalContact& a, const LocalContact& b) {
        if (walkInFirst && a.isDefault != b.isDefault)
            return a.isDefault;
        return collator.compare(a.name, b.name) < 0;
    });
}

// One contact into ob_party; a walk-in contact takes the flag from the others
// (a failure there is only logged). Throws when the row itself fails.
void writeContactRow(SQLiteStore& db, const LocalContact& contact, const std::optional<QString>& updatedAt)
{
    if (contact.isDefault) {
        try {
            db.run(QStringLiteral("UPDATE ob_party SET is_default=0 WHERE id!=?"), {contact.id});
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "walk-in flag reset failed:" << e.message();
        }
    }
    const bool sellKnown = JSONValue::isAmount(contact.sellDue);
    const bool purchaseKnown = JSONValue::isAmount(contact.purchaseDue);
    const int missing = (sellKnown ? 0 : kSellDueMissing) | (purchaseKnown ? 0 : kPurchaseDueMissing);
    db.run(QStringLiteral("INSERT INTO ob_party(id,name,type,mobile,updated_at,sell_due,purchase_due,is_default,"
                          "dues_missing) VALUES(?,?,?,?,?,?,?,?,?)\n"
                          "ON CONFLICT(id) DO UPDATE SET name=excluded.name, type=excluded.type, "
                          "mobile=excluded.mobile, updated_at=excluded.updated_at, sell_due=excluded.sell_due, "
                          "purchase_due=excluded.purchase_due, is_default=excluded.is_default, "
                          "dues_missing=excluded.dues_missing"),
           {contact.id, contact.name, contact.type, contact.mobile, updatedAt ? QVariant(*updatedAt) : QVariant(),
            sellKnown ? contact.sellDue : 0.0, purchaseKnown ? contact.purchaseDue : 0.0, contact.isDefault ? 1 : 0,
            missing});
}

} // namespace

AppDatabase::TypedCaches& AppDatabase::typedCaches()
{
    QMutexLocker lock(&m_mutex);
    if (!m_typedCaches)
        m_typedCaches = std::make_shared<TypedCaches>();
    return *m_typedCaches;
}

void AppDatabase::ensureContactColumns()
{
    // Called with m_mutex held, which a write must not wait under (the write
    // lock comes first). The migration adds these columns; this only repairs
    // a store where that failed, and waits for no other writer to do it.
    if (!m_writeTxMutex.tryLock())
        return;
    const auto unlock = qScopeGuard([this] { m_writeTxMutex.unlock(); });
    ensureColumn(QStringLiteral("ob_party"), QStringLiteral("sell_due"), QStringLiteral("REAL NOT NULL DEFAULT 0"));
    ensureColumn(QStringLiteral("ob_party"), QStringLiteral("purchase_due"),
                 QStringLiteral("REAL NOT NULL DEFAULT 0"));
    ensureColumn(QStringLiteral("ob_party"), QStringLiteral("is_default"),
                 QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    ensureColumn(QStringLiteral("ob_party"), QStringLiteral("dues_missing"),
                 QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

void AppDatabase::upsertContact(const LocalContact& contact, const std::optional<QString>& updatedAt)
{
    QMutexLocker transaction(&m_writeTxMutex);
    QMutexLocker lock(&m_mutex);
    ramContacts().insert(contact.id, contact);
    typedCaches().invoiceOrderValid = false;
    if (contact.isDefault)
        m_cachedDefaultCustomerID = contact.id;
    if (++m_ramContactWrites >= 40)
        flushContactsCache();
    if (m_partyBroken)
        return;

    ensureContactColumns();
    std::shared_ptr<SQLiteStore> db;
    quint64 faults = 0;
    try {
        db = live(store());
        faults = db->fileFaults().count;
        writeContactRow(*db, contact, updatedAt);
    } catch (const SQLiteError& e) {
        // A file that refuses writes for now (full, busy) is no broken table:
        // the writes after it go to the table again.
        if (db && db->fileFaults().count != faults) {
            qCWarning(lcStore) << "contact not stored:" << e.message();
            return;
        }
        qCWarning(lcStore) << "contacts table failed, serving contacts from memory:" << e.message();
        m_partyBroken = true;
    }
}

void AppDatabase::upsertContacts(const QList<DatedContact>& rows)
{
    if (rows.isEmpty())
        return;
    // The page's savepoint must not interleave with another writer's on the
    // one connection (a RELEASE would end the other's too). Taken before
    // m_mutex, in the order the other writers take them.
    QMutexLocker transaction(&m_writeTxMutex);
    QMutexLocker lock(&m_mutex);
    QHash<qint64, LocalContact>& cache = ramContacts();
    typedCaches().invoiceOrderValid = false;
    for (const auto& [contact, updatedAt] : rows) {
        cache.insert(contact.id, contact);
        if (contact.isDefault)
            m_cachedDefaultCustomerID = contact.id;
    }
    // Rewriting the whole side file every 40 rows of a download of thousands
    // costs more than the download; the caller flushes once at the end.
    m_ramContactWrites = int(std::min<qsizetype>(qsizetype(m_ramContactWrites) + rows.size(), 1 << 30));
    if (m_partyBroken)
        return;

    ensureContactColumns();
    std::shared_ptr<SQLiteStore> db;
    bool inSavepoint = false;
    quint64 faults = 0;
    try {
        db = live(store());
        faults = db->fileFaults().count;
        db->exec(QStringLiteral("SAVEPOINT orbel_party_bulk"));
        inSavepoint = true;
        for (const auto& [contact, updatedAt] : rows) {
            writeContactRow(*db, contact, updatedAt);
        }
    } catch (const SQLiteError& e) {
        if (db && db->fileFaults().count != faults) {
            // The file refused the page for now (full, busy): no broken
            // table. The store counts the refusal, so the download that
            // handed the page over fails and asks for it again.
            qCWarning(lcStore) << "contacts page not stored:" << e.message();
        } else {
            // Rows written before the failure stay; every contact of the page
            // is in the memory cache, which now serves contacts.
            qCWarning(lcStore) << "contacts table failed, serving contacts from memory:" << e.message();
            m_partyBroken = true;
        }
    }
    if (inSavepoint) {
        try {
            db->exec(QStringLiteral("RELEASE orbel_party_bulk"));
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "contacts page commit failed:" << e.message();
        }
    }
}

QList<LocalContact> AppDatabase::contacts(const QString& search, int limit)
{
    QMutexLocker lock(&m_mutex);
    QList<LocalContact> out;
    if (!m_partyBroken) {
        ensureContactColumns();
        try {
            const auto db = live(store());
            const auto collect = [&](const SQLiteRow& row) { out.append(readContact(row, true)); };
            // As typed (the blanks too), no longer than a search looks for.
            const QString looked = search.left(TextLimit::kMostSearched);
            if (!looked.isEmpty()) {
                const QString pattern = QLatin1Char('%') + looked + QLatin1Char('%');
                db->query(kContactColumns
                              + QStringLiteral(" WHERE name LIKE ? OR mobile LIKE ? ORDER BY CASE WHEN is_default=1 "
                                               "THEN 0 ELSE 1 END, name COLLATE NOCASE LIMIT ?"),
                          {pattern, pattern, limit}, collect);
            } else {
                db->query(kContactColumns
                              + QStringLiteral(" ORDER BY CASE WHEN is_default=1 THEN 0 WHEN sell_due>0.009 OR "
                                               "purchase_due>0.009 OR dues_missing<>0 THEN 1 ELSE 2 END, "
                                               "name COLLATE NOCASE LIMIT ?"),
                          {limit}, collect);
            }
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "contacts table failed, serving contacts from memory:" << e.message();
            m_partyBroken = true;
            out.clear();
        }
    }

    // The side file's contacts answer when the table has none (it failed,
    // or they never reached it); read only then.
    const QHash<qint64, LocalContact>& cache = out.isEmpty() ? ramContacts() : typedCaches().ramContacts;
    if (out.isEmpty() && !cache.isEmpty()) {
        const QString needle = TextLimit::searched(search).toLower();
        for (const LocalContact& contact : cache) {
            if (needle.isEmpty() || contact.name.toLower().contains(needle)
                || contact.mobile.toLower().contains(needle))
                out.append(contact);
        }
        sortByName(out, false);
    }
    if (limit >= 0 && out.size() > limit)
        out.resize(limit);
    return out;
}

QList<LocalContact> AppDatabase::contactsPage(const QString& search, const QList<QString>& types,
                                              const QString& letter, ContactListSort sort, bool debtorsOnly,
                                              int limit)
{
    QMutexLocker lock(&m_mutex);
    const QString needle = TextLimit::searched(search);
    const QString initial = letter.trimmed().toUpper();
    // Once the contacts are in memory, the invoices order walks its kept
    // ranking there (a keystroke costs no count of the sales).
    if (m_partyBroken || (sort == ContactListSort::invoices && typedCaches().ramContactsLoaded))
        return ramPage(needle, types, initial, sort, debtorsOnly, limit);

    QVariantList binds;
    // The invoices order lists the walk-in customer too.
    QString filter = contactFilter(needle, types, initial, debtorsOnly || sort == ContactListSort::debt, binds,
                                   sort == ContactListSort::invoices);
    QString sql = kContactColumns + filter;

    // Both orders follow an index of their own (idx_ob_party_search,
    // idx_ob_party_debt_search), so a page stops after its last row instead of
    // sorting every match: this runs on every keystroke of a search.
    QList<LocalContact> out;
    const auto collect = [&](const SQLiteRow& row) { out.append(readContact(row, true)); };
    try {
        const auto db = live(store());
        // A search that matches few contacts reads them by id and sorts
        // them, instead of walking the order past every other contact.
        const bool byName = sort == ContactListSort::name;
        std::optional<QString> match;
        QList<qint64> candidates;
        if (sort != ContactListSort::invoices) {
            try {
                match = trigramQuery(*db, needle);
                if (match && !match->isEmpty())
                    candidates = trigramCandidates(*db, *match, byName ? kManyCandidates : kFewCandidates);
            } catch (const SQLiteError&) {
                // Without its index, the search walks the order.
                match.reset();
            }
            if (match && candidates.isEmpty())
                return out;
            if (match && candidates.size() <= kFewCandidates) {
                QStringList ids;
                ids.reserve(candidates.size());
                for (const qint64 id : std::as_const(candidates))
                    ids << QString::number(id);
                filter += QStringLiteral(" AND id IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
                sql = kCandidateColumns + filter;
                match.reset();
            }
        }
        const bool manyCandidates = byName && match && candidates.size() <= kManyCandidates && limit > 0;
        if (sort == ContactListSort::invoices) {
            // Most sales first, counted through the sales' contact index:
            // only contacts with sales are counted and ranked, then the
            // others follow by name. Reading every contact into memory
            // first made the first such page of a session wait.
            db->query(QStringLiteral("SELECT id,name,type,mobile,sell_due,purchase_due,is_default,dues_missing FROM "
                                     "(SELECT contact_id, COUNT(*) AS sales FROM ob_ticket WHERE contact_id>0 "
                                     "GROUP BY contact_id) JOIN ob_party ON id=contact_id")
                          + filter + QStringLiteral(" ORDER BY sales DESC, name COLLATE NOCASE LIMIT ?"),
                      binds + QVariantList{limit}, collect);
            const int rest = limit < 0 ? -1 : std::max(0, limit - int(out.size()));
            if (rest != 0) {
                db->query(sql + QStringLiteral(" AND id NOT IN (SELECT contact_id FROM ob_ticket WHERE contact_id>0)"
                                               " ORDER BY name COLLATE NOCASE LIMIT ?"),
                          binds + QVariantList{rest}, collect);
            }
            return out;
        }

        const QString order = byName ? QStringLiteral(" ORDER BY name COLLATE NOCASE")
                                     : QStringLiteral(" ORDER BY (sell_due+purchase_due) DESC, name COLLATE NOCASE");
        // The A-Z page: the walk-in customer leads, read on its own.
        const QString others = byName ? QStringLiteral(" AND is_default<>1") : QString();
        if (byName)
            db->query(sql + QStringLiteral(" AND is_default=1") + order, binds, collect);
        const int rest = limit < 0 ? -1 : std::max(0, limit - int(out.size()));
        if (!manyCandidates || rest <= 0) {
            db->query(sql + others + order + QStringLiteral(" LIMIT ?"), binds + QVariantList{rest}, collect);
            return out;
        }

        // Many candidates, in A-Z order: read by id in that order, a few
        // more than the page still lacks at a time, until it is full. Ranks
        // that miss a candidate are older than it: the page walks instead.
        const std::shared_ptr<const ContactNameRanks> ranks = contactNameRanks(db);
        std::vector<std::pair<qint32, qint64>> ordered;
        if (ranks) {
            ordered.reserve(size_t(candidates.size()));
            for (const qint64 id : std::as_const(candidates)) {
                const std::optional<qint32> rank = ranks->rank(id);
                if (!rank) {
                    ordered.clear();
                    break;
                }
                ordered.emplace_back(*rank, id);
            }
        }
        if (ordered.empty()) {
            db->query(sql + others + order + QStringLiteral(" LIMIT ?"), binds + QVariantList{rest}, collect);
            return out;
        }
        std::sort(ordered.begin(), ordered.end());
        const qsizetype wanted = out.size() + rest;
        QHash<qint64, LocalContact> found;
        for (size_t next = 0; next < ordered.size() && out.size() < wanted;) {
            const size_t step = std::max<size_t>(16, size_t(wanted - out.size()) * 2);
            const size_t end = std::min(ordered.size(), next + step);
            QStringList ids;
            for (size_t at = next; at < end; ++at)
                ids << QString::number(ordered[at].second);
            found.clear();
            db->query(kCandidateColumns + filter + others + QStringLiteral(" AND id IN (") + ids.join(QLatin1Char(','))
                          + QLatin1Char(')'),
                      binds, [&](const SQLiteRow& row) {
                          LocalContact contact = readContact(row, true);
                          found.insert(contact.id, contact);
                      });
            for (; next < end && out.size() < wanted; ++next) {
                const auto hit = found.constFind(ordered[next].second);
                if (hit != found.constEnd())
                    out.append(*hit);
            }
        }
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "contacts page failed, answering from memory:" << e.message();
        return ramPage(needle, types, initial, sort, debtorsOnly, limit);
    }
    return out;
}

std::shared_ptr<const ContactNameRanks> AppDatabase::contactNameRanks(const std::shared_ptr<SQLiteStore>& db)
{
    // As the catalogue's name order: a contact added, renamed or removed
    // is noticed by the store's own watch.
    static const TableChangeWatch watch(QStringLiteral("ob_party"), QStringLiteral("id"),
                                        {QStringLiteral("id"), QStringLiteral("name")});
    QMutexLocker lock(&m_mutex);
    TypedCaches& caches = typedCaches();
    try {
        if (caches.contactRanks && caches.contactRanksStore.lock() == db) {
            if (watch.unchanged(*db))
                return caches.contactRanks;
        }
        // Setting the watch up writes, and a write takes the write lock,
        // which comes before m_mutex (held here by the page): only when it
        // is free at once, or a writer waiting for m_mutex under it would
        // wait for this page forever. Otherwise the page walks its order.
        if (!m_writeTxMutex.tryLock())
            return nullptr;
        const auto unlock = qScopeGuard([this] { m_writeTxMutex.unlock(); });
        watch.arm(*db);
        auto ranks = std::make_shared<ContactNameRanks>();
        qint32 place = 0;
        // The A-Z page's order, along the same index.
        db->query(QStringLiteral("SELECT id FROM ob_party ORDER BY name COLLATE NOCASE"), {},
                  [&](const SQLiteRow& row) { ranks->byId.emplace_back(row.int64(0), place++); });
        std::sort(ranks->byId.begin(), ranks->byId.end());
        caches.contactRanks = ranks;
        caches.contactRanksStore = db;
        return ranks;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "contacts name order unreadable:" << e.message();
        caches.contactRanks.reset();
        return nullptr;
    }
}

qint64 AppDatabase::contactsCount(const QString& search, const QList<QString>& types, const QString& letter,
                                  bool debtorsOnly)
{
    QMutexLocker lock(&m_mutex);
    const QString needle = TextLimit::searched(search);
    const QString initial = letter.trimmed().toUpper();
    if (!m_partyBroken) {
        QVariantList binds;
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM ob_party")
            + contactFilter(needle, types, initial, debtorsOnly, binds);
        try {
            // The binds tell one filter from another under the same text.
            QStringList key{sql};
            for (const QVariant& bind : std::as_const(binds))
                key << bind.toString();
            return keptCount(live(store()), key.join(QChar(0)), sql, binds);
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "contacts count failed, counting in memory:" << e.message();
        }
    }
    return ramPage(needle, types, initial, ContactListSort::name, debtorsOnly, -1).size();
}

// The WHERE clause of a contacts list (its binds appended to `binds`). It
// names only the contact's own columns, so that it also filters a join.
// Without `types`, the walk-in customer is left out unless `everyType`.
QString AppDatabase::contactFilter(const QString& needle, const QList<QString>& types, const QString& initial,
                                   bool debtorsOnly, QVariantList& binds, bool everyType)
{
    QString sql = QStringLiteral(" WHERE 1");
    if (!types.isEmpty()) {
        QStringList marks;
        for (const QString& type : types) {
            marks << QStringLiteral("?");
            binds << type;
        }
        sql += QStringLiteral(" AND type IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    } else if (!everyType) {
        sql += QStringLiteral(" AND type IN ('customer','both','supplier')");
    }
    if (hasLikeMarks(needle)) {
        // LIKE's own marks keep LIKE's meaning.
        sql += QStringLiteral(" AND (name LIKE ? OR mobile LIKE ?)");
        const QString pattern = QLatin1Char('%') + needle + QLatin1Char('%');
        binds << pattern << pattern;
    } else if (!needle.isEmpty()) {
        // The same rows as name or mobile LIKE '%needle%' (kContactSearch).
        sql += QStringLiteral(" AND instr(search_text, lower(?))>0");
        binds << needle;
    }
    if (!initial.isEmpty() && initial != QLatin1String("#")) {
        sql += QStringLiteral(" AND name LIKE ?");
        binds << initial + QLatin1Char('%');
    }
    // Those whose due is unknown may owe: listed too (after the known debts
    // in the debt order, where a missing due counts 0). The same terms as
    // idx_ob_party_debt_search's, which the page then walks.
    if (debtorsOnly)
        sql += QStringLiteral(" AND (sell_due>0.009 OR purchase_due>0.009 OR dues_missing<>0)");
    return sql;
}

QList<LocalContact> AppDatabase::ramPage(const QString& search, const QList<QString>& types, const QString& letter,
                                         ContactListSort sort, bool debtorsOnly, int limit)
{
    QMutexLocker lock(&m_mutex);
    const QHash<qint64, LocalContact>& cache = ramContacts();
    const bool byLetter = !letter.isEmpty() && letter != QLatin1String("#");

    // Runs on every keystroke over the whole cache: compared in place, no
    // lower-cased copies, and only the page's rows are copied out.
    // One matcher for the whole pass: its skip table is built once, and it
    // folds case only for the characters it looks at.
    const QStringMatcher matcher(search, Qt::CaseInsensitive);
    QList<const LocalContact*> hits;
    const auto consider = [&](const LocalContact& contact) {
        if (!types.isEmpty() && !types.contains(contact.type))
            return;
        if (!search.isEmpty() && matcher.indexIn(contact.name) < 0 && matcher.indexIn(contact.mobile) < 0)
            return;
        if (byLetter && !contact.name.startsWith(letter, Qt::CaseInsensitive))
            return;
        if (debtorsOnly && !isDebtor(contact))
            return;
        hits.append(&contact);
    };
    if (sort == ContactListSort::invoices && !cache.isEmpty()) {
        // Walked in its order, the page ends at its last row: a search that
        // many contacts match never looks at most of them.
        TypedCaches& caches = typedCaches();
        const QHash<qint64, qint64> counts = contactInvoiceCounts();
        if (!caches.invoiceOrderValid || !caches.invoiceOrderCounts.isSharedWith(counts)) {
            struct Ranked
            {
                qint64 count;
                qsizetype at;
                const LocalContact* contact;
            };
            std::vector<Ranked> ranked;
            ranked.reserve(size_t(cache.size()));
            qsizetype at = 0;
            for (const LocalContact& contact : cache)
                ranked.push_back({counts.value(contact.id), at++, &contact});
            std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
                return a.count != b.count ? a.count > b.count : a.at < b.at;
            });
            caches.invoiceOrder.clear();
            caches.invoiceOrder.reserve(ranked.size());
            for (const Ranked& r : ranked)
                caches.invoiceOrder.push_back({r.contact, QString(), QString(), false});
            caches.invoiceOrderCounts = counts;
            caches.invoiceOrderValid = true;
        }
        const QStringMatcher folded(search.toCaseFolded(), Qt::CaseSensitive);
        for (TypedCaches::OrderedContact& entry : caches.invoiceOrder) {
            if (limit >= 0 && hits.size() >= limit)
                break;
            const LocalContact& contact = *entry.contact;
            if (!types.isEmpty() && !types.contains(contact.type))
                continue;
            if (!search.isEmpty()) {
                if (!entry.folded) {
                    entry.foldedName = contact.name.toCaseFolded();
                    entry.foldedMobile = contact.mobile.toCaseFolded();
                    entry.folded = true;
                }
                if (folded.indexIn(entry.foldedName) < 0 && folded.indexIn(entry.foldedMobile) < 0)
                    continue;
            }
            if (byLetter && !contact.name.startsWith(letter, Qt::CaseInsensitive))
                continue;
            if (debtorsOnly && !isDebtor(contact))
                continue;
            hits.append(&contact);
        }
        QList<LocalContact> out;
        out.reserve(hits.size());
        for (const LocalContact* contact : std::as_const(hits))
            out.append(*contact);
        return out;
    }

    QList<LocalContact> picker;
    if (cache.isEmpty()) {
        picker = contacts(search, 20000);
        for (const LocalContact& contact : std::as_const(picker))
            consider(contact);
    } else {
        for (const LocalContact& contact : cache)
            consider(contact);
    }
    const qsizetype keep = limit >= 0 ? std::min<qsizetype>(limit, hits.size()) : hits.size();
    QList<LocalContact> out;
    switch (sort) {
    case ContactListSort::name: {
        out.reserve(hits.size());
        for (const LocalContact* contact : std::as_const(hits))
            out.append(*contact);
        sortByName(out, true);
        break;
    }
    case ContactListSort::debt:
        std::stable_sort(hits.begin(), hits.end(), [](const LocalContact* a, const LocalContact* b) {
            return knownDues(*a) > knownDues(*b);
        });
        break;
    case ContactListSort::invoices: {
        // Most sales first, ties in cache order: each count looked up once,
        // and only the page's first rows put in order.
        const QHash<qint64, qint64> counts = contactInvoiceCounts();
        struct Ranked
        {
            qint64 count;
            qsizetype at;
        };
        std::vector<Ranked> ranked;
        ranked.reserve(size_t(hits.size()));
        for (qsizetype i = 0; i < hits.size(); ++i)
            ranked.push_back({counts.value(hits.at(i)->id), i});
        std::partial_sort(ranked.begin(), ranked.begin() + keep, ranked.end(), [](const Ranked& a, const Ranked& b) {
            return a.count != b.count ? a.count > b.count : a.at < b.at;
        });
        QList<const LocalContact*> ordered;
        ordered.reserve(keep);
        for (qsizetype i = 0; i < keep; ++i)
            ordered.append(hits.at(ranked[size_t(i)].at));
        hits = ordered;
        break;
    }
    }
    if (sort != ContactListSort::name) {
        out.reserve(keep);
        for (qsizetype i = 0; i < keep; ++i)
            out.append(*hits.at(i));
    }
    if (limit >= 0 && out.size() > limit)
        out.resize(limit);
    return out;
}

std::optional<LocalContact> AppDatabase::contact(qint64 id)
{
    QMutexLocker lock(&m_mutex);
    // The cache comes first once read; until then the table answers, and
    // the cache only for a contact the table lacks.
    if (!typedCaches().ramContactsLoaded && !m_partyBroken) {
        std::optional<LocalContact> stored;
        try {
            ensureContactColumns();
            live(store())->query(kContactColumns + QStringLiteral(" WHERE id=? LIMIT 1"), {id},
                                 [&](const SQLiteRow& row) { stored = readContact(row, true); });
        } catch (const SQLiteError&) {
            stored.reset(); // the usual road below finds out and says so
        }
        if (stored)
            return stored;
    }
    const QHash<qint64, LocalContact>& cache = ramContacts();
    if (const auto it = cache.constFind(id); it != cache.constEnd())
        return *it;
    if (m_partyBroken)
        return std::nullopt;
    ensureContactColumns();
    std::optional<LocalContact> out;
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
        db->query(kContactColumns + QStringLiteral(" WHERE id=? LIMIT 1"), {id},
                  [&](const SQLiteRow& row) { out = readContact(row, true); });
        return out;
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "contacts table failed, serving contacts from memory:" << e.message();
        m_partyBroken = true;
    }
    out.reset();
    try {
        if (db)
            db->query(QStringLiteral("SELECT id,name,type,mobile,sell_due,purchase_due FROM ob_party WHERE id=? LIMIT 1"),
                      {id}, [&](const SQLiteRow& row) { out = readContact(row, false); });
    } catch (const SQLiteError&) {
        out.reset();
    }
    return out;
}

std::optional<LocalContact> AppDatabase::defaultCustomer()
{
    QMutexLocker lock(&m_mutex);
    ensureContactColumns();
    if (m_cachedDefaultCustomerID) {
        const std::optional<LocalContact> remembered = contact(*m_cachedDefaultCustomerID);
        if (remembered && remembered->isDefault)
            return remembered;
    }
    static const QString sql = QStringLiteral(
        "SELECT id,name,type,mobile,sell_due,purchase_due,is_default,dues_missing FROM ob_party\n"
        "WHERE type IN ('customer','both','walk_in')\n"
        "ORDER BY\n"
        "  CASE\n"
        "    WHEN is_default=1 THEN 0\n"
        "    WHEN type='walk_in' THEN 1\n"
        "    WHEN lower(name) LIKE '%walk-in%' OR lower(name) LIKE '%walk in%' OR lower(name) LIKE '%walkin%' THEN 1\n"
        "    WHEN lower(name) LIKE '%cliente gen%' THEN 1\n"
        "    ELSE 2\n"
        "  END,\n"
        "  id ASC\n"
        "LIMIT 1");
    // The marked default, when there is one, comes first in that order: its
    // own small index finds it without reading every contact's name.
    static const QString marked = QStringLiteral(
        "SELECT id,name,type,mobile,sell_due,purchase_due,is_default,dues_missing FROM ob_party\n"
        "WHERE is_default=1 AND type IN ('customer','both','walk_in') ORDER BY id ASC LIMIT 1");
    std::optional<LocalContact> found;
    try {
        const std::shared_ptr<SQLiteStore> db = live(store());
        db->query(marked, {}, [&](const SQLiteRow& row) { found = readContact(row, true); });
        if (!found)
            db->query(sql, {}, [&](const SQLiteRow& row) { found = readContact(row, true); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "walk-in customer lookup failed:" << e.message();
        found.reset();
    }
    m_cachedDefaultCustomerID = found ? std::optional<qint64>(found->id) : std::nullopt;
    return found;
}

std::optional<qint64> AppDatabase::cachedDefaultCustomerID() const
{
    QMutexLocker lock(&m_mutex);
    return m_cachedDefaultCustomerID;
}
