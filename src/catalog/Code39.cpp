/*
 * Turns a product's SKU or variation id into the bars of a Code 39 label. payload() reduces the
 * text to characters the code can carry, and modules() looks each one up in a table built on first
 * use and joins the patterns between start and stop.
 */
#include "Code39.h"

#include "store/CatalogItem.h"

namespace Code39 {

namespace {

const QString kAlphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*");

// The nine elements of each character (bar first), a set bit being wide,
// most significant element first; same order as kAlphabet.
constexpr unsigned kWideElements[] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064, // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C, // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016, // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0,                             // U-Z
    0x085, 0x184, 0x0C4, 0x0A8, 0x0A2, 0x08A, 0x02A,                      // - . space $ / + %
    0x094,                                                                // *
};
// Checks the number of patterns only; kAlphabet must be kept at the same length and order by hand.
static_assert(sizeof(kWideElements) / sizeof(kWideElements[0]) == 44);

// Even elements are bars, odd ones spaces, and a wide one is written twice. For "*", 0x094 is
// 010010100 in bits, which gives 100101101101.
QString pattern(unsigned wide)
{
    QString out;
    out.reserve(12);
    for (int element = 0; element < 9; ++element) {
        const bool isWide = (wide >> (8 - element)) & 1U;
        const QChar mark = element % 2 == 0 ? u'1' : u'0';
        out.append(mark);
        if (isWide)
            out.append(mark);
    }
    return out;
}

QHash<QChar, QString> buildTable()
{
    QHash<QChar, QString> table;
    table.reserve(44);
    for (int i = 0; i < kAlphabet.size(); ++i)
        table.insert(kAlphabet.at(i), pattern(kWideElements[i]));
    return table;
}

// The range check comes before the narrowing to 16 bits; otherwise U+10041 would be cut down to
// "A".
bool isDataCharacter(char32_t scalar)
{
    return scalar < 0x80 && scalar != u'*' && kAlphabet.contains(QChar(char16_t(scalar)));
}

void appendPattern(QList<bool>& row, const QString& pattern)
{
    if (!row.isEmpty())
        row.append(false);
    for (const QChar c : pattern)
        row.append(c == u'1');
}

} // namespace

const QHash<QChar, QString>& table()
{
    static const QHash<QChar, QString> built = buildTable(); // thread-safe static init
    return built;
}

QString payload(const CatalogItem& item)
{
    return payload(item.sku, item.variationId);
}

// Works on whole code points, so a character outside the 16-bit range becomes one "-" and not two.
// " ab_1 " gives "AB-1".
QString payload(const QString& sku, qint64 variationId)
{
    const QString fallback = QStringLiteral("ID") + QString::number(variationId);
    const QString trimmed = sku.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // Full case mapping: "ß" becomes "SS".
    const QString upper = trimmed.toUpper();
    QString out;
    out.reserve(upper.size());
    for (const char32_t scalar : upper.toUcs4())
        out.append(isDataCharacter(scalar) ? QChar(char16_t(scalar)) : QChar(u'-'));
    return out.isEmpty() ? fallback : out;
}

// For "A" this is three patterns of 12 and two gaps, 38 modules. A "*" inside the payload is drawn
// as "-", since it would read as a stop.
QList<bool> modules(const QString& payload)
{
    const QHash<QChar, QString>& patterns = table();
    const QString& edge = patterns[u'*'];
    const QString& unknown = patterns[u'-'];
    QList<bool> row;
    row.reserve(13 * payload.size() + 25);
    appendPattern(row, edge);
    for (const QChar c : payload) {
        const auto found = patterns.constFind(c);
        appendPattern(row, c != u'*' && found != patterns.cend() ? *found : unknown);
    }
    appendPattern(row, edge);
    return row;
}

} // namespace Code39
