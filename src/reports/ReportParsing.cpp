/*
 * Turns a report reply in one of several JSON shapes into a ReportTable, and a catalogue reply
 * into a list of APIReport. parseTable picks the shape and hands the reply to one builder; the
 * builders read each cell's number with numeric and write its text through the formatting helpers,
 * keeping both at the same row and column. A cell without a usable number is NaN in the values.
 * The catalogue half titles reports and filters them by permission, while salesRepTable builds the
 * same kind of table from local sales. The only state kept between calls is in function-local
 * statics, filled once and then just read.
 */
#include "ReportParsing.h"

#include "core/TextLimit.h"

#include "core/DisplayFormat.h"
#include "ui/L10n.h"

#include "core/JSONValue.h"
#include "backend/POSAccess.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace ReportParsing {

namespace {

// Stands for no value in shown texts. tableFromDictionaries also compares labels with it, to pass
// over rows without a name.
const QString kDash = QStringLiteral("\u2014");
// Marks a cell without a number. NaN equals nothing, itself included, so it has to be tested with
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One C locale for the whole program: strtod_l reads with it whatever
// setlocale() says.
locale_t cLocale()
{
    // Made on first use and kept until the program ends. With a decimal comma in force, reading
    // "12.5" would stop at the point and parseDouble would refuse it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Entries are in lower case because the caller lowers a key before looking it up; one with a
// capital would never match.
const QSet<QString>& noiseKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> out{"created_at", "updated_at", "deleted_at", "business_id", "woocommerce_disable_sync",
                          "image", "image_url", "media_id", "enable_stock", "not_for_selling", "is_inactive",
                          "variation_id", "product_id", "location_id", "id", "product_variation",
                          "variation_name", "total_transfered", "total_transferred", "total_adjusted", "dummy"};
        for (int n = 1; n <= 20; ++n)
            out.insert(QStringLiteral("product_custom_field%1").arg(n));
        return out;
    }();
    return keys;
}

// Sort rank of a column key: its position in the list, or 1000 when it is not listed, which puts
// it behind all listed ones. Whole keys are compared, so "sku" ranks 3 and "price" 18, while
// "price_old" ranks 1000.
int priorityOf(const QString& lowered)
{
    static const QStringList order{"product", "name", "producto", "sku", "sub_sku", "category", "category_name",
                                   "brand", "brand_name", "location", "location_name", "unit", "type", "stock",
                                   "qty", "quantity", "current_stock", "unit_price", "price", "stock_price",
                                   "sell_price", "total_sold", "sold", "alert_quantity", "alert"};
    const qsizetype at = order.indexOf(lowered);
    return at < 0 ? 1000 : int(at);
}

// Plain substring search that minds case: callers lower the text first, and a short word also hits
// inside longer ones, as "alert" does in "alert_quantity".
bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

// A row of a label-and-value table whose label counts things (invoices,
// sales made, transactions): its figure is a count, never money, whatever the
// column's other rows hold.
bool rowNamesACount(const QString& label)
{
    const QString k = label.toLower();
    // "discount" contains "count", so amounts of discount have to leave before the word search
    // below.
    if (k.contains(QLatin1String("discount")) || k.contains(QLatin1String("descuento")))
        return false;
    return containsAny(k, {"count", "número", "numero", "nro", "facturas", "invoices", "transacciones",
                           "transactions", "tickets", "ventas realizadas", "cantidad de"});
}

// True for zero and negative whole values too, and false for NaN.
bool isWhole(double value)
{
    return std::floor(value) == value;
}

ReportMetric metric(const QString& label, double value, const QString& display, const QString& subtitle = {},
                    const QString& key = {})
{
    ReportMetric m;
    // Only the key is changed here. The display text is stored as given, so the caller must have
    // formatted it.
    m.key = key.toLower();
    m.label = label;
    m.value = value;
    m.displayValue = display;
    m.subtitle = subtitle;
    return m;
}

// All or nothing: one item that is not a string makes the whole list none, while an empty array
// gives an empty list. parseTable relies on this to recognise a table of columns.
std::optional<QStringList> textList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// Rows that are records instead of arrays give none, which is what sends such a reply past
// columnarTable to the record path in parseTable. An empty outer array still counts as a list of
// lists.
std::optional<QList<QJsonArray>> listOfLists(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonArray> out;
    const QJsonArray outer = value.toArray();
    out.reserve(outer.size());
    for (const QJsonValue& item : outer) {
        if (!item.isArray())
            return std::nullopt;
        out.append(item.toArray());
    }
    return out;
}

// Text, or a number's text; anything else none.
std::optional<QString> textOrNumber(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return JSONValue::toString(value);
    return std::nullopt;
}

// What a figure cell shows without a readable figure: "—" where the server
// gave a number that is none money can be ("1e308", NaN, Infinity), its own
// text otherwise ("1,234.50", a word).
QString withoutFigure(const QJsonValue& value)
{
    return numberLike(value) ? kDash : stringify(value);
}

