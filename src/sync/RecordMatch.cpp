/*
 * Compares a record as sent with records as the server lists them, tolerating differences in how
 * each side writes numbers, times and phone numbers. lineKeys reduces a record to sorted keys,
 * listedLineKeys does so for a listed one, and sameLines or sameProducts compares the two lists.
 * Throughout, nullopt means "could not be read or was not shown", which callers must keep apart
 * from an empty list or a mismatch.
 */
#include "sync/RecordMatch.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace recordmatch {

bool morePages(int page, const APIClient::Page& listed)
{
    // Where paging is not stated, a page with items leads to the next and an empty one ends the
    // reading, unless lastPage is still ahead.
    return page < listed.lastPage || (!listed.pagingStated && !listed.items.isEmpty());
}

namespace {

// The digits of a mobile without an international prefix or trunk zeros.
QString mobileDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        // digitValue brings digits of other scripts to ASCII, so the same number compares equal
        // however it was typed.
        if (c.isDigit())
            digits.append(QChar(u'0' + c.digitValue()));
    }
    // Removes the "00" prefix and a trunk zero alike: "00507..." and "+507..." both start with
    // 507.
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits;
}

} // namespace

bool sameMobile(const QString& a, const QString& b)
{
    const QString x = mobileDigits(a);
    const QString y = mobileDigits(b);
    // Two texts without digits count as the same, but one without digits does not match a real
    // number. Without this test an empty text would go on to the suffix comparison.
    if (x.isEmpty() || y.isEmpty())
        return x == y;
    if (x == y)
        return true;
    const QString& longer = x.size() > y.size() ? x : y;
    const QString& shorter = x.size() > y.size() ? y : x;
    // A country code is one to three digits; a local number under seven
    // digits is too short to tell by its end.
    const qsizetype extra = longer.size() - shorter.size();
    // "+507 6051-4567" gives 11 digits and "6051-4567" gives 8: the extra is 3 and the endings
    // agree, so they match.
    return shorter.size() >= 7 && extra <= 3 && longer.endsWith(shorter);
}

bool sameName(const QString& a, const QString& b)
{
    return a.simplified().toCaseFolded() == b.simplified().toCaseFolded();
}

