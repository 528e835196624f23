// The catalogue's search (the counter's scan and search, the product view):
// the plain LIKE statements' answers, found through the name index, the
// trigram index or the sellable rows kept in memory, whichever is quickest.
#include "store/AppDatabase.h"

#include "store/CatalogItem.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TableChangeWatch_p.h"
#include "store/TypedStoreSupport_p.h"
#include "store/CatalogNameOrder_p.h"
#include "store/CatalogRows_p.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariantList>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

using typedstore::ftsString;
using typedstore::live;
using catalogrows::byIds;
using catalogrows::forRowsOfIds;


namespace {

// The most rows a count of matching products reads.
constexpr int kMaxCountedRows = 20000;

// A catalogue row `s` as the search delivers it, and the search's test of it.
// The pattern is bound as an expression (?||''), not a bare parameter: with a
// bare one SQLite prepares the statement again for every new pattern (in case
// the LIKE could use an index), which cost each keystroke a full prepare.
const QString kRowColumns = QStringLiteral(
    "SELECT s.variation_id,s.product_id,s.name,s.sku,CASE WHEN s.price_missing=1 THEN NULL ELSE s.price END,"
    "CASE WHEN s.qty_missing=1 THEN NULL ELSE s.qty END,s.enable_stock,s.image_url,s.category_name,s.sub_category_name,s.brand_name,s.unit_name,"
    "s.purchase_price,s.product_sku");
// The test for `words` patterns: every one must be in some searched column
// (four binds each, in order).
QString rowMatch(qsizetype words)
{
    QString sql = QStringLiteral(" s.not_for_selling=0");
    for (qsizetype n = 0; n < words; ++n)
        sql += QStringLiteral(" AND (s.name LIKE ?||'' OR s.sku LIKE ?||'' OR IFNULL(s.category_name,'') LIKE ?||''"
                              " OR IFNULL(s.brand_name,'') LIKE ?||'')");
    return sql;
}
// The catalogue's name order with the searched columns beside the name (see
// the schema): a walk tests each row on the index alone and joins only the
// rows it keeps, so no match is sorted and no dropped row is read.
const QString kNameIndex = QStringLiteral("idx_ob_sku_name_cover");
// The walk's matches in the name order, as ids; `bounded` keeps it to the
// rows up to a given (name, id), both bound first. Bound to their rows by
// the caller: the ids come out in order and are the join's outer loop.
QString nameWalk(bool bounded, qsizetype words)
{
    return QStringLiteral("SELECT s.variation_id AS vid FROM ob_sku AS s INDEXED BY ") + kNameIndex
        + QStringLiteral(" WHERE") + (bounded ? QStringLiteral(" (s.name, s.variation_id) <= (?, ?) AND") : QString())
        + rowMatch(words) + QStringLiteral(" ORDER BY s.name, s.variation_id LIMIT ?");
}
// What the product grid reads of each fetched row: it shows one tile per
// product and reads the chosen tiles' rows whole afterwards.
const QString kTileColumns =
    QStringLiteral("SELECT s.variation_id,s.product_id,s.name,CASE WHEN s.qty_missing=1 THEN NULL ELSE s.qty END");
// The rows of the ids a subquery delivers in order, in that order.
QString rowsOf(const QString& columns, const QString& ids)
{
    return columns + QStringLiteral(" FROM (") + ids + QStringLiteral(") AS w CROSS JOIN ob_sku AS s ON s.variation_id=w.vid");
}
// The index's candidates, tested alike and sorted like the plain statement.
// `logged`: rows changed since the index's last refresh are candidates too.
// `direct`: the columns are few, and sorted along with the names at little
// cost; otherwise only ids and names are sorted and the kept rows read after.
QString candidateJoin(const QString& columns, bool logged, bool direct, qsizetype words)
{
    // With no rows logged, the index's rows drive the join.
    const QString from = logged
        ? QStringLiteral(" FROM ob_sku AS s WHERE (s.variation_id IN (SELECT rowid FROM ob_sku_search WHERE"
                         " ob_sku_search MATCH ?) OR s.variation_id IN (SELECT variation_id FROM"
                         " ob_sku_search_changes)) AND")
        : QStringLiteral(" FROM ob_sku_search AS f CROSS JOIN ob_sku AS s ON s.variation_id=f.rowid"
                         " WHERE ob_sku_search MATCH ? AND");
    const QString matchesInOrder = from + rowMatch(words) + QStringLiteral(" ORDER BY s.name, s.variation_id LIMIT ?");
    if (direct)
        return columns + matchesInOrder;
    return rowsOf(columns, QStringLiteral("SELECT s.variation_id AS vid") + matchesInOrder);
}
// The search's statements for one set of columns and a number of words.
struct SearchStatements
{
    QString walk;
    QString boundedWalk;
    QString indexJoin;
    QString loggedJoin;
};
SearchStatements makeSearchStatements(bool tileColumns, qsizetype words)
{
    const QString& columns = tileColumns ? kTileColumns : kRowColumns;
    return SearchStatements{rowsOf(columns, nameWalk(false, words)), rowsOf(columns, nameWalk(true, words)),
                            candidateJoin(columns, false, tileColumns, words),
                            candidateJoin(columns, true, tileColumns, words)};
}
// Built once for a single word, the search as typed; more words are rarer.
SearchStatements searchStatements(bool tileColumns, qsizetype words)
{
    if (words != 1)
        return makeSearchStatements(tileColumns, words);
    static const SearchStatements full = makeSearchStatements(false, 1);
    static const SearchStatements tiles = makeSearchStatements(true, 1);
    return tileColumns ? tiles : full;
}
// The (name, id) that ends the first `window` rows of the name order.
const QString kWalkBound = QStringLiteral("SELECT name, variation_id FROM ob_sku INDEXED BY ") + kNameIndex
    + QStringLiteral(" ORDER BY name, variation_id LIMIT 1 OFFSET ?");
// The plain price: the short form serves tables the added columns (the
// missing-price mark among them) could not reach.
const QString kShortColumns =
    QStringLiteral("SELECT variation_id,product_id,name,sku,price,qty,enable_stock FROM ob_sku");

// Up to this many index candidates (or 4 x the limit) a search fetches them
// all and sorts them by name: cheap, and immune to where they sort.
constexpr qint64 kSparseCandidates = 2500;
// Above this many candidates a search walks the rows in name order instead
// (dense matches fill the first rows of the answer quickly).
constexpr qint64 kDenseCandidates = 20000;
// Rows of the name order (at least; 12 x the limit for larger answers) that
// a search looks at before it turns to the index: common pieces fill the
// answer within them. The walk reads the name index alone, a few tenths of
// a microsecond a row.
constexpr int kWalkWindow = 2000;
constexpr int kWalkWindowPerRow = 12;
// The first trigrams of a longer text are checked for being common (held by
// more rows than the second figure); the others are kept unchecked.
constexpr int kCheckedTerms = 4;
constexpr qint64 kCommonTerm = 10000;
// Indexed trigrams a one- or two-character piece may stand for.
constexpr int kMaxShortNeedleTerms = 200;
// A change log up to this size is folded by the search itself; up to the
// second size its rows are checked directly; beyond it the search scans.
constexpr qint64 kFoldInSearch = 500;
constexpr qint64 kMaxLoggedCandidates = 5000;
// From this many rows a fetch of the product view is made in memory.
constexpr int kMemoryFetch = 2000;
// Rows read by id in one statement (unused places bind NULL).
constexpr int kIdsPerRead = 40;
// The product view's shown rows kept between searches: a few searches'
// worth, a few megabytes at the most.
constexpr qsizetype kMostKeptShownRows = 20000;

// What splits a LIKE pattern into its literal runs; compiled once.
const QRegularExpression& likeWildcards()
{
    static const QRegularExpression wildcards(QStringLiteral("[%_]"));
    return wildcards;
}

// Terms of a full-text query that every row matching "%text%" with LIKE
// also matches, joined by AND: each run of three or more characters between
// the LIKE wildcards must appear, so every trigram of it must. Not all are
// taken: trigrams that do not overlap (and the run's last one) narrow nearly
// as much as all of them, and each term costs the index a list to merge.
// Empty when the text has no such run (the index cannot narrow the search).
QStringList trigramTerms(const QString& text)
{
    QStringList terms;
    QSet<QString> seen;
    for (const QString& run : text.split(likeWildcards(), Qt::SkipEmptyParts)) {
        const QList<uint> codePoints = run.toUcs4();
        const qsizetype length = codePoints.size();
        QList<qsizetype> starts;
        for (qsizetype i = 0; i + 3 <= length; i += 3)
            starts << i;
        if (!starts.isEmpty() && starts.last() != length - 3)
            starts << length - 3;
        for (const qsizetype i : std::as_const(starts)) {
            const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + i), 3);
            // The tokenizer folds case itself; deduplicate on the folded text.
            if (!seen.contains(gram.toCaseFolded())) {
                seen.insert(gram.toCaseFolded());
                terms << ftsString(gram);
            }
        }
    }
    return terms;
}