// formatCell with the cell's number already read (NaN: none).
QString formatKnown(const QJsonValue& value, ReportCellKind kind, double x)
{
    // The text kind never looks at x, so a numeric text in such a column keeps its own spelling.
    if (kind == ReportCellKind::text)
        return stringify(value);
    if (std::isnan(x)) {
        // In a column of figures a word ("abc", "12abc") is none either; a
        // figure written its own way ("1,234.50", "$ 20") keeps its text.
        const QString shown = withoutFigure(value);
        const auto figureMark = [](QChar c) {
            return c.isDigit() || c.isSpace() || c.category() == QChar::Symbol_Currency
                   || QStringView(u".,'-+%()").contains(c);
        };
        // Only a text is read as a word: a list or a record given in the
        // column keeps its text.
        const bool figure = std::any_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.isDigit(); })
                            && (!value.isString() || std::all_of(shown.cbegin(), shown.cend(), figureMark));
        // Both tests are needed for a text: the digit test turns "abc" and a bare "-" into the
        // dash, and the character test does the same to "12abc", whose letters are no figure
        // marks. "$ 20" passes both.
        return figure ? shown : kDash;
    }
    switch (kind) {
    case ReportCellKind::money: return money(x);
    case ReportCellKind::quantity: return plainNumber(x);
    // std::round takes halves away from zero: 2.5 is formatted as 3 and -2.5 as -3.
    case ReportCellKind::integer: return DisplayFormat::quantity(std::round(x));
    case ReportCellKind::text: break;
    }
    return stringify(value);
}

// A figure the server gave that is none (numberLike without numeric): shown
// "—" and counted in nothing; its value NaN.
ReportMetric missingMetric(const QString& label, const QString& subtitle = {}, const QString& key = {})
{
    return metric(label, kNaN, kDash, subtitle, key);
}

// kindForColumn from the count of samples and the numbers among them.
ReportCellKind kindFromNumbers(const QString& heading, qsizetype samples, const QList<double>& numbers)
{
    // A heading that names a kind wins outright, even over a column of words. The samples decide
    // only for headings that kindForKey leaves as text.
    const ReportCellKind byName = kindForKey(heading);
    if (byName != ReportCellKind::text)
        return byName;
    // From two samples on, half of them must be numbers, by integer division: 5 samples need 2,
    // and 3 need 1. A single sample must itself be a number.
    const bool isNumeric = samples >= 2 ? (!numbers.isEmpty() && numbers.size() >= samples / 2) : !numbers.isEmpty();
    if (!isNumeric)
        return ReportCellKind::text;
    // One fraction of magnitude 1 or more makes the column money: 12.5 does, while 3 and 0.75
    // leave it a quantity.
    for (double x : numbers)
        if (!isWhole(x) && std::fabs(x) >= 1)
            return ReportCellKind::money;
    return ReportCellKind::quantity;
}

