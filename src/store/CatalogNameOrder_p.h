#pragma once

#include "store/CatalogItem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

// The sellable rows of the catalogue with their searched columns (name,
// code, category, brand), in the name order of SQLite's BINARY comparison
// (name, then variation id). The product view and the counter's searches
// (all rows for common pieces, the search index's candidates for rarer
// ones) search here instead of through SQLite's LIKE: a word is
// looked for in the columns' UTF-8 bytes with ASCII letters folded, which is
// what LIKE '%word%' matches, so the answer is the plain statement's; words
// holding LIKE's wildcards are left to SQLite. Immutable once filled; a
// change of a few rows makes a copy that shares the rows read whole and
// keeps the changed ones beside them, so it costs what those rows cost.
class CatalogNameOrder
{
public:
    CatalogNameOrder();

    // Adds the current row of a statement reading variation_id, product_id,
    // name, sku, category_name and brand_name, in the name order.
    void append(sqlite3_stmt* row);
    // Ends the reading: the rows are looked up by id from now on.
    void finishReading();
    qsizetype size() const;

    // A row as a change brings it, read like append() reads it.
    struct ChangedRow
    {
        qint64 variationId = 0;
        qint64 productId = 0;
        std::string name;
        // The folded searched columns, each ended by a NUL.
        std::string searched;
        // Whether the name is a text without NUL, so that its place in the
        // order is the byte order of what is kept here.
        bool placeable = true;
    };
    static ChangedRow changedRow(sqlite3_stmt* row);
    // A copy in which the rows of `ids` are `rows` (their current state; an
    // id without a row was removed or is not for sale any more). Null when
    // the copy could not keep the order exact (a name the byte order cannot
    // place) or when it kept so many changed rows that a whole read is due.
    std::shared_ptr<const CatalogNameOrder> patched(const QList<qint64>& ids, std::vector<ChangedRow> rows) const;

    // Whether every word can be matched here exactly as LIKE does.
    static bool answers(const QStringList& words);
    // The first `limit` rows (all when negative) holding every word in some
    // searched column, in the name order: variation id, product id and name.
    QList<CatalogItem> search(const QStringList& words, int limit) const;
    // The same among the rows of `ids` alone (ascending; ids of other rows
    // are ignored): the search index's candidates, tested here instead of
    // each being looked up, tested and sorted by SQLite.
    QList<CatalogItem> searchAmong(const QStringList& words, const std::vector<qint64>& ids, int limit) const;

private:
    struct Grams
    {
        quint64 bits[2] = {0, 0};

        static Grams of(std::string_view text);
        bool holds(const Grams& wanted) const
        {
            return (bits[0] & wanted.bits[0]) == wanted.bits[0] && (bits[1] & wanted.bits[1]) == wanted.bits[1];
        }
    };
    struct Row
    {
        qint64 variationId;
        qint64 productId;
        // In the rows' text: the name as stored, then the folded columns,
        // each ended by a NUL (no word holds one), so a word never spans two
        // columns.
        quint32 nameAt;
        quint32 nameLength;
        quint32 searchedLength;
        // The bytes and byte pairs of the folded columns, hashed to bits: a
        // row lacking one of a word's is passed over without a look at its
        // text (most rows, for all but the commonest pieces).
        Grams grams;
    };
    struct Rows
    {
        std::vector<Row> rows;
        std::string text;
        // (variation id, place in rows), by id.
        std::vector<std::pair<qint64, quint32>> byId;
        // Every name read was a text without NUL.
        bool placeable = true;

        void add(qint64 variationId, qint64 productId, std::string_view name, std::string_view searched);
        std::string_view name(const Row& row) const { return {text.data() + row.nameAt, row.nameLength}; }
    };
    // The rows read whole, shared by the copies.
    std::shared_ptr<Rows> m_read;
    // Places in m_read of rows changed since, ascending.
    std::vector<quint32> m_hidden;
    // The changed rows' current state, in the name order.
    std::shared_ptr<const Rows> m_changed;

    // The rows at `readPlaces` of m_read (ascending; null: all but the hidden
    // ones) and at `changedPlaces` of m_changed (ascending; null: all), merged
    // in the name order, that hold every word: the first `limit`.
    QList<CatalogItem> matching(const QStringList& words, int limit, const std::vector<quint32>* readPlaces,
                                const std::vector<quint32>* changedPlaces) const;
};