// How the index folds a character, for the characters whose folding there is
// known to be exactly this: printable ASCII (letters to lower case) and the
// Latin-1 letters (capitals to their small letters). Null for any other.
QChar indexFold(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x20 && u < 0x7f)
        return (u >= 'A' && u <= 'Z') ? QChar(char16_t(u + 0x20)) : c;
    if (u >= 0xc0 && u <= 0xde && u != 0xd7)
        return QChar(char16_t(u + 0x20));
    if (u >= 0xdf && u <= 0xff && u != 0xf7)
        return c;
    return QChar();
}

// For a text whose longest piece between wildcards has one or two
// characters: the indexed trigrams that begin with that piece (every
// occurrence begins one, thanks to the end marks). Only for pieces whose
// folding in the index is known exactly (LIKE leaves other letters as they
// are, the index folds them); empty when the index cannot help.
QString shortNeedleQuery(SQLiteStore& db, const QString& text)
{
    QString piece;
    for (const QString& run : text.split(likeWildcards(), Qt::SkipEmptyParts)) {
        if (run.size() > piece.size())
            piece = run;
    }
    if (piece.isEmpty() || piece.size() > 2)
        return {};
    for (QChar& c : piece) {
        c = indexFold(c);
        if (c.isNull())
            return {};
    }
    const QString upper = piece.left(piece.size() - 1) + QChar(char16_t(piece.back().unicode() + 1));
    QStringList terms;
    try {
        db.query(QStringLiteral("SELECT term FROM ob_sku_search_vocab WHERE term >= ? AND term < ? LIMIT ?"),
                 {piece, upper, kMaxShortNeedleTerms + 1},
                 [&](const SQLiteRow& row) { terms << ftsString(row.text(0)); });
    } catch (const SQLiteError&) {
        return {};
    }
    if (terms.size() > kMaxShortNeedleTerms)
        return {};
    // No such trigram: no row holds the piece. A term that is never indexed
    // keeps the query valid.
    if (terms.isEmpty())
        return ftsString(piece + QChar(2));
    return terms.join(QStringLiteral(" OR "));
}