// Works in passes, because a kind depends on its whole column: the first reads each cell's number
// and gathers the numbers by column, then the kinds are fixed, and then key figures and texts are
// written from what was read. A summary replaces those key figures; sections, breakdowns and the
// comparison come last. Rows may be shorter or longer than the headings and keep their width.
ReportTable columnarTable(const QJsonObject& reply, const QStringList& rawColumns, const QList<QJsonArray>& rawRows)
{
    ReportTable table;
    for (const QString& column : rawColumns)
        table.columns.append(prettyLabel(column));

    // Every cell is read once: its value and its number, by row.
    QList<QList<QJsonValue>> cells;
    cells.reserve(rawRows.size());
    table.values.reserve(rawRows.size());
    QList<qsizetype> samples(table.columns.size(), 0);
    QList<QList<double>> numbersOf(table.columns.size());
    for (const QJsonArray& row : rawRows) {
        QList<QJsonValue> line;
        QList<double> numbers;
        line.reserve(row.size());
        numbers.reserve(row.size());
        for (const QJsonValue& cell : row) {
            const double x = numeric(cell).value_or(kNaN);
            // The column is the number of cells of this row stored so far. Cells past the last
            // heading stay in the row but take no part in a column's kind or total.
            const qsizetype c = line.size();
            if (c < samples.size()) {
                ++samples[c];
                if (!std::isnan(x))
                    numbersOf[c].append(x);
            }
            line.append(cell);
            numbers.append(x);
        }
        cells.append(std::move(line));
        table.values.append(std::move(numbers));
    }
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        table.kinds.append(kindFromNumbers(rawColumns.at(i), samples.at(i), numbersOf.at(i)));

    // Key figures: one per row of a short two-column table, else the period
    // total of each money column.
    if (rawColumns.size() == 2 && rawRows.size() <= 16) {
        const bool moneyValue = table.kinds.value(1) == ReportCellKind::money;
        for (qsizetype r = 0; r < cells.size(); ++r) {
            const QList<QJsonValue>& row = cells.at(r);
            // The size is tested first, since at(1) on a row of one cell would be out of range. A
            // row without a number gives no key figure.
            if (row.size() < 2 || std::isnan(table.values.at(r).at(1)))
                continue;
            const double x = table.values.at(r).at(1);
            const QString key = stringify(row.at(0));
            // The count test reads the raw label, because prettyLabel may return it in another
            // language. In a money column, "invoices" with 45 shows as a count and "total_sell" as
            // money.
            const QString shown = rowNamesACount(key) ? DisplayFormat::quantity(std::round(x))
                                  : moneyValue        ? money(x)
                                                      : plainNumber(x);
            table.metrics.append(metric(prettyLabel(key), x, shown, row.size() >= 3 ? stringify(row.at(2)) : QString(), key));
        }
    }
    // Also runs for a short two-column table in which no row had a number in its second column.
    if (table.metrics.isEmpty()) {
        for (qsizetype c = 0; c < table.kinds.size(); ++c) {
            if (table.kinds.at(c) != ReportCellKind::money || numbersOf.at(c).isEmpty())
                continue;
            double sum = 0;
            for (double x : numbersOf.at(c))
                sum += x;
            // Cells without a figure are left out of the total, which says so.
            const qsizetype leftOut = samples.at(c) - numbersOf.at(c).size();
            table.metrics.append(metric(table.columns.at(c), sum, DisplayFormat::moneyLeavingOut(sum, leftOut),
                                        L10n::t(QStringLiteral("rpt.m.periodTotal")), rawColumns.value(c)));
        }
    }

    table.rows.reserve(cells.size());
    for (qsizetype r = 0; r < cells.size(); ++r) {
        const QList<QJsonValue>& row = cells.at(r);
        QStringList texts;
        texts.reserve(row.size());
        // A label-and-value table's count row shows a count.
        const bool countRow = rawColumns.size() == 2 && !row.isEmpty() && rowNamesACount(stringify(row.at(0)));
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Cells beyond the last heading have no kind and show as text, the same rule as in
            // typedColumns.
            ReportCellKind kind = c < table.kinds.size() ? table.kinds.at(c) : ReportCellKind::text;
            if (countRow && c == 1 && kind != ReportCellKind::text)
                kind = ReportCellKind::integer;
            texts.append(formatKnown(row.at(c), kind, table.values.at(r).at(c)));
        }
        table.rows.append(std::move(texts));
    }

    const QJsonValue summaryValue = reply.value(QLatin1String("summary"));
    if (summaryValue.isObject()) {
        const QJsonObject summary = summaryValue.toObject();
        // Cleared before the keys are read, so the figures worked out above never mix with those
        // of the summary, and a summary with none of the keys leaves no key figures.
        table.metrics.clear();
        // The tiles follow this order, whatever the order in the reply. Other summary keys are not
        // shown, apart from the two margins used as subtitles.
        static const char* const keys[] = {"net_profit",     "total_sell",    "cogs",         "gross_profit",
                                           "total_purchase", "total_expense", "closing_stock"};
        for (const char* key : keys) {
            const QJsonValue given = summary.value(QLatin1String(key));
            const auto v = numeric(given);
            // A missing key and a plain word both pass without a tile; only a value written as a
            // number but unusable gets one that says so.
            if (!v) {
                // Given, but no figure money can be: its tile says it is missing.
                if (numberLike(given))
                    table.metrics.append(missingMetric(prettyLabel(QLatin1String(key)), {}, QLatin1String(key)));
                continue;
            }
            QString subtitle;
            if (QLatin1String(key) == QLatin1String("net_profit")) {
                if (const auto m = numeric(summary.value(QLatin1String("net_margin"))))
                    subtitle = L10n::t(QStringLiteral("rpt.m.netMargin")).arg(DisplayFormat::percentOneDecimal(*m));
            } else if (QLatin1String(key) == QLatin1String("gross_profit")) {
                if (const auto m = numeric(summary.value(QLatin1String("gross_margin"))))
                    subtitle = L10n::t(QStringLiteral("rpt.m.grossMargin")).arg(DisplayFormat::percentOneDecimal(*m));
            }
            table.metrics.append(metric(prettyLabel(QLatin1String(key)), *v, money(*v), subtitle, QLatin1String(key)));
        }
    }

    for (const QJsonObject& entry : JSONValue::toArray(reply.value(QLatin1String("sections")))) {
        const auto id = textOrNumber(entry.value(QLatin1String("id")));
        const auto title = textOrNumber(entry.value(QLatin1String("title")));
        // An entry lacking either id or title is dropped together with its rows.
        if (!id || !title)
            continue;
        ReportSection section{*id, *title, {}};
        for (const QJsonObject& row : JSONValue::toArray(entry.value(QLatin1String("rows")))) {
            const auto label = textOrNumber(row.value(QLatin1String("label")));
            const QJsonValue given = row.value(QLatin1String("value"));
            const auto value = numeric(given);
            // A labelled row has three outcomes: a readable value gives a money metric, an
            // unusable number a missing one, and a word or an absent value nothing. The next test
            // then skips the last two.
            if (label && !value && numberLike(given))
                section.metrics.append(missingMetric(*label));
            if (!label || !value)
                continue;
            section.metrics.append(metric(*label, *value, money(*value)));
        }
        table.sections.append(std::move(section));
    }

    for (const QJsonObject& entry : JSONValue::toArray(reply.value(QLatin1String("breakdowns")))) {
        const auto id = JSONValue::toString(entry.value(QLatin1String("id")));
        const auto title = JSONValue::toString(entry.value(QLatin1String("title")));
        if (!id || !title)
            continue;
        // Breakdown cells are kept as texts, with no numbers or kinds beside them. One heading
        // that is not text empties the whole heading list.
        ReportBreakdown breakdown{*id, *title, textList(entry.value(QLatin1String("columns"))).value_or(QStringList()),
                                  {}};
        // One row that is not an array leaves the breakdown with its title and columns but without
        // rows.
        if (const auto rows = listOfLists(entry.value(QLatin1String("rows")))) {
            for (const QJsonArray& row : *rows) {
                QStringList texts;
                for (const QJsonValue& cell : row)
                    texts.append(stringify(cell));
                breakdown.rows.append(std::move(texts));
            }
        }
        table.breakdowns.append(std::move(breakdown));
    }

    const QJsonValue comparison = reply.value(QLatin1String("comparison"));
    if (comparison.isObject()) {
        const QJsonObject sides = comparison.toObject();
        // A side that is missing or no object gives an empty map. purchaseSale is set as soon as
        // the comparison is an object, so its readers must expect sides without entries.
        const auto numbers = [&sides](const char* key) {
            QHash<QString, double> out;
            const QJsonValue side = sides.value(QLatin1String(key));
            if (!side.isObject())
                return out;
            const QJsonObject object = side.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // Only numbers and numeric texts; booleans are no amounts here.
                if (it.value().isDouble() || it.value().isString())
                    if (const auto x = numeric(it.value()))
                        out.insert(it.key(), *x);
            }
            return out;
        };
        table.purchaseSale = PurchaseSaleComparison{numbers("purchase"), numbers("sale"), numbers("overall")};
    }
    return table;
}