std::optional<double> listedFigure(const QJsonValue& value)
{
    // The plain reading goes first; only text it turns down is parsed as a written amount, and
    // that result must still pass isAmount.
    if (const std::optional<double> plain = JSONValue::toAmount(value)) {
        return plain;
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const std::optional<double> written = DisplayFormat::parseAmount(value.toString());
    return written && JSONValue::isAmount(*written) ? written : std::nullopt;
}

std::optional<QList<LineKey>> lineKeys(const QJsonObject& record, const char* listKey)
{
    const QLatin1String key(listKey);
    QList<QJsonObject> lines = JSONValue::toArray(record.value(key));
    // An empty array under `key` is an answer in itself and gives an empty list. Only when `key`
    // holds no array is "products" tried.
    if (lines.isEmpty() && !record.value(key).isArray()) {
        if (!record.value(QStringLiteral("products")).isArray()) {
            return std::nullopt; // the record does not show its lines
        }
        lines = JSONValue::toArray(record.value(QStringLiteral("products")));
    }
    QList<LineKey> keys;
    for (const QJsonObject& line : std::as_const(lines)) {
        LineKey k;
        // 0 stands for an id that is missing or unreadable; the comparisons below rely on that
        // meaning.
        k.variation = JSONValue::toInt(line.value(QStringLiteral("variation_id"))).value_or(0);
        k.product = JSONValue::toInt(line.value(QStringLiteral("product_id"))).value_or(0);
        QJsonValue quantity = line.value(QStringLiteral("quantity"));
        if (quantity.isUndefined()) {
            quantity = line.value(QStringLiteral("qty"));
        }
        const std::optional<double> read = listedFigure(quantity);
        if (!read) {
            return std::nullopt; // a quantity it cannot read: the lines are not shown
        }
        k.quantity = *read;
        keys.append(k);
    }
    // sameLines compares by position, so both sides need this same order whatever order the lines
    // arrived in.
    std::sort(keys.begin(), keys.end(), [](const LineKey& a, const LineKey& b) {
        return std::tie(a.variation, a.product, a.quantity) < std::tie(b.variation, b.product, b.quantity);
    });
    return keys;
}

std::optional<QList<LineKey>> listedLineKeys(const QJsonObject& listed, const char* listKey,
                                             const std::optional<QList<LineKey>>& mine)
{
    std::optional<QList<LineKey>> keys = lineKeys(listed, listKey);
    if (keys && keys->isEmpty() && mine && !mine->isEmpty()) {
        return std::nullopt;
    }
    return keys;
}

bool sameLines(const QList<LineKey>& mine, const QList<LineKey>& listed)
{
    // Lines split differently already fail here: 2 and 3 of one variation against a single line of
    // 5 are not the same lines, though sameProducts accepts them.
    if (mine.size() != listed.size()) {
        return false;
    }
    for (qsizetype i = 0; i < mine.size(); ++i) {
        const LineKey& a = mine.at(i);
        const LineKey& b = listed.at(i);
        // A product id of 0 on either side is no difference, as a list may leave it out.
        // Quantities may differ by 0.0001 to absorb floating-point residue.
        if (a.variation != b.variation || (a.product && b.product && a.product != b.product)
            || std::abs(a.quantity - b.quantity) > 0.0001) {
            return false;
        }
    }
    return true;
}

namespace {

QHash<QPair<std::int64_t, std::int64_t>, double> quantitiesOf(const QList<LineKey>& keys)
{
    QHash<QPair<std::int64_t, std::int64_t>, double> out;
    for (const LineKey& key : keys) {
        // The product enters the key only when there is no variation. Variation 7 therefore has
        // the key (7, 0) with or without its product id, and split lines add up under it.
        out[qMakePair(key.variation, key.variation ? 0 : key.product)] += key.quantity;
    }
    return out;
}

} // namespace

bool sameProducts(const QList<LineKey>& mine, const QList<LineKey>& listed)
{
    const auto a = quantitiesOf(mine);
    const auto b = quantitiesOf(listed);
    if (a.size() != b.size()) {
        return false;
    }
    // The sizes are equal, so finding each key of `a` in `b` proves the key sets are the same; `b`
    // needs no walk of its own.
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!b.contains(it.key()) || std::abs(b.value(it.key()) - it.value()) > 0.0001) {
            return false;
        }
    }
    return true;
}

std::optional<QDateTime> recordClock(const QString& text)
{
    const QString plain = QString(text).trimmed().replace(u'T', u' ');
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm"}) {
        const QString pattern = QString::fromLatin1(format);
        // Cutting the text to the pattern's length drops a fraction or zone:
        // "2026-01-05T10:20:30.000Z" keeps its first 19 characters. Text without seconds fails the
        // first pattern and is read by the second.
        const QDateTime at = QDateTime::fromString(plain.left(pattern.size()), pattern);
        if (at.isValid()) {
            // The clock digits are labelled UTC, not converted, so two results can be subtracted
            // without local daylight-saving jumps.
            return QDateTime(at.date(), at.time(), Qt::UTC);
        }
    }
    return std::nullopt;
}

QString nearRecordText(const QString& number, const QString& when, std::optional<double> total,
                       const QStringList& notShown)
{
    QString text = number;
    if (!when.trimmed().isEmpty()) {
        text += QStringLiteral(" del ") + when.trimmed();
    }
    if (total) {
        text += QStringLiteral(", total ") + QString::number(*total, 'f', 2);
    }
    // Entries are joined with "ni", so A and B read as "A ni B"; with nothing left out, the
    // parenthesis is omitted.
    if (!notShown.isEmpty()) {
        text += QStringLiteral(" (el servidor no mostró ") + notShown.join(QStringLiteral(" ni ")) + u')';
    }
    return text;
}

} // namespace recordmatch