// The rows of `ids` read whole, by id (a removed one is missing).
QHash<qint64, CatalogItem> wholeRows(SQLiteStore& db, const QList<qint64>& ids)
{
    static const QString readWhole = byIds(catalogrows::kFullColumns + QStringLiteral(" WHERE"));
    QHash<qint64, CatalogItem> whole;
    whole.reserve(ids.size());
    forRowsOfIds(db, readWhole, ids, [&](const SQLiteRow& row) {
        CatalogItem item = catalogrows::readItem(row, true);
        whole.insert(item.variationId, std::move(item));
    });
    return whole;
}

// wholeRows(), the rows kept in `kept` (guarded by `mutex`) taken from there
// and the others kept there once read.
QHash<qint64, CatalogItem> keptWholeRows(const std::shared_ptr<SQLiteStore>& db, const QList<qint64>& ids,
                                         QRecursiveMutex& mutex, KeptByMark<qint64, CatalogItem>& kept)
{
    // Rows kept under the mark taken before they were read: a write after it
    // moves the mark, and the next search reads them again.
    const StoreMark mark = StoreMark::of(db);
    QHash<qint64, CatalogItem> whole;
    whole.reserve(ids.size());
    QList<qint64> missing;
    {
        QMutexLocker lock(&mutex);
        for (const qint64 id : ids) {
            if (const CatalogItem* row = kept.find(mark, id))
                whole.insert(id, *row);
            else
                missing << id;
        }
    }
    if (missing.isEmpty())
        return whole;
    const QHash<qint64, CatalogItem> read = wholeRows(*db, missing);
    QMutexLocker lock(&mutex);
    for (auto row = read.constBegin(); row != read.constEnd(); ++row) {
        kept.keep(mark, row.key(), row.value(), kMostKeptShownRows);
        whole.insert(row.key(), row.value());
    }
    return whole;
}

} // namespace