// Builds a fixed table of label, figure and detail, with one row and one metric per entry at the
// same index. No entry is skipped: one without a label takes the dash as its name.
ReportTable metricListTable(const QList<QJsonObject>& entries)
{
    ReportTable table;
    table.columns = {prettyLabel(QStringLiteral("concepto")), prettyLabel(QStringLiteral("valor")),
                     L10n::t(QStringLiteral("rpt.m.detail"))};
    table.kinds = {ReportCellKind::text, ReportCellKind::money, ReportCellKind::text};
    for (const QJsonObject& entry : entries) {
        const QString name = JSONValue::toString(entry.value(QLatin1String("label"))).value_or(kDash);
        const QString label = prettyLabel(name);
        const QJsonValue raw = entry.value(QLatin1String("value"));
        const std::optional<double> x = numeric(raw);
        // A count ("Facturas") is a number of things; a word where a figure
        // goes ("abc") is none.
        const ReportCellKind kind = rowNamesACount(name) ? ReportCellKind::integer : ReportCellKind::money;
        const QString display = formatKnown(raw, kind, x.value_or(kNaN));
        const QString subtitle = JSONValue::toString(entry.value(QLatin1String("subtitle"))).value_or(QString());
        // A value the server gave that is no figure counts as none in the
        // bars and sums (its tile shows "—"); one it left out, as nothing.
        const bool given = !raw.isUndefined() && !raw.isNull();
        // A value of 12.5 is stored as 12.5 and "abc" as NaN. A null or absent value is stored as
        // 0 here but as NaN in the table's values, and its display is the dash.
        table.metrics.append(metric(label, x ? *x : given ? kNaN : 0.0, display, subtitle, name));
        table.rows.append(QStringList{label, display, subtitle});
        // The label and the detail hold no number, but NaN fills their places so that positions
        // match those of the row.
        table.values.append(QList<double>{kNaN, x.value_or(kNaN), kNaN});
    }
    return table;
}

// Gives one row for each plain field of a record. It serves both the data object and a whole
// reply, hence the skipped envelope fields such as "success" and "message"; nested lists and
// records are left out as well.
ReportTable keyValueTable(const QJsonObject& record)
{
    static const QSet<QString> skip{"success", "ok",      "message", "msg",        "note",
                                    "columns", "rows",    "data",    "start_date", "end_date"};
    QStringList keys = record.keys();
    // Sorting by key and not by label keeps the row order the same in every language.
    std::sort(keys.begin(), keys.end()); // character-code order
    ReportTable table;
    for (const QString& key : keys) {
        const QJsonValue value = record.value(key);
        if (skip.contains(key) || value.isArray() || value.isObject())
            continue;
        const QString label = prettyLabel(key);
        const std::optional<double> x = numeric(value);
        // A count ("cash_count": 45) is a number of things, not money.
        const ReportCellKind kind = rowNamesACount(key) ? ReportCellKind::integer : kindForKey(key);
        // Settles how a readable number is shown: "cash_count" as a count, a stock key as a
        // quantity, and the rest as money, a key of no known kind included.
        const bool counted = kind == ReportCellKind::integer || kind == ReportCellKind::quantity;
        // A word where a figure goes reads as none, as in a column of figures.
        const QString shown = !x ? (kind == ReportCellKind::text ? withoutFigure(value) : formatKnown(value, kind, kNaN))
                              : counted ? formatKnown(value, kind, *x)
                                        : money(*x);
        table.rows.append(QStringList{label, shown});
        table.values.append(QList<double>{kNaN, x.value_or(kNaN)});
        // Only a readable or an unusable number makes a metric, so there may be fewer metrics than
        // rows and the two must not be matched by index.
        if (x)
            table.metrics.append(metric(label, *x, shown, {}, key));
        else if (numberLike(value))
            table.metrics.append(missingMetric(label, {}, key));
    }
    // Leaves before the headings are set, so hasData() is false when no field remained.
    if (table.rows.isEmpty())
        return ReportTable();
    table.columns = {prettyLabel(QStringLiteral("concepto")), prettyLabel(QStringLiteral("valor"))};
    table.kinds = {ReportCellKind::text, ReportCellKind::money};
    return table;
}

} // namespace

