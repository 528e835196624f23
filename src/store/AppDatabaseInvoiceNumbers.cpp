// The local invoice numbers a till gives its sales: the location's prefix,
// "APP", the till's mark and a count that never gives a number twice.
#include "store/AppDatabase.h"

#include "core/SQLiteError.h"
#include "store/LocalLocation.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

using typedstore::live;

namespace {

struct ParsedInvoiceNo {
    QString prefix;
    quint64 number = 0;
    int width = 0;
};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "FAC0012", "FACAPP0013", "FAC/0012", "ÑANAPP0002": letters then digits.
// Letters of any script count, as they do where a new prefix is taken from a
// location's name: otherwise "ÑAN" numbers never parse and every offline
// sale of such a location gets the same number. The "APP" that local numbers
// carry after a prefix is not part of the prefix.
std::optional<ParsedInvoiceNo> parseInvoiceNo(const QString& raw)
{
    QString text = raw.trimmed();
    text.remove(QLatin1Char('/'));
    if (text.isEmpty() || text.toUpper().startsWith(QLatin1String("OFF")))
        return std::nullopt;
    qsizetype letters = 0;
    while (letters < text.size() && text.at(letters).isLetter())
        ++letters;
    if (letters == 0 || letters == text.size())
        return std::nullopt;
    for (qsizetype i = letters; i < text.size(); ++i) {
        if (!isAsciiDigit(text.at(i)))
            return std::nullopt;
    }
    QString prefix = text.left(letters);
    // A till's mark after the separator ("FACAPPKQZ0012") is not part of it either.
    if (AppDatabase::tillMarkOf(text))
        prefix.chop(3);
    if (prefix.size() > 3 && prefix.endsWith(QLatin1String("APP")))
        prefix.chop(3);
    const QString digits = text.mid(letters);
    bool ok = false;
    const qlonglong number = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ParsedInvoiceNo{prefix.toUpper(), quint64(number), int(digits.size())};
}

QString highWaterKey(qint64 locationId)
{
    return QStringLiteral("local_invoice_high:%1").arg(locationId);
}

// The count of a number of the till marked `mark`, whatever its prefix.
std::optional<quint64> ownCount(const QString& number, const QString& mark)
{
    if (mark.isEmpty() || AppDatabase::tillMarkOf(number) != mark)
        return std::nullopt;
    const std::optional<ParsedInvoiceNo> parsed = parseInvoiceNo(number);
    return parsed ? std::optional<quint64>(parsed->number) : std::nullopt;
}

} // namespace

// ---- invoice numbers -----------------------------------------------------------

