#include "store/CatalogNameOrder_p.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace catalognameorder {

// Changed rows kept beside the rows read whole; past them the order is
// read again (a download of much of the catalogue).
constexpr size_t kMostChanged = 4000;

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

// Whether a name's place in SQLite's BINARY order is the byte order of its
// bytes up to the first NUL: a text that holds none.
bool placeable(sqlite3_stmt* row)
{
    if (sqlite3_column_type(row, 2) != SQLITE_TEXT)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
    return text && std::string_view(text, size_t(sqlite3_column_bytes(row, 2))).find('\0') == std::string_view::npos;
}

} // namespace catalognameorder

CatalogNameOrder::CatalogNameOrder()
    : m_read(std::make_shared<Rows>())
    , m_changed(std::make_shared<Rows>())
{
}

qsizetype CatalogNameOrder::size() const
{
    return qsizetype(m_read->rows.size() - m_hidden.size() + m_changed->rows.size());
}

CatalogNameOrder::Grams CatalogNameOrder::Grams::of(std::string_view text)
{
    // Every byte, and every pair of bytes that follow each other, sets one
    // of 128 bits: a text holding a word holds all of the word's.
    Grams grams;
    const auto set = [&grams](quint32 gram) {
        const quint32 bit = (gram * 2654435761u) >> 25;
        grams.bits[bit >> 6] |= quint64(1) << (bit & 63);
    };
    for (size_t n = 0; n < text.size(); ++n) {
        const auto byte = quint32(quint8(text[n]));
        set(0x10000u | byte);
        if (n > 0)
            set((quint32(quint8(text[n - 1])) << 8) | byte);
    }
    return grams;
}

void CatalogNameOrder::Rows::add(qint64 variationId, qint64 productId, std::string_view name, std::string_view searched)
{
    rows.push_back(Row{variationId, productId, quint32(text.size()), quint32(name.size()), quint32(searched.size()),
                       Grams::of(searched)});
    text.append(name);
    text.append(searched);
}

CatalogNameOrder::ChangedRow CatalogNameOrder::changedRow(sqlite3_stmt* row)
{
    using catalognameorder::appendFolded;
    using catalognameorder::columnBytes;
    ChangedRow changed;
    changed.variationId = sqlite3_column_int64(row, 0);
    changed.productId = sqlite3_column_int64(row, 1);
    changed.name = std::string(columnBytes(row, 2));
    changed.placeable = catalognameorder::placeable(row);
    appendFolded(changed.searched, changed.name);
    // A NULL code never matches; NULL category and brand match as empty
    // texts: for a word, which is never empty here, both are no match.
    for (int column = 3; column <= 5; ++column)
        appendFolded(changed.searched, columnBytes(row, column));
    return changed;
}

void CatalogNameOrder::append(sqlite3_stmt* row)
{
    const ChangedRow read = changedRow(row);
    m_read->placeable = m_read->placeable && read.placeable;
    m_read->add(read.variationId, read.productId, read.name, read.searched);
}

void CatalogNameOrder::finishReading()
{
    Rows& read = *m_read;
    read.byId.clear();
    read.byId.reserve(read.rows.size());
    for (size_t n = 0; n < read.rows.size(); ++n)
        read.byId.emplace_back(read.rows[n].variationId, quint32(n));
    std::sort(read.byId.begin(), read.byId.end());
}

std::shared_ptr<const CatalogNameOrder> CatalogNameOrder::patched(const QList<qint64>& ids,
                                                                  std::vector<ChangedRow> rows) const
{
    if (!m_read->placeable)
        return nullptr;
    for (const ChangedRow& row : rows) {
        if (!row.placeable)
            return nullptr;
    }
    std::vector<qint64> changedIds(ids.begin(), ids.end());
    std::sort(changedIds.begin(), changedIds.end());
    const auto isChanged = [&changedIds](qint64 id) {
        return std::binary_search(changedIds.begin(), changedIds.end(), id);
    };

    auto copy = std::make_shared<CatalogNameOrder>();
    copy->m_read = m_read;
    copy->m_hidden = m_hidden;
    const auto& byId = m_read->byId;
    for (const qint64 id : changedIds) {
        const auto found = std::lower_bound(byId.begin(), byId.end(), std::pair<qint64, quint32>(id, 0));
        if (found != byId.end() && found->first == id)
            copy->m_hidden.push_back(found->second);
    }
    std::sort(copy->m_hidden.begin(), copy->m_hidden.end());
    copy->m_hidden.erase(std::unique(copy->m_hidden.begin(), copy->m_hidden.end()), copy->m_hidden.end());

    // The rows changed before that these ids leave alone, and the new ones.
    for (const Row& row : m_changed->rows) {
        if (isChanged(row.variationId))
            continue;
        const std::string_view all(m_changed->text.data() + row.nameAt, row.nameLength + row.searchedLength);
        ChangedRow kept;
        kept.variationId = row.variationId;
        kept.productId = row.productId;
        kept.name = std::string(all.substr(0, row.nameLength));
        kept.searched = std::string(all.substr(row.nameLength));
        rows.push_back(std::move(kept));
    }
    if (copy->m_hidden.size() + rows.size() > catalognameorder::kMostChanged)
        return nullptr;
    std::sort(rows.begin(), rows.end(), [](const ChangedRow& a, const ChangedRow& b) {
        return a.name != b.name ? a.name < b.name : a.variationId < b.variationId;
    });
    auto changed = std::make_shared<Rows>();
    for (const ChangedRow& row : rows)
        changed->add(row.variationId, row.productId, row.name, row.searched);
    copy->m_changed = std::move(changed);
    return copy;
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
    return matching(words, limit, nullptr, nullptr);
}