// Reads a whole text as one finite number or refuses it: "12.5" and "-3e2" pass, "12.5 " and "1,5"
// do not. The hexadecimal form strtod knows passes too, so "0x10" reads as 16.
std::optional<double> parseDouble(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.at(0);
    // strtod skips leading white space by itself. Without this test " 5" would pass, while "5 "
    // fails at the end check.
    if (first == u' ' || first == u'\t' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r')
        return std::nullopt;
    // Numbers are short ASCII texts: read them from the stack.
    char buffer[64];
    // One place is needed for the closing zero, so 63 characters are the most that fit.
    if (text.size() >= qsizetype(sizeof buffer))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A zero unit would end the C string early, and a wide one could be cut down to another
        // character in the cast: U+0131 has the low byte of the digit 1.
        if (unit == 0 || unit > 0x7f)
            return std::nullopt;
        buffer[i] = char(unit);
    }
    buffer[text.size()] = '\0';
    char* end = nullptr;
    const double value = strtod_l(buffer, &end, cLocale());
    // An end short of the closing zero means leftover characters: for "12abc" it stops after two.
    // The finite test refuses "nan", "inf" and an overflow such as "1e999".
    if (end != buffer + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

// Codes such as "00123" or "0998877" keep their digits: no figure.
bool isCode(const QString& text)
{
    // The length test keeps a lone "0" a number. "0.5" and "-01" are no codes either, as each has
    // a character that is not a digit.
    return text.size() >= 2 && text.at(0) == u'0'
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// Decides for all builders what counts as a figure. Null, an absent value, lists and records give
// none, and booleans count as 1 and 0. A text must pass the code test before it is parsed, so
// "0998877" is none although parseDouble would read it.
std::optional<double> numeric(const QJsonValue& value)
{
    // A figure beyond what money or a count can be (1e308, -1e20) is none:
    // shown "—", left out of sums, bars and charts.
    if (value.isDouble())
        return JSONValue::isAmount(value.toDouble()) ? std::optional<double>(value.toDouble()) : std::nullopt;
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (isCode(text))
        return std::nullopt;
    const std::optional<double> parsed = parseDouble(text);
    return parsed && JSONValue::isAmount(*parsed) ? parsed : std::nullopt;
}

// Asks whether a value is written as a number, not whether it is usable. Callers pair it with
// numeric: none there and true here tells "1e308" from a plain word.
bool numberLike(const QJsonValue& value)
{
    if (value.isDouble())
        return true;
    if (!value.isString())
        return false;
    const QString text = value.toString();
    // Texts that numeric refuses for their form, such as codes, count as no number here either.
    if (text.isEmpty() || isCode(text) || text.size() >= 64 || text.at(0).isSpace())
        return false;
    // What strtod reads whole, NaN and Infinity included.
    const QByteArray bytes = text.toLatin1();
    // toLatin1 replaces characters it cannot hold, so a text that comes back changed had some and
    // is no number.
    if (QString::fromLatin1(bytes) != text)
        return false;
    char* end = nullptr;
    strtod_l(bytes.constData(), &end, cLocale());
    // There is no finite test as in parseDouble: "1e999" is read to its end, overflows to infinity
    // and still counts.
    return end == bytes.constData() + bytes.size();
}

// The text of a value with no column kind applied. Null, an absent value and an empty string give
// the same dash, and booleans read 1 and 0 to match numeric.
QString stringify(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return kDash;
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double:
        return JSONValue::toString(value).value_or(kDash);
    case QJsonValue::String: {
        const QString text = value.toString();
        return text.isEmpty() ? kDash : text;
    }
    // A list or a record in a cell shows as its JSON, as much as a cell holds.
    case QJsonValue::Array:
        return TextLimit::cut(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object:
        return TextLimit::cut(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    }
    return kDash;
}

QString money(double amount)
{
    return DisplayFormat::money(amount);
}

QString plainNumber(double value)
{
    return DisplayFormat::quantity(value);
}

// Serves a caller with a single cell: it reads the number and leaves the rest to formatKnown. The
// builders already hold the number and call formatKnown directly, which spares a second parse.
QString formatCell(const QJsonValue& value, ReportCellKind kind)
{
    if (kind == ReportCellKind::text)
        return stringify(value);
    return formatKnown(value, kind, numeric(value).value_or(kNaN));
}

// Looks the key up among the translations and falls back to the key itself, one capital per word.
// Case and spaces are levelled for the lookup, so "Total Sell" and "total_sell" find the same
// entry; an unknown "cash_in_hand" becomes "Cash In Hand".
QString prettyLabel(const QString& key)
{
    QString normal = key.toLower();
    normal.replace(u' ', u'_');
    // A key the program knows reads in the chosen language.
    const QString known = QStringLiteral("rpt.k.") + normal;
    if (L10n::row(known))
        return L10n::t(known);
    QString spaced = key;
    spaced.replace(u'_', u' ');
    bool startOfWord = true;
    for (QChar& c : spaced) {
        if (c == u' ') {
            startOfWord = true;
            continue;
        }
        // The rest of a word is lowered as well, so an unknown "SHELF_CODE" reads "Shelf Code".
        c = startOfWord ? c.toUpper() : c.toLower();
        startOfWord = false;
    }
    return spaced;
}

// Judges by the name alone; text means that the name settles nothing, not that the column holds
// words. The order of the tests decides for names that fit several: "stock_price" is money
// although it contains "stock", and so is "total_count".
ReportCellKind kindForKey(const QString& key)
{
    const QString k = key.toLower();
    if (containsAny(k, {"price", "precio", "total", "amount", "monto", "balance", "saldo", "venta", "compra", "ingreso",
                        "gasto", "pendiente"})
        || k == QLatin1String("valor"))
        return ReportCellKind::money;
    if (containsAny(k, {"qty", "stock", "quantity", "cantidad", "alert"}))
        return ReportCellKind::quantity;
    // "id", "pagos" and "n" are compared whole: searched for as a part, "n" would make "name" a
    // count.
    if (k.endsWith(QLatin1String("_id")) || k == QLatin1String("id") || k.contains(QLatin1String("count"))
        || k == QLatin1String("pagos") || k == QLatin1String("n"))
        return ReportCellKind::integer;
    return ReportCellKind::text;
}

// Samples that are no figures still weigh in the total. With one number among four samples the
// column stays text, unless its heading names a kind, since two would be needed.
ReportCellKind kindForColumn(const QString& heading, const QList<QJsonValue>& samples)
{
    QList<double> numbers;
    for (const QJsonValue& sample : samples)
        if (const auto x = numeric(sample))
            numbers.append(*x);
    return kindFromNumbers(heading, samples.size(), numbers);
}

// Builds a table from records that need not share their keys: the columns are the plain keys found
// in at least one record, less the noise. Rows keep record order and show a dash where a record
// lacks the key. The metrics are the labelled records with the largest values.
ReportTable tableFromDictionaries(const QList<QJsonObject>& records)
{
    QStringList keys;
    QSet<QString> seen;
    for (const QJsonObject& record : records) {
        for (auto it = record.begin(); it != record.end(); ++it) {
            // The value is judged per record, so a key holding a list in one record and a number
            // in the next still becomes a column.
            if (seen.contains(it.key()) || it.value().isArray() || it.value().isObject())
                continue;
            seen.insert(it.key());
            keys.append(it.key());
        }
    }
    // Keys are tested in lower case but kept as given, because record.value() needs the exact
    // spelling.
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const QString& key) {
                                  const QString k = key.toLower();
                                  return noiseKeys().contains(k) || k.startsWith(QLatin1String("product_custom_field"))
                                         || k.endsWith(QLatin1String("_id"));
                              }),
               keys.end());
    // Listed keys go first and the rest follow by character code: "zone", "qty" and "name", ranked
    // 1000, 14 and 1, come out as name, qty, zone.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int ra = priorityOf(a.toLower());
        const int rb = priorityOf(b.toLower());
        if (ra != rb)
            return ra < rb;
        return a < b;
    });

    ReportTable table;
    // A column its name does not place ("value") is placed by what its
    // cells hold, as in a table of columns: a word among figures is none.
    for (const QString& key : keys) {
        table.columns.append(prettyLabel(key));
        QList<QJsonValue> samples;
        samples.reserve(records.size());
        // A record without the key adds an undefined sample, so a column filled in one record of
        // ten does not become numeric by its values alone.
        for (const QJsonObject& record : records)
            samples.append(record.value(key));
        table.kinds.append(kindForColumn(key, samples));
    }
    table.rows.reserve(records.size());
    table.values.reserve(records.size());
    for (const QJsonObject& record : records) {
        QStringList texts;
        QList<double> numbers;
        texts.reserve(keys.size());
        numbers.reserve(keys.size());
        for (int c = 0; c < keys.size(); ++c) {
            const QJsonValue value = record.value(keys.at(c));
            const double x = numeric(value).value_or(kNaN);
            texts.append(formatKnown(value, table.kinds.at(c), x));
            numbers.append(x);
        }
        table.rows.append(std::move(texts));
        table.values.append(std::move(numbers));
    }

    const auto firstOf = [&table](ReportCellKind kind) { return int(table.kinds.indexOf(kind)); };
    // The label is the first text column, or simply the first column when none is text. The value
    // prefers money, then quantity, then integer; with none of these the table gets no metrics.
    int labelColumn = firstOf(ReportCellKind::text);
    if (labelColumn < 0)
        labelColumn = 0;
    int valueColumn = firstOf(ReportCellKind::money);
    if (valueColumn < 0)
        valueColumn = firstOf(ReportCellKind::quantity);
    if (valueColumn < 0)
        valueColumn = firstOf(ReportCellKind::integer);
    if (valueColumn >= 0 && !keys.isEmpty()) {
        // The 12 largest magnitudes, kept in one pass; equal magnitudes keep
        // record order. Only those 12 become metrics.
        const auto labelOf = [&](int r) {
            // A label column that is not text may show a formatted figure, so its label is taken
            // from the raw value instead.
            return table.kinds.at(labelColumn) == ReportCellKind::text
                       ? table.rows.at(r).at(labelColumn)
                       : stringify(records.at(r).value(keys.at(labelColumn)));
        };
        QList<int> best;
        // Room for thirteen, because a new row goes in before the surplus one is taken out.
        best.reserve(13);
        for (int r = 0; r < records.size(); ++r) {
            const double magnitude = std::fabs(table.values.at(r).at(valueColumn));
            if (std::isnan(magnitude))
                continue;
            // Rows are held by falling magnitude, so the last is the one to beat: if it has 80,
            // another 80 stays out and -81 gets in.
            if (best.size() == 12 && magnitude <= std::fabs(table.values.at(best.last()).at(valueColumn)))
                continue;
            // Tested before the insertion, so a row without a label does not use up one of the
            // twelve places.
            if (labelOf(r) == kDash)
                continue;
            qsizetype at = best.size();
            // The strict comparison stops behind equal magnitudes: with 90, 80, 80 held, a new 80
            // goes in at position 3 and an 85 at position 1.
            while (at > 0 && std::fabs(table.values.at(best.at(at - 1)).at(valueColumn)) < magnitude)
                --at;
            best.insert(at, r);
            if (best.size() > 12)
                best.removeLast();
        }
        // A row whose label counts things shows a count, in its cell too.
        for (int r = 0; r < records.size(); ++r) {
            const double x = table.values.at(r).at(valueColumn);
            if (!std::isnan(x) && rowNamesACount(labelOf(r)))
                table.rows[r][valueColumn] = DisplayFormat::quantity(std::round(x));
        }
        // Runs after the count cells were rewritten, because each metric copies its shown text
        // from the cell.
        for (int r : best)
            table.metrics.append(metric(labelOf(r), table.values.at(r).at(valueColumn), table.rows.at(r).at(valueColumn),
                                        table.columns.at(valueColumn)));
    }
    return table;
}