QString AppDatabase::nextLocalInvoiceNo(qint64 locationId)
{
    QStringList numbers;
    try {
        live(store())->query(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE location_id=? AND invoice_no!='' "
                                            "ORDER BY id DESC LIMIT 500"),
                             {locationId}, [&](const SQLiteRow& row) { numbers << row.text(0); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "invoice numbers read failed:" << e.message();
        numbers.clear();
    }
    if (numbers.isEmpty()) {
        try {
            live(store())->query(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE invoice_no!='' AND invoice_no "
                                                "NOT LIKE 'OFF-%' ORDER BY id DESC LIMIT 80"),
                                 {}, [&](const SQLiteRow& row) { numbers << row.text(0); });
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "invoice numbers read failed:" << e.message();
        }
    }

    QString prefix;
    quint64 highest = 0;
    int width = 4;
    for (const QString& number : std::as_const(numbers)) {
        const std::optional<ParsedInvoiceNo> parsed = parseInvoiceNo(number);
        if (!parsed)
            continue;
        if (prefix.isEmpty())
            prefix = parsed->prefix;
        if (parsed->prefix.compare(prefix, Qt::CaseInsensitive) == 0) {
            highest = std::max(highest, parsed->number);
            width = std::max(width, parsed->width);
        }
    }

    if (prefix.isEmpty()) {
        QString name = QStringLiteral("APP");
        for (const LocalLocation& location : locations()) {
            if (location.id == locationId) {
                name = location.name;
                break;
            }
        }
        for (const QChar c : name.toUpper()) {
            if (prefix.size() == 3)
                break;
            if (c.isLetter())
                prefix += c;
        }
        if (prefix.isEmpty())
            prefix = QStringLiteral("APP");
    }

    // The last number given here: a sale the server acknowledged carries the
    // server's number from then on, so the table alone can read lower than
    // what this till already gave, and would give a number again.
    const QString lastKey = QStringLiteral("local_invoice_last:%1").arg(locationId);
    if (const std::optional<ParsedInvoiceNo> last = parseInvoiceNo(meta(lastKey).value_or(QString()))) {
        if (last->prefix.compare(prefix, Qt::CaseInsensitive) == 0) {
            highest = std::max(highest, last->number);
            width = std::max(width, last->width);
        }
    }

    // The till's mark after the separator: two tills offline make the same
    // count, never the same number.
    const QString mark = tillMark();
    // This till's count only grows, whatever prefix its numbers had: the
    // location's high-water mark (kept by a reset, raised by downloads of
    // its own sales) and every number of this till the store holds, however
    // old (the newest rows by id need not be the newest numbers: a history
    // is filed newest first).
    highest = std::max(highest, meta(highWaterKey(locationId)).value_or(QString()).toULongLong());
    if (const std::optional<quint64> last = ownCount(meta(lastKey).value_or(QString()), mark))
        highest = std::max(highest, *last);
    try {
        live(store())->query(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE location_id=? AND invoice_no LIKE ?"),
                             {locationId, QStringLiteral("%APP") + mark + QLatin1Char('%')}, [&](const SQLiteRow& row) {
                                 const QString own = row.text(0);
                                 if (!ownCount(own, mark))
                                     return;
                                 const std::optional<ParsedInvoiceNo> parsed = parseInvoiceNo(own);
                                 highest = std::max(highest, parsed->number);
                                 width = std::max(width, parsed->width);
                             });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "own invoice numbers read failed:" << e.message();
    }
    const auto numbered = [&](quint64 value) {
        const QString digits = QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
        if (prefix.toUpper() == QLatin1String("APP"))
            return QStringLiteral("APP") + mark + digits;
        return prefix + QStringLiteral("APP") + mark + digits;
    };
    const auto taken = [this](const QString& number) {
        bool found = false;
        try {
            live(store())->query(QStringLiteral("SELECT 1 FROM ob_ticket WHERE invoice_no=? LIMIT 1"), {number},
                                 [&found](const SQLiteRow&) { found = true; });
        } catch (const SQLiteError&) {
        }
        return found;
    };
    quint64 next = highest < quint64(std::numeric_limits<qint64>::max()) ? highest + 1 : highest;
    QString number = numbered(next);
    for (int guard = 0; guard < 1000 && taken(number) && next < quint64(std::numeric_limits<qint64>::max()); ++guard)
        number = numbered(++next);
    return number;
}

QString AppDatabase::takeLocalInvoiceNo(qint64 locationId)
{
    const QString number = nextLocalInvoiceNo(locationId);
    setMeta(QStringLiteral("local_invoice_last:%1").arg(locationId), number);
    noteOwnInvoiceNo(locationId, number);
    return number;
}

void AppDatabase::noteOwnInvoiceNo(qint64 locationId, const QString& invoiceNo)
{
    // Read, never drawn: before this store drew its mark no number is its own.
    const std::optional<quint64> count = ownCount(invoiceNo, meta(QStringLiteral("till_mark")).value_or(QString()));
    if (!count)
        return;
    const QString key = highWaterKey(locationId);
    if (*count > meta(key).value_or(QString()).toULongLong())
        setMeta(key, QString::number(*count));
}

QString AppDatabase::tillMark()
{
    const QString key = QStringLiteral("till_mark");
    const QString stored = meta(key).value_or(QString());
    static const QRegularExpression valid(QStringLiteral("^[A-Z]{3}$"));
    if (valid.match(stored).hasMatch())
        return stored;
    QString mark;
    for (int i = 0; i < 3; ++i)
        mark += QChar(u'A' + QRandomGenerator::system()->bounded(26));
    setMeta(key, mark);
    return mark;
}

std::optional<QString> AppDatabase::tillMarkOf(const QString& invoiceNo)
{
    // Letters, "APP", three capital letters, digits: "FACAPPKQZ0012", "APPKQZ0001".
    static const QRegularExpression marked(QStringLiteral("^\\p{L}*APP([A-Z]{3})[0-9]+$"));
    QString text = invoiceNo.trimmed();
    text.remove(QLatin1Char('/'));
    const QRegularExpressionMatch match = marked.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}
