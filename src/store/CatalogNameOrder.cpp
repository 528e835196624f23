#include "store/CatalogNameOrder_p.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

namespace catalognameorder {

// A column's bytes as LIKE reads them: up to the first NUL.
std::string_view columnBytes(sqlite3_stmt* row, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    if (!text)
        return {};
    const std::string_view whole(text, size_t(sqlite3_column_bytes(row, column)));
    return whole.substr(0, whole.find('\0'));
}

// LIKE folds ASCII letters only; other characters compare as they are.
void appendFolded(std::string& out, std::string_view text)
{
    for (const char c : text)
        out.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
    out.push_back('\0');
}

} // namespace catalognameorder

void CatalogNameOrder::append(sqlite3_stmt* row)
{
    using catalognameorder::appendFolded;
    using catalognameorder::columnBytes;
    const std::string_view name = columnBytes(row, 2);
    Row entry{sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1), quint32(m_text.size()),
              quint32(name.size()), 0};
    m_text.append(name);
    const size_t searchedAt = m_text.size();
    appendFolded(m_text, name);
    // A NULL code never matches; NULL category and brand match as empty
    // texts: for a word, which is never empty here, both are no match.
    for (int column = 3; column <= 5; ++column)
        appendFolded(m_text, columnBytes(row, column));
    entry.searchedLength = quint32(m_text.size() - searchedAt);
    m_rows.push_back(entry);
}

bool CatalogNameOrder::answers(const QStringList& words)
{
    for (const QString& word : words) {
        if (word.contains(QLatin1Char('%')) || word.contains(QLatin1Char('_')) || word.contains(QChar(0)))
            return false;
    }
    return true;
}

QList<CatalogItem> CatalogNameOrder::search(const QStringList& words, int limit) const
{
    std::vector<std::string> needles;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue; // '%%' holds every row
        std::string needle;
        const QByteArray bytes = word.toUtf8();
        catalognameorder::appendFolded(needle, std::string_view(bytes.constData(), size_t(bytes.size())));
        needle.pop_back();
        needles.push_back(std::move(needle));
    }
    QList<CatalogItem> out;
    out.reserve(limit < 0 ? 0 : std::min(limit, 4096));
    const size_t most = limit < 0 ? m_rows.size() : size_t(limit);
    for (const Row& row : m_rows) {
        if (size_t(out.size()) >= most)
            break;
        const std::string_view searched(m_text.data() + row.nameAt + row.nameLength, row.searchedLength);
        bool holds = true;
        for (const std::string& needle : needles) {
            if (searched.find(needle) == std::string_view::npos) {
                holds = false;
                break;
            }
        }
        if (!holds)
            continue;
        CatalogItem item;
        item.variationId = row.variationId;
        item.productId = row.productId;
        item.name = QString::fromUtf8(m_text.data() + row.nameAt, qsizetype(row.nameLength));
        out.append(std::move(item));
    }
    return out;
}