// Tries the shapes in a fixed order and the first that fits wins: lists of columns and rows, a
// metrics list, records under data or rows, a single data record, and last the reply itself if it
// carries "success". The order matters, since a reply with columns, rows and metrics fits two of
// them. When nothing fits, the result is an empty table whose hasData() is false.
ReportTable parseTable(const QJsonObject& reply)
{
    const auto columns = textList(reply.value(QLatin1String("columns")));
    const auto rows = listOfLists(reply.value(QLatin1String("rows")));
    if (columns && rows)
        return columnarTable(reply, *columns, *rows);

    const QList<QJsonObject> metrics = JSONValue::toArray(reply.value(QLatin1String("metrics")));
    if (!metrics.isEmpty())
        return metricListTable(metrics);

    QList<QJsonObject> records = JSONValue::toArray(reply.value(QLatin1String("data")));
    if (records.isEmpty())
        records = JSONValue::toArray(reply.value(QLatin1String("rows")));
    // One record with a field is enough. If all are empty there would be no columns, so the later
    // shapes get their turn.
    if (std::any_of(records.cbegin(), records.cend(), [](const QJsonObject& r) { return !r.isEmpty(); }))
        return tableFromDictionaries(records);

    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isObject())
        return keyValueTable(data.toObject());
    if (reply.contains(QLatin1String("success")))
        return keyValueTable(reply);
    return ReportTable();
}