namespace catalogrows {

QString byIds(const QString& select)
{
    return select + QStringLiteral(" variation_id IN (?") + QStringLiteral(",?").repeated(kIdsPerRead - 1)
           + QLatin1Char(')');
}

void forRowsOfIds(SQLiteStore& db, const QString& statement, const QList<qint64>& ids,
                  const SQLiteStore::RowReader& onRow)
{
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerRead) {
        QVariantList binds;
        for (qsizetype n = from; n < from + kIdsPerRead; ++n)
            binds << (n < ids.size() ? QVariant(ids.at(n)) : QVariant());
        db.query(statement, binds, onRow);
    }
}

} // namespace catalogrows

QList<CatalogItem> AppDatabase::searchCatalog(const QString& text, int limit)
{
    return searchCatalogRows(text, limit, false, nullptr);
}

QList<CatalogItem> AppDatabase::searchCatalogRows(const QString& text, int limit, bool tileColumns,
                                                  bool* tileColumnsOnly)
{
    if (tileColumnsOnly)
        *tileColumnsOnly = false;
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
    } catch (const SQLiteError&) {
        return {};
    }
    // Text binds end at the first NUL; the index query must see the same text.
    const qsizetype nul = text.indexOf(QChar(0));
    const QString needle = nul >= 0 ? text.left(nul) : text;
    // Several words: every one must match, in any order ("funda 12" finds
    // "Producto 12 Funda"), each in any searched column; one word (or none)
    // is the text as typed, spaces and all.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QStringList words = needle.split(spaces, Qt::SkipEmptyParts);
    if (words.size() < 2)
        words = QStringList{needle};
    QVariantList patterns;
    for (const QString& word : std::as_const(words)) {
        const QString pattern = QLatin1Char('%') + word + QLatin1Char('%');
        patterns << pattern << pattern << pattern << pattern;
    }
    const auto withPatterns = [&patterns](QVariantList head, const QVariantList& tail) {
        return head + patterns + tail;
    };

    // The product list's wide fetches, tested in memory: through SQLite they
    // cost a keystroke over 10 ms on a large shop. The counter's narrower
    // fetches go there only for common pieces (below): rare ones are found
    // quicker through the search index.
    if (tileColumns && (limit < 0 || limit >= kMemoryFetch) && CatalogNameOrder::answers(words)) {
        if (const std::shared_ptr<const CatalogNameOrder> order = catalogNameOrder(db)) {
            if (tileColumnsOnly)
                *tileColumnsOnly = true;
            return order->search(words, limit);
        }
    }

    QList<CatalogItem> rows;
    rows.reserve(std::clamp(limit, 0, 1000));
    const auto collect = [&](bool full) { return [&rows, full](const SQLiteRow& row) { rows.append(catalogrows::readItem(row, full)); }; };
    // The statements that read through the name or search index, and how
    // their rows are read.
    const SearchStatements statements = searchStatements(tileColumns, words.size());
    const auto collectIndexed = [&]() -> std::function<void(const SQLiteRow&)> {
        if (tileColumnsOnly)
            *tileColumnsOnly = tileColumns;
        if (!tileColumns)
            return collect(true);
        return [&rows](const SQLiteRow& row) {
            CatalogItem item;
            item.variationId = row.int64(0);
            item.productId = row.int64(1);
            item.name = row.text(2);
            item.qty = row.isNull(3) ? std::numeric_limits<double>::quiet_NaN() : row.real(3);
            rows.append(std::move(item));
        };
    };

    // The first rows of the name order answer common pieces at once; true
    // when they gave the whole answer: the limit filled, or a catalogue no
    // longer than the window (any failure leaves it to the next way).
    bool walked = false;
    const auto windowedWalk = [&]() {
        if (walked)
            return false;
        walked = true;
        const int window = std::max(kWalkWindow, kWalkWindowPerRow * limit);
        try {
            QVariantList bound;
            db->query(kWalkBound, {window - 1}, [&](const SQLiteRow& row) { bound = {row.text(0), row.int64(1)}; });
            db->query(bound.isEmpty() ? statements.walk : statements.boundedWalk, withPatterns(bound, {limit}),
                      collectIndexed());
            if ((rows.size() == limit && limit > 0) || bound.isEmpty())
                return true;
        } catch (const SQLiteError&) {
        }
        rows.clear();
        if (tileColumnsOnly)
            *tileColumnsOnly = false;
        return false;
    };

    // The rows kept in memory, when they can answer the words exactly.
    const auto memoryOrder = [&]() -> std::shared_ptr<const CatalogNameOrder> {
        if (!CatalogNameOrder::answers(words))
            return nullptr;
        return catalogNameOrder(db, false);
    };
    // The answer found in memory, as the search delivers it; false when a row
    // is gone meanwhile.
    const auto deliver = [&](QList<CatalogItem> found) {
        if (tileColumns) {
            if (tileColumnsOnly)
                *tileColumnsOnly = true;
            rows = std::move(found);
            return true;
        }
        QList<qint64> ids;
        ids.reserve(found.size());
        for (const CatalogItem& item : std::as_const(found))
            ids << item.variationId;
        try {
            QHash<qint64, CatalogItem> whole = wholeRows(*db, ids);
            // A row removed meanwhile (a download on its thread): the next way
            // answers instead.
            if (whole.size() != ids.size())
                return false;
            rows.clear();
            for (const qint64 id : std::as_const(ids))
                rows.append(whole.take(id));
            return true;
        } catch (const SQLiteError&) {
            return false;
        }
    };
    // Pieces that many rows hold, searched in the rows kept in memory: the
    // name order's walk and the index's many candidates cost a keystroke
    // several milliseconds, a walk in memory a fraction of one, and a change
    // of a few rows updates those rows alone. A whole read of them is left
    // to the next refresh of the index (a download's, not a keystroke).
    // True when it gave the answer (the rows read whole afterwards unless
    // tile columns do).
    const auto memorySearch = [&]() {
        const std::shared_ptr<const CatalogNameOrder> order = memoryOrder();
        return order && deliver(order->search(words, limit));
    };

    if (!needle.isEmpty() && limit > 0 && ensureCatalogSearch(db)) {
        // Fold a short change log now when no bulk write holds the
        // transaction lock; otherwise the logged rows join the candidates.
        // Before the index is read for terms: a piece of a row that is only
        // logged would be missing from them.
        // A pending rebuild counts as a log of the whole table.
        qint64 logged = 0;
        try {
            bool rebuild = false;
            db->query(QStringLiteral("SELECT 1 FROM ob_kv WHERE key=?"), {catalogrows::kRebuildKey},
                      [&](const SQLiteRow&) { rebuild = true; });
            db->query(rebuild ? QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ob_sku LIMIT ?)")
                              : QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ob_sku_search_changes LIMIT ?)"),
                      {kMaxLoggedCandidates + 1}, [&](const SQLiteRow& row) { logged = row.int64(0); });
            if (logged > 0 && logged <= kFoldInSearch && m_writeTxMutex.tryLock()) {
                if (foldCatalogSearchLog(*db))
                    logged = 0;
                m_writeTxMutex.unlock();
            }
            // Rows still missing from both the index and the log: scan.
            if (rebuild && logged > 0)
                logged = kMaxLoggedCandidates + 1;
        } catch (const SQLiteError&) {
            logged = kMaxLoggedCandidates + 1;
        }
        // Candidates counted only up to the bound that decides the way.
        const auto countUpTo = [&](const QString& match, qint64 bound) {
            qint64 counted = std::numeric_limits<qint64>::max();
            try {
                db->query(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ob_sku_search WHERE ob_sku_search "
                                         "MATCH ? LIMIT ?)"),
                          {match, bound + 1}, [&](const SQLiteRow& row) { counted = row.int64(0); });
            } catch (const SQLiteError&) {
            }
            return counted;
        };
        const qint64 sparse = std::max<qint64>(kSparseCandidates, 4 * qint64(limit));
        const qint64 dense = std::max<qint64>(kDenseCandidates, 8 * qint64(limit));

        // Each term's row count, remembered from earlier searches or counted
        // now (a few per search at the most).
        int newlyCounted = 0;
        // The fewest rows a kept term holds: the candidates are no more.
        qint64 atMost = std::numeric_limits<qint64>::max();
        // That term, when counted.
        QString rarest;
        const auto termCount = [&](const QString& term) -> std::optional<qint64> {
            if (const std::optional<qint64> known = catalogTermCount(term))
                return known;
            // Once the kept terms leave few candidates, a further term only
            // narrows them more: it is kept without being counted.
            if (newlyCounted >= kCheckedTerms || atMost <= sparse)
                return std::nullopt;
            ++newlyCounted;
            const qint64 counted = countUpTo(term, kCommonTerm);
            if (counted == std::numeric_limits<qint64>::max())
                return std::nullopt;
            rememberCatalogTermCount(term, counted);
            return counted;
        };
        // More rows than the sparse bound hold the only term: no need to count.
        bool overSparse = false;
        // Every word's pieces: a row holds them all.
        QStringList terms;
        for (const QString& word : std::as_const(words)) {
            for (const QString& term : trigramTerms(word)) {
                if (!terms.contains(term))
                    terms << term;
            }
        }
        {
            // Trigrams that very many rows hold (a code prefix shared by all
            // products) make the index work hard and narrow little: the
            // others narrow as well, and the LIKE decides anyway.
            QStringList kept;
            for (const QString& term : std::as_const(terms)) {
                const std::optional<qint64> count = termCount(term);
                if (count && *count > kCommonTerm)
                    continue;
                kept << term;
                if (count && *count < atMost) {
                    atMost = *count;
                    rarest = term;
                }
            }
            if (!kept.isEmpty())
                terms = kept;
            if (terms.size() == 1) {
                const std::optional<qint64> count = catalogTermCount(terms.first());
                overSparse = count && *count > sparse;
            }
        }
        QString match = terms.join(QStringLiteral(" AND "));
        if (match.isEmpty()) {
            // One or two characters: often common, else the index's trigrams
            // that begin with them find the rows.
            if (memorySearch() || windowedWalk())
                return rows;
            // (Of several short words, the longest.)
            const QString longest = *std::max_element(words.begin(), words.end(), [](const QString& a, const QString& b) {
                return a.size() < b.size();
            });
            match = shortNeedleQuery(*db, longest);
            atMost = std::numeric_limits<qint64>::max();
            rarest.clear();
        }
        if (!match.isEmpty() && logged <= kMaxLoggedCandidates && (atMost <= sparse || !overSparse)) {
            // Few candidates, tested among the rows kept in memory: cheaper
            // than SQLite looking each up, testing it with LIKE and sorting
            // the matches. They are fetched up to the bound that decides the
            // way, so no count of them comes first. The rarest counted term
            // alone gives them when few rows hold it: the test here is cheaper
            // than the index merging every other term's rows with its own.
            if (const std::shared_ptr<const CatalogNameOrder> order = memoryOrder()) {
                const QString& candidates = !rarest.isEmpty() && atMost <= sparse ? rarest : match;
                std::vector<qint64> ids;
                try {
                    db->query(QStringLiteral("SELECT rowid FROM ob_sku_search WHERE ob_sku_search MATCH ? LIMIT ?"),
                              {candidates, sparse + 1}, [&](const SQLiteRow& row) { ids.push_back(row.int64(0)); });
                    if (qint64(ids.size()) > sparse) {
                        overSparse = true;
                    } else {
                        // Rows changed since the index's last refresh are
                        // candidates too.
                        if (logged > 0)
                            db->query(QStringLiteral("SELECT variation_id FROM ob_sku_search_changes"), {},
                                      [&](const SQLiteRow& row) { ids.push_back(row.int64(0)); });
                        std::sort(ids.begin(), ids.end());
                        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                        if (deliver(order->searchAmong(words, ids, limit)))
                            return rows;
                    }
                } catch (const SQLiteError& e) {
                    qCWarning(lcStore) << "catalogue index candidates unreadable:" << e.message();
                }
            }
        }
        if (!match.isEmpty()) {
            bool useIndex = false;
            if (logged <= kMaxLoggedCandidates) {
                if (atMost <= sparse || (!overSparse && countUpTo(match, sparse) <= sparse)) {
                    useIndex = true;
                } else {
                    // Many candidates: their matches usually come early in the
                    // name order; clustered late ones are fetched instead.
                    if (memorySearch() || windowedWalk())
                        return rows;
                    useIndex = atMost <= dense || countUpTo(match, dense) <= dense;
                }
            }
            if (useIndex) {
                // The index only narrows the candidates; the LIKE below still
                // decides, so the answer is the plain statement's answer
                // (names that compare equal in the order of the name index).
                try {
                    db->query(logged == 0 ? statements.indexJoin : statements.loggedJoin,
                              withPatterns({match}, {limit}), collectIndexed());
                    return rows;
                } catch (const SQLiteError& e) {
                    qCWarning(lcStore) << "catalogue index search failed, scanning instead:" << e.message();
                    rows.clear();
                    if (tileColumnsOnly)
                        *tileColumnsOnly = false;
                }
            }
        }
    }

    if (!needle.isEmpty() || tileColumns) {
        // The whole name order, walked on its index until the answer fills
        // (an empty text matches every sellable row).
        try {
            db->query(statements.walk, withPatterns({}, {limit}), collectIndexed());
            return rows;
        } catch (const SQLiteError&) {
            rows.clear();
            if (tileColumnsOnly)
                *tileColumnsOnly = false;
        }
    }
    try {
        if (!needle.isEmpty())
            db->query(kRowColumns + QStringLiteral(" FROM ob_sku AS s WHERE") + rowMatch(words.size())
                          + QStringLiteral(" ORDER BY s.name LIMIT ?"),
                      withPatterns({}, {limit}), collect(true));
        else
            db->query(catalogrows::kFullColumns + QStringLiteral(" WHERE not_for_selling=0 ORDER BY name LIMIT ?"), {limit},
                      collect(true));
        return rows;
    } catch (const SQLiteError&) {
        // A table without the added columns: match on name and code only.
        rows.clear();
    }
    try {
        if (!needle.isEmpty()) {
            QString sql = kShortColumns + QStringLiteral(" WHERE not_for_selling=0");
            QVariantList binds;
            for (const QString& word : std::as_const(words)) {
                sql += QStringLiteral(" AND (name LIKE ? OR sku LIKE ?)");
                binds << QLatin1Char('%') + word + QLatin1Char('%') << QLatin1Char('%') + word + QLatin1Char('%');
            }
            db->query(sql + QStringLiteral(" ORDER BY name LIMIT ?"), binds << limit, collect(false));
        }
        else
            db->query(kShortColumns + QStringLiteral(" WHERE not_for_selling=0 ORDER BY name LIMIT ?"), {limit},
                      collect(false));
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue search failed:" << e.message();
    }
    return rows;
}