QList<CatalogItem> CatalogNameOrder::searchAmong(const QStringList& words, const std::vector<qint64>& ids,
                                                 int limit) const
{
    // Both lists ascend by id: one walk along the rows' ids finds them all,
    // each a short gallop from the one before.
    const auto& byId = m_read->byId;
    std::vector<quint32> readPlaces;
    readPlaces.reserve(std::min(ids.size(), byId.size()));
    auto at = byId.begin();
    for (const qint64 id : ids) {
        const std::pair<qint64, quint32> key(id, 0);
        auto end = at;
        for (ptrdiff_t step = 1; end != byId.end() && *end < key; step *= 2) {
            at = end;
            end = byId.end() - end > step ? end + step : byId.end();
        }
        at = std::lower_bound(at, end, key);
        if (at == byId.end())
            break;
        if (at->first == id && !std::binary_search(m_hidden.begin(), m_hidden.end(), at->second))
            readPlaces.push_back(at->second);
    }
    std::sort(readPlaces.begin(), readPlaces.end());
    // The changed rows are few: each is looked for among the ids.
    std::vector<quint32> changedPlaces;
    const auto& changed = m_changed->rows;
    for (size_t c = 0; c < changed.size(); ++c) {
        if (std::binary_search(ids.begin(), ids.end(), changed[c].variationId))
            changedPlaces.push_back(quint32(c));
    }
    return matching(words, limit, &readPlaces, &changedPlaces);
}

QList<CatalogItem> CatalogNameOrder::matching(const QStringList& words, int limit,
                                              const std::vector<quint32>* readPlaces,
                                              const std::vector<quint32>* changedPlaces) const
{
    std::vector<std::string> needles;
    Grams wanted;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue; // '%%' holds every row
        std::string needle;
        const QByteArray bytes = word.toUtf8();
        catalognameorder::appendFolded(needle, std::string_view(bytes.constData(), size_t(bytes.size())));
        needle.pop_back();
        const Grams grams = Grams::of(needle);
        wanted.bits[0] |= grams.bits[0];
        wanted.bits[1] |= grams.bits[1];
        needles.push_back(std::move(needle));
    }
    QList<CatalogItem> out;
    out.reserve(limit < 0 ? 0 : std::min(limit, 4096));
    const size_t most = limit < 0 ? std::numeric_limits<size_t>::max() : size_t(limit);
    const auto keep = [&](const Rows& rows, const Row& row) {
        const std::string_view searched(rows.text.data() + row.nameAt + row.nameLength, row.searchedLength);
        for (const std::string& needle : needles) {
            if (searched.find(needle) == std::string_view::npos)
                return;
        }
        // Made in its place in the list: a moved item costs as much again.
        CatalogItem& item = out.emplace_back();
        item.variationId = row.variationId;
        item.productId = row.productId;
        item.name = QString::fromUtf8(rows.text.data() + row.nameAt, qsizetype(row.nameLength));
    };
    // Most rows fail the first check: apart from the rest it costs no call.
    const auto test = [&](const Rows& rows, const Row& row) {
        if (row.grams.holds(wanted))
            keep(rows, row);
    };
    // The rows read whole, less the changed ones, merged with the changed
    // rows' current state in the name order.
    const Rows& read = *m_read;
    const Rows& changed = *m_changed;
    auto hidden = m_hidden.begin();
    // Positions in the place lists, or the places themselves without them.
    size_t r = 0;
    size_t c = 0;
    const auto readPlace = [&]() -> size_t {
        if (readPlaces)
            return r < readPlaces->size() ? (*readPlaces)[r] : read.rows.size();
        while (hidden != m_hidden.end() && *hidden == r) {
            ++hidden;
            ++r;
        }
        return r;
    };
    const auto changedPlace = [&]() -> size_t {
        if (changedPlaces)
            return c < changedPlaces->size() ? (*changedPlaces)[c] : changed.rows.size();
        return c;
    };
    while (size_t(out.size()) < most) {
        // The read rows that sort before the next changed row (all once none
        // is left), then that row: no comparison of names row by row.
        const size_t changedAt = changedPlace();
        const bool changedLeft = changedAt < changed.rows.size();
        size_t before = read.rows.size();
        if (changedLeft) {
            const Row& next = changed.rows[changedAt];
            const std::string_view nextName = changed.name(next);
            before = size_t(std::partition_point(read.rows.begin(), read.rows.end(),
                                                 [&](const Row& row) {
                                                     const int order = read.name(row).compare(nextName);
                                                     return order < 0 || (order == 0 && row.variationId < next.variationId);
                                                 })
                            - read.rows.begin());
        }
        for (size_t readAt = readPlace(); readAt < before && size_t(out.size()) < most; readAt = readPlace()) {
            test(read, read.rows[readAt]);
            ++r;
        }
        if (!changedLeft || size_t(out.size()) >= most)
            break;
        test(changed, changed.rows[changedAt]);
        ++c;
    }
    return out;
}