// ---- catalogue -------------------------------------------------------------

QString localizedReportTitle(const QString& id, const QString& fallback)
{
    // Several server names stand for one report.
    static const QHash<QString, QString> same{
        {QStringLiteral("purchase-pay"), QStringLiteral("purchase-payment")},
        {QStringLiteral("sell-pay"), QStringLiteral("sell-payment")},
        {QStringLiteral("aging"), QStringLiteral("payment-age")},
        {QStringLiteral("activity"), QStringLiteral("activity-log")},
    };
    // An id without a twin stands for itself: "aging" looks up "rpt.t.payment-age", while "stock"
    // looks up "rpt.t.stock".
    const QString key = QStringLiteral("rpt.t.") + same.value(id, id);
    return L10n::row(key) ? L10n::t(key) : fallback;
}

// Looks for the entries under "data", then "reports", then inside each of the "groups", and stops
// at the first place that has some.
QList<APIReport> parseCatalog(const QJsonObject& reply)
{
    QList<QJsonObject> entries = JSONValue::toArray(reply.value(QLatin1String("data")));
    if (entries.isEmpty())
        entries = JSONValue::toArray(reply.value(QLatin1String("reports")));
    if (entries.isEmpty())
        for (const QJsonObject& group : JSONValue::toArray(reply.value(QLatin1String("groups"))))
            entries += JSONValue::toArray(group.value(QLatin1String("reports")));

    QList<APIReport> out;
    for (const QJsonObject& entry : entries) {
        const QString idText = JSONValue::firstText(entry, {"id"}).value_or(
            JSONValue::textAt(entry, "key").value_or(QString()));
        const QString title =
            JSONValue::textAt(entry, "title").value_or(JSONValue::textAt(entry, "name").value_or(QString()));
        // A given endpoint wins. Otherwise the id makes one, so "sales-rep" gives
        // "reports/sales-rep"; with neither, the entry is dropped below.
        QString endpoint;
        if (const auto given = JSONValue::textAt(entry, "endpoint"))
            endpoint = *given;
        else if (!idText.isEmpty())
            endpoint = QStringLiteral("reports/") + idText;
        if (title.isEmpty() || endpoint.isEmpty())
            continue;
        APIReport report;
        // An entry known only by its endpoint uses that as its id, taken before the slashes are
        // trimmed.
        report.id = idText.isEmpty() ? endpoint : idText;
        report.title = localizedReportTitle(idText, title);
        report.icon = JSONValue::textAt(entry, "icon").value_or(QStringLiteral("chart.bar"));
        qsizetype start = 0;
        // Slashes go at both ends and stay inside: "/reports/stock/" becomes "reports/stock".
        // Comparing start with end keeps a text of nothing but slashes within bounds.
        qsizetype end = endpoint.size();
        while (start < end && endpoint.at(start) == u'/')
            ++start;
        while (end > start && endpoint.at(end - 1) == u'/')
            --end;
        report.endpoint = endpoint.mid(start, end - start);
        out.append(report);
    }
    return out;
}

// None means that the report has no right of its own, not that it is open to everyone:
// allowedReports then asks for the general right.
std::optional<QString> permissionFor(const QString& reportId)
{
    if (const auto own = POSAccess::reportPermission(reportId))
        return own;
    // Other names of guarded reports: the same data needs the same right.
    static const QHash<QString, QString> twins{
        {"purchase-payment", "purchase_payment_report.view"},
        {"sell-payment", "sell_payment_report.view"},
        {"payment-age", "contacts_report.view"},
        {"activity-log", "sell.view"},
    };
    const auto it = twins.constFind(reportId);
    if (it == twins.constEnd())
        return std::nullopt;
    return *it;
}

QList<APIReport> allowedReports(const QList<APIReport>& reports,
                                const std::function<bool(const QStringList&)>& canAny)
{
    QList<APIReport> out;
    for (const APIReport& report : reports) {
        const auto own = permissionFor(report.id);
        // A report with its own right is judged by that one alone; holding the general right does
        // not help.
        if (own ? canAny(QStringList{*own}) : canAny(POSAccess::reportView))
            out.append(report);
    }
    return out;
}