qint64 AppDatabase::keptCount(const std::shared_ptr<SQLiteStore>& db, const QString& key, const QString& sql,
                              const QVariantList& binds)
{
    const StoreMark mark = StoreMark::of(db);
    {
        QMutexLocker lock(&m_mutex);
        if (const qint64* kept = typedCaches().keptCounts.find(mark, key))
            return *kept;
    }
    qint64 count = 0;
    db->query(sql, binds, [&count](const SQLiteRow& row) { count = row.int64(0); });
    QMutexLocker lock(&m_mutex);
    // A handful of filters at a time; a long day's worth is dropped at once.
    typedCaches().keptCounts.keep(mark, key, count, 64);
    return count;
}

qint64 AppDatabase::catalogProductCount(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        try {
            const QString sql = QStringLiteral("SELECT COUNT(DISTINCT product_id) FROM ob_sku WHERE not_for_selling=0");
            return keptCount(live(store()), sql, sql, {});
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "catalogue count failed:" << e.message();
            return 0;
        }
    }
    QSet<qint64> products;
    for (const CatalogItem& row : searchCatalogRows(text, kMaxCountedRows, true, nullptr))
        products.insert(row.productId);
    return products.size();
}

QList<CatalogItem> AppDatabase::groupedCatalog(const QString& text, int limit)
{
    // The fetched rows carry what the grouping needs; the shown products'
    // rows are read whole at the end (a few dozen rows instead of hundreds).
    bool tileColumnsOnly = false;
    QList<CatalogItem> rows = searchCatalogRows(text, std::max(8 * limit, 400), true, &tileColumnsOnly);

    // Groups hold row positions, not copies: the grid asks for this on every
    // keystroke, and copying 640 rows with their texts cost more than the
    // search. Products keep the order in which they first appear.
    QList<QVarLengthArray<qsizetype, 4>> groups;
    QHash<qint64, qsizetype> groupOf;
    groupOf.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const auto found = groupOf.constFind(rows.at(i).productId);
        if (found == groupOf.constEnd()) {
            groupOf.insert(rows.at(i).productId, groups.size());
            groups.append(QVarLengthArray<qsizetype, 4>{i});
        } else {
            groups[*found].append(i);
        }
    }

    const QString separator = QStringLiteral(" · ");
    QList<CatalogItem> entries;
    entries.reserve(groups.size());
    for (QVarLengthArray<qsizetype, 4>& group : groups) {
        // Variations by id (stable), summed in that order. Most products
        // have one: the sort would take a buffer for it all the same.
        if (group.size() > 1)
            std::stable_sort(group.begin(), group.end(),
                             [&rows](qsizetype a, qsizetype b) { return rows.at(a).variationId < rows.at(b).variationId; });
        // Moved from: its id stays for the read of the shown rows below.
        CatalogItem& entry = entries.emplace_back(std::move(rows[group.first()]));
        // Most names hold no middle dot: the scan for it alone is the quicker.
        const qsizetype dot = entry.name.indexOf(separator.at(1));
        const qsizetype cut = dot >= 0 ? entry.name.indexOf(separator, std::max<qsizetype>(dot - 1, 0)) : -1;
        if (cut >= 0)
            entry.name.truncate(cut);
        if (!tileColumnsOnly) {
            double qty = 0;
            for (qsizetype row : group)
                qty += rows.at(row).qty;
            entry.qty = qty;
        }
    }

    const qsizetype count = limit >= 0 ? std::min<qsizetype>(limit, entries.size()) : entries.size();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (collator.locale().language() == QLocale::C) {
        // The C locale compares code points (its keys would not fold case).
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return collator.compare(entries.at(a).name, entries.at(b).name) < 0;
        });
    } else {
        // One collation key per entry instead of a collation per comparison;
        // the keys order exactly as the collator compares. Typing narrows
        // the same products letter by letter, so the keys of the last
        // search's names are kept for the next one (per thread, for one
        // locale): making a key costs more than the search itself.
        struct KeptKeys {
            QLocale locale = QLocale::c();
            QHash<QString, QCollatorSortKey> byName;
        };
        thread_local KeptKeys kept;
        if (kept.locale != collator.locale()) {
            kept.byName.clear();
            kept.locale = collator.locale();
        }
        // Only this search's keys are kept on: a kept set that grew past it
        // would be freed all at once on some keystroke.
        QHash<QString, QCollatorSortKey> made;
        made.reserve(entries.size());
        std::vector<QCollatorSortKey> keys;
        keys.reserve(entries.size());
        for (const CatalogItem& entry : std::as_const(entries)) {
            auto found = made.constFind(entry.name);
            if (found == made.constEnd()) {
                const auto before = kept.byName.constFind(entry.name);
                found = made.insert(entry.name,
                                    before != kept.byName.constEnd() ? *before : collator.sortKey(entry.name));
            }
            keys.push_back(*found);
        }
        kept.byName = std::move(made);
        // Only the shown entries need their order: they are picked first,
        // then sorted. Ties keep the search's order, as a stable sort would.
        const auto before = [&keys](qsizetype a, qsizetype b) {
            const int order = keys[a].compare(keys[b]);
            return order != 0 ? order < 0 : a < b;
        };
        const auto shownEnd = order.begin() + count;
        if (shownEnd != order.end())
            std::nth_element(order.begin(), shownEnd, order.end(), before);
        std::sort(order.begin(), shownEnd, before);
    }

    if (!tileColumnsOnly) {
        QList<CatalogItem> sorted;
        sorted.reserve(count);
        for (qsizetype n = 0; n < count; ++n)
            sorted.append(std::move(entries[order[n]]));
        return sorted;
    }

    // The shown products' fetched rows, read whole in a few statements: the
    // first of each group is the entry, and all give its quantity.
    QList<qint64> wanted;
    wanted.reserve(count);
    for (qsizetype n = 0; n < count; ++n) {
        for (qsizetype row : std::as_const(groups.at(order[n])))
            wanted.append(rows.at(row).variationId);
    }
    QHash<qint64, CatalogItem> whole;
    try {
        whole = keptWholeRows(live(store()), wanted, m_mutex, typedCaches().shownCatalogRows);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "catalogue tiles unreadable:" << e.message();
        return {};
    }
    QList<CatalogItem> sorted;
    sorted.reserve(count);
    for (qsizetype n = 0; n < count; ++n) {
        const QVarLengthArray<qsizetype, 4>& group = groups.at(order[n]);
        // A row removed since the search (a download on its thread) is left
        // out; without its first row the product is: the next search no
        // longer finds it either.
        const auto first = whole.find(rows.at(group.first()).variationId);
        if (first == whole.end())
            continue;
        double qty = 0;
        for (qsizetype row : group) {
            const auto found = whole.constFind(rows.at(row).variationId);
            if (found != whole.constEnd())
                qty += found->qty;
        }
        first->name = std::move(entries[order[n]].name);
        first->qty = qty;
        sorted.append(std::move(*first));
    }
    return sorted;
}
