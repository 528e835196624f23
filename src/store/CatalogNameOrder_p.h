#pragma once

#include "store/CatalogItem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <string>
#include <vector>

struct sqlite3_stmt;

// The sellable rows of the catalogue with their searched columns (name,
// code, category, brand), in the name order of SQLite's BINARY comparison
// (name, then variation id). The product view searches here instead of
// through SQLite's LIKE: a word is looked for in the columns' UTF-8 bytes
// with ASCII letters folded, which is what LIKE '%word%' matches, so the
// answer is the plain statement's; words holding LIKE's wildcards are left
// to SQLite. Immutable once filled; the store replaces it when the rows change.
class CatalogNameOrder
{
public:
    // Adds the current row of a statement reading variation_id, product_id,
    // name, sku, category_name and brand_name, in the name order.
    void append(sqlite3_stmt* row);
    qsizetype size() const { return qsizetype(m_rows.size()); }

    // Whether every word can be matched here exactly as LIKE does.
    static bool answers(const QStringList& words);
    // The first `limit` rows (all when negative) holding every word in some
    // searched column, in the name order: variation id, product id and name.
    QList<CatalogItem> search(const QStringList& words, int limit) const;

private:
    struct Row
    {
        qint64 variationId;
        qint64 productId;
        // In m_text: the name as stored, then the folded columns, each ended
        // by a NUL (no word holds one), so a word never spans two columns.
        quint32 nameAt;
        quint32 nameLength;
        quint32 searchedLength;
    };
    std::vector<Row> m_rows;
    std::string m_text;
};