// ---- local fallback ----------------------------------------------------------

std::optional<QDateTime> saleMoment(const QString& createdAt)
{
    // Accepts an ISO text with T and a zone, or the form yyyy-MM-dd HH:mm:ss, which is taken as
    // local time. Other forms give none.
    const QString text = createdAt.trimmed();
    if (text.size() >= 20 && text.at(10) == u'T') {
        const QChar last = text.back();
        // A zone is Z, or an offset whose sign stands six or five places from the end (+hh:mm,
        // +hhmm). The lengths are the 19 characters of date and time plus 1, 6 or 5.
        const bool zoned = last == u'Z' || last == u'z'
                           || (text.size() >= 25 && (text.at(text.size() - 6) == u'+' || text.at(text.size() - 6) == u'-'))
                           || (text.size() >= 24 && (text.at(text.size() - 5) == u'+' || text.at(text.size() - 5) == u'-'));
        // Qt would read a text without a zone as local time, so it is refused instead of shifted
        // unnoticed.
        if (!zoned)
            return std::nullopt;
        const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (moment.isValid())
            return moment;
        return std::nullopt;
    }
    // The form the till stores, read by hand: the format parser costs some
    // microseconds a text, and the offline report reads thousands.
    if (text.size() == 19 && text.at(10) == u' ') {
        // Gives -1 at the first character that is no digit. Digits alone never make a negative
        // value, so one test below covers all six fields.
        const auto number = [&text](int from, int digits) {
            int value = 0;
            for (int i = from; i < from + digits; ++i) {
                const char16_t c = text.at(i).unicode();
                if (c < u'0' || c > u'9')
                    return -1;
                value = value * 10 + (c - u'0');
            }
            return value;
        };
        const bool separators = text.at(4) == u'-' && text.at(7) == u'-' && text.at(13) == u':' && text.at(16) == u':';
        const int year = number(0, 4);
        const int month = number(5, 2);
        const int day = number(8, 2);
        const int hour = number(11, 2);
        const int minute = number(14, 2);
        const int second = number(17, 2);
        if (!separators || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
            return std::nullopt;
        const QDate date(year, month, day);
        const QTime time(hour, minute, second);
        // Digits in the right places can still name no real day or time, such as month 13 or hour
        // 24.
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        const QDateTime moment(date, time);
        if (moment.isValid())
            return moment;
    }
    return std::nullopt;
}

bool hasLocalFallback(const QString& reportId)
{
    // The underscore and the hyphen spelling are the only two accepted, and case matters.
    return reportId == QLatin1String("sales_rep") || reportId == QLatin1String("sales-rep");
}

// Groups local sales by agent name over whole days: a range from 10:00 on one day to 09:00 on the
// next covers both days in full. Rejected rows, rows that are no sale and rows whose time cannot
// be read are left out.
ReportTable salesRepTable(const QList<LocalSaleRow>& sales, const QDateTime& from, const QDateTime& to)
{
    const QDateTime start = from.date().startOfDay();
    // The end is exclusive, so a sale in the last second of the final day still counts. If the
    // start of the next day cannot be formed, the given end bounds the range.
    QDateTime end = to.date().addDays(1).startOfDay();
    if (!end.isValid())
        end = to;

    struct Group
    {
        QString name;
        double total = 0;
        int count = 0;
    };
    QList<Group> groups;
    // Maps a name to its position in groups and not to a pointer, since the list may move its
    // elements as it grows.
    QHash<QString, int> index;
    const auto nameOf = [](const QJsonValue& value) -> std::optional<QString> {
        if (value.isString())
            return value.toString();
        if (value.isDouble())
            return JSONValue::toString(value);
        return std::nullopt;
    };
    for (const LocalSaleRow& sale : sales) {
        if (sale.status == QLatin1String("rejected") || !sale.isSale)
            continue;
        const auto moment = saleMoment(sale.createdAt);
        if (!moment || *moment < start || *moment >= end)
            continue;
        // The agent's name comes first, then the agent value, then the translated label for none,
        // so sales with neither share one group.
        const QString name =
            nameOf(sale.agentName).value_or(nameOf(sale.agent).value_or(L10n::t(QStringLiteral("rpt.m.noRep"))));
        auto it = index.constFind(name);
        if (it == index.constEnd()) {
            it = index.insert(name, int(groups.size()));
            groups.append(Group{name, 0, 0});
        }
        // Taken after the append, which may move the groups and would leave an earlier reference
        // dangling.
        Group& group = groups[*it];
        group.total += sale.total;
        group.count += 1;
    }
    // Largest total first, with equal totals in order of first appearance. Sorting makes the
    // positions in index stale, so it must not be used after this.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.total > b.total; });

    ReportTable table;
    table.columns = {L10n::t(QStringLiteral("rpt.m.rep")), prettyLabel(QStringLiteral("total_sell")),
                     prettyLabel(QStringLiteral("documentos"))};
    // The third column holds a count put into words, so it is text and its place in the values is
    // NaN.
    table.kinds = {ReportCellKind::text, ReportCellKind::money, ReportCellKind::text};
    for (const Group& group : groups) {
        const QString display = DisplayFormat::money(group.total);
        const QString subtitle = L10n::count(QStringLiteral("rpt.salesCount"), group.count);
        table.metrics.append(metric(group.name, group.total, display, subtitle));
        table.rows.append(QStringList{group.name, display, subtitle});
        table.values.append(QList<double>{kNaN, group.total, kNaN});
    }
    return table;
}

} // namespace ReportParsing
