/*
 * Pins how replies of many JSON shapes become one report table with columns, kinds, text rows, raw
 * values and metric tiles. The tests go from the single value and its kind up to whole columnar,
 * keyed and record replies, then to the catalogue, the permission filter and the sales table built
 * from stored sales. Each feeds literal JSON or rows to the free functions of ReportParsing and
 * compares the exact texts, so a change of label, locale or rounding shows up here.
 */
#include "reports/ReportParsing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMap>

#include <gtest/gtest.h>

#include <cmath>

using namespace ReportParsing;

namespace {

// Text that does not parse, or whose root is no object, gives an empty object, so a typo in a
// literal reads like an empty reply.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The brackets make a bare value such as 12.5 or null into a document, which QJsonDocument would
// not take at the top level in each Qt version.
QJsonValue jv(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

class ReportParsingTest : public ::testing::Test
{
protected:
    // The expected texts have a dollar sign and comma groups, as in $1,234.50, so they depend on
    // this default locale. It is process-wide, hence the reset after each test.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

QStringList labels(const QList<ReportMetric>& metrics)
{
    QStringList out;
    for (const ReportMetric& m : metrics)
        out << m.label;
    return out;
}

TEST_F(ReportParsingTest, NumericReadsWholeCLocaleNumbersAndKeepsCodes)
{
    // The values are JSON source: 12.5 is a number and "12.5" in inner quotes is a string. A
    // string counts only when the whole of it is a plain number, so spaces, commas and a currency
    // sign rule it out. Leading zeros mark a code, as in 00123, but 0 and 0.5 stay numbers, and
    // 1e400 is beyond a double.
    struct Case { const char* value; std::optional<double> expected; };
    const Case cases[] = {
        {"12.5", 12.5}, {"\"12.5\"", 12.5}, {"\"-3\"", -3}, {"\"1e3\"", 1000}, {"true", 1}, {"\"0\"", 0},
        {"\"0.5\"", 0.5}, {"\" 12\"", std::nullopt}, {"\"12 \"", std::nullopt}, {"\"1,234.50\"", std::nullopt},
        {"\"$12\"", std::nullopt}, {"\"\"", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt},
        {"\"00123\"", std::nullopt}, {"\"0998877\"", std::nullopt}, {"\"nan\"", std::nullopt},
        {"\"1e400\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The optionals are compared whole, so a result of 0 does not pass for no value.
        EXPECT_EQ(numeric(jv(c.value)), c.expected);
    }
}

TEST_F(ReportParsingTest, LabelsKindsAndCells)
{
    EXPECT_EQ(prettyLabel("Unit Price"), QStringLiteral("Precio"));
    EXPECT_EQ(prettyLabel("customer_name"), QStringLiteral("Customer Name"));
    EXPECT_EQ(prettyLabel("SKU code"), QStringLiteral("Sku Code"));
    struct KindCase { const char* key; ReportCellKind kind; };
    // The pairs that look alike matter here: "Costo de ventas" is money while "Costo" alone is
    // text, total_qty is money in spite of its qty, and account_id is an integer while ref_no is
    // text.
    const KindCase kinds[] = {
        {"Ventas", ReportCellKind::money}, {"Costo de ventas", ReportCellKind::money},
        {"Inventario final", ReportCellKind::money}, {"Control stock", ReportCellKind::quantity},
        {"Alerta", ReportCellKind::quantity}, {"account_id", ReportCellKind::integer},
        {"Producto", ReportCellKind::text}, {"Costo", ReportCellKind::text}, {"valor", ReportCellKind::money},
        {"total_qty", ReportCellKind::money}, {"n", ReportCellKind::integer}, {"ref_no", ReportCellKind::text},
    };
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(kindForKey(c.key), c.kind);
    }
    EXPECT_EQ(stringify(jv("null")), QStringLiteral("\u2014"));
    EXPECT_EQ(stringify(jv("\"\"")), QStringLiteral("\u2014"));
    EXPECT_EQ(stringify(jv("3")), QStringLiteral("3"));
    EXPECT_EQ(stringify(jv("12.5")), QStringLiteral("12.5"));
    // The string with a comma is not numeric, so it is shown as it came, without a dollar sign;
    // the number 1234.5 gets sign, grouping and two decimals.
    EXPECT_EQ(formatCell(jv("\"1,234.50\""), ReportCellKind::money), QStringLiteral("1,234.50"));
    EXPECT_EQ(formatCell(jv("1234.5"), ReportCellKind::money), QStringLiteral("$1,234.50"));
    // A quantity has decimals only when it has a fraction: 0.5 gives 0.50 and 3 gives 3.
    EXPECT_EQ(formatCell(jv("0.5"), ReportCellKind::quantity), QStringLiteral("0.50"));
    EXPECT_EQ(formatCell(jv("3"), ReportCellKind::quantity), QStringLiteral("3"));
    EXPECT_EQ(formatCell(jv("\"00123\""), ReportCellKind::integer), QStringLiteral("00123"));
}

TEST_F(ReportParsingTest, ColumnKindsFromSamples)
{
    const auto samples = [](const char* list) {
        QList<QJsonValue> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(list).array())
            out << v;
        return out;
    };
    // The name "Vendidos" leaves the kind to the samples. Whole numbers make a quantity and the
    // 2.5 turns the column to money, yet 0.5 beside 3 stays a quantity.
    EXPECT_EQ(kindForColumn("Vendidos", samples("[3,5,8]")), ReportCellKind::quantity);
    EXPECT_EQ(kindForColumn("Vendidos", samples("[3,5,2.5]")), ReportCellKind::money);
    EXPECT_EQ(kindForColumn("Vendidos", samples("[0.5,3]")), ReportCellKind::quantity);
    // Words among the numbers are tolerated up to a point: two numbers in five samples still make
    // a quantity, one in five makes text.
    EXPECT_EQ(kindForColumn("X", samples("[1,2,\"a\",\"b\",\"c\"]")), ReportCellKind::quantity);
    EXPECT_EQ(kindForColumn("X", samples("[1,\"a\",\"b\",\"c\",\"d\"]")), ReportCellKind::text);
    // Codes with leading zeros are not numeric, so this column has no number at all and stays
    // text.
    EXPECT_EQ(kindForColumn("Codigo", samples("[\"00123\",\"0998877\",\"00042\"]")), ReportCellKind::text);
    EXPECT_EQ(kindForColumn("X", samples("[]")), ReportCellKind::text);
}

TEST_F(ReportParsingTest, ColumnarPairMetricsAndPeriodTotals)
{
    // Builds a two-column reply where row i is labelled "fila i" and holds i + 1, so the first row
    // is worth 1 and the last one equals the row count.
    const auto reply = [](int rows, const char* second) {
        QJsonArray list;
        for (int i = 0; i < rows; ++i)
            list.append(QJsonArray{QStringLiteral("fila %1").arg(i), i + 1});
        return QJsonObject{{"columns", QJsonArray{"concepto", second}}, {"rows", list}};
    };
    // Sixteen rows is the most that still gives a tile for each row; one more and the table
    // collapses to a single total.
    const ReportTable sixteen = parseTable(reply(16, "total_sell"));
    ASSERT_EQ(sixteen.metrics.size(), 16);
    EXPECT_EQ(sixteen.metrics.first().label, QStringLiteral("Fila 0"));
    EXPECT_EQ(sixteen.metrics.first().displayValue, QStringLiteral("$1.00"));

    const ReportTable seventeen = parseTable(reply(17, "total_sell"));
    ASSERT_EQ(seventeen.metrics.size(), 1);
    EXPECT_EQ(seventeen.metrics.first().label, QStringLiteral("Ventas"));
    EXPECT_EQ(seventeen.metrics.first().subtitle, QStringLiteral("Total del período"));
    // The sum of 1 to 17 is 153, so the total covers all the rows and not just the first sixteen.
    EXPECT_DOUBLE_EQ(seventeen.metrics.first().value, 17 * 18 / 2.0);

    // The second row is longer than the column list; its third cell becomes the tile's subtitle.
    const ReportTable plain = parseTable(json(R"({"columns":["a","qty"],"rows":[["x",12],["y",12.5,"nota"]]})"));
    ASSERT_EQ(plain.metrics.size(), 2);
    EXPECT_EQ(plain.metrics.at(0).displayValue, QStringLiteral("12"));
    EXPECT_EQ(plain.metrics.at(1).displayValue, QStringLiteral("12.50"));
    EXPECT_EQ(plain.metrics.at(1).subtitle, QStringLiteral("nota"));
}

TEST_F(ReportParsingTest, ColumnarRowsKeepRawNumbersBesideTexts)
{
    // The second row's amount is a string with a comma and the third row has only a date, so the
    // table holds a number, a text and a gap in the same column.
    const ReportTable t = parseTable(json(
        R"({"columns":["fecha","total_sell","qty","codigo"],
            "rows":[["2025-01-01",1234.5,3,"00123"],["2025-01-02","1,000.00",2,"0998877"],["2025-01-03"]]})"));
    EXPECT_EQ(t.columns, (QStringList{"Fecha", "Ventas", "Cantidad", "Codigo"}));
    EXPECT_EQ(t.kinds.at(3), ReportCellKind::text);
    EXPECT_EQ(t.rows.at(0), (QStringList{"2025-01-01", "$1,234.50", "3", "00123"}));
    EXPECT_EQ(t.rows.at(1).at(1), QStringLiteral("1,000.00"));
    // A short row is not padded, so code that reads rows by column has to allow for missing cells.
    EXPECT_EQ(t.rows.at(2).size(), 1);
    EXPECT_DOUBLE_EQ(t.valueAt(0, 1), 1234.5);
    // The text is still shown in the row, but its raw value is NaN. The same goes for a code and
    // for a cell that is not there, so sums and sorting can tell them from zero.
    EXPECT_TRUE(std::isnan(t.valueAt(1, 1)));
    EXPECT_TRUE(std::isnan(t.valueAt(0, 3)));
    EXPECT_TRUE(std::isnan(t.valueAt(2, 1)));
    ASSERT_EQ(t.metrics.size(), 1);
    // Only 1234.5 counts towards the total; the text "1,000.00" adds nothing.
    EXPECT_DOUBLE_EQ(t.metrics.first().value, 1234.5);
}

TEST_F(ReportParsingTest, SummarySectionsBreakdownsAndComparison)
{
    const ReportTable t = parseTable(json(R"({
        "columns":["concepto","total"],"rows":[["a",1]],
        "summary":{"net_profit":500,"net_margin":12.34,"total_sell":"900","gross_profit":"x","cogs":null,"gross_margin":12},
        "sections":[{"id":3,"title":"Ingresos","rows":[{"label":"Ventas","value":"10.5"},{"label":"x"},{"value":2}]},
                    {"id":"sin-titulo"},{"id":"costs","title":"Costos","rows":[{"label":"a"}]}],
        "breakdowns":[{"id":"products","title":"Productos","columns":["a","b"],"rows":[[null,"",4]]},{"title":"x"}],
        "comparison":{"purchase":{"due":"12.5","bad":"abc","flag":true}}})"));
    // With a summary the tiles come from it and not from the row ["a",1]. The string "900" reads
    // as a number, while the word in gross_profit and the null in cogs give no tile, and
    // gross_margin makes none by itself.
    EXPECT_EQ(labels(t.metrics), (QStringList{"Ganancia neta", "Ventas"}));
    // A margin is the subtitle of its profit, rounded to one decimal: 12.34 gives 12.3%.
    EXPECT_EQ(t.metrics.at(0).subtitle, QStringLiteral("Margen neto 12.3%"));
    EXPECT_EQ(t.metrics.at(1).subtitle, QString());
    // A whole margin keeps its one decimal.
    const ReportTable whole = parseTable(json(R"({"columns":["concepto","total"],"rows":[["a",1]],
        "summary":{"net_profit":500,"net_margin":12}})"));
    ASSERT_FALSE(whole.metrics.isEmpty());
    EXPECT_EQ(whole.metrics.at(0).subtitle, QStringLiteral("Margen neto 12.0%"));
    // The section without a title is dropped, but "Costos" is kept even though it ends up with no
    // metrics.
    ASSERT_EQ(t.sections.size(), 2);
    EXPECT_EQ(t.sections.at(0).id, QStringLiteral("3"));
    // A section row needs both a label and a value: the one with only "x" and the one with only 2
    // are left out.
    ASSERT_EQ(t.sections.at(0).metrics.size(), 1);
    EXPECT_EQ(t.sections.at(0).metrics.at(0).displayValue, QStringLiteral("$10.50"));
    EXPECT_TRUE(t.sections.at(1).metrics.isEmpty());
    ASSERT_EQ(t.breakdowns.size(), 1);
    // Null and empty text both show a dash, and the third cell stays although only two columns are
    // named.
    EXPECT_EQ(t.breakdowns.at(0).rows.at(0), (QStringList{"\u2014", "\u2014", "4"}));
    ASSERT_TRUE(t.purchaseSale);
    // Figures sent as strings are read as numbers and a word is left out of the map. The sides the
    // reply lacks, sale and overall, are empty maps.
    EXPECT_EQ(t.purchaseSale->purchase.value("due"), 12.5);
    EXPECT_FALSE(t.purchaseSale->purchase.contains("bad"));
    EXPECT_TRUE(t.purchaseSale->sale.isEmpty());
    EXPECT_TRUE(t.purchaseSale->overall.isEmpty());

    // A summary without a known figure still keeps the rows from making tiles.
    const ReportTable noted = parseTable(json(R"({"columns":["a","total"],"rows":[["x",1]],"summary":{"note":"n"}})"));
    EXPECT_TRUE(noted.metrics.isEmpty());
}

TEST_F(ReportParsingTest, OtherShapes)
{
    EXPECT_FALSE(parseTable(QJsonObject()).hasData());
    EXPECT_FALSE(parseTable(json(R"({"message":"hola"})")).hasData());
    EXPECT_FALSE(parseTable(json(R"({"data":[{},{}]})")).hasData());

    const ReportTable list = parseTable(json(R"({"metrics":[{"label":"total_sell","value":"150","subtitle":"s"},{"label":"x"}]})"));
    EXPECT_EQ(list.columns, (QStringList{"Concepto", "Valor", "Detalle"}));
    EXPECT_EQ(list.rows.at(0), (QStringList{"Ventas", "$150.00", "s"}));
    // A metric without a value holds 0 but shows a dash, so the number alone does not tell it from
    // a real zero.
    EXPECT_EQ(list.metrics.at(1).value, 0);
    EXPECT_EQ(list.metrics.at(1).displayValue, QStringLiteral("\u2014"));

    const ReportTable kv = parseTable(json(R"({"data":{"total_sell":1500,"success":true,"rows":[1],"Zeta":"a"}})"));
    EXPECT_EQ(kv.columns, (QStringList{"Concepto", "Valor"}));
    // QJsonObject sorts its keys with capitals first, so Zeta comes before total_sell whatever the
    // order in the text. The success flag and the nested array make no row.
    EXPECT_EQ(kv.rows, (QList<QStringList>{{"Zeta", "a"}, {"Ventas", "$1,500.00"}}));
    ASSERT_EQ(kv.metrics.size(), 1);
    // Row 1 is the sales row after that sorting; the only tile is also this one, as Zeta holds a
    // word.
    EXPECT_DOUBLE_EQ(kv.valueAt(1, 1), 1500);

    // Without a data object the reply's own keys are the rows, again without the success flag.
    const ReportTable own = parseTable(json(R"({"success":true,"total_expense":"20"})"));
    EXPECT_EQ(own.rows, (QList<QStringList>{{"Gastos", "$20.00"}}));

    // A count beside the money is a number of things.
    const ReportTable register_ = parseTable(json(R"({"data":{"cash_count":45,"total_cash":"20"}})"));
    ASSERT_EQ(register_.rows.size(), 2);
    EXPECT_EQ(register_.rows.at(0).at(1), QStringLiteral("45"));
    EXPECT_EQ(register_.rows.at(1).at(1), QStringLiteral("$20.00"));
}

// A day's close in each shape a server lists it: the invoice count shows as
// a count, never money, and a word where a figure goes shows "—" and counts
// in nothing.
TEST_F(ReportParsingTest, ACloseReportShowsOnlyFiguresTheServerGave)
{
    // The same three figures as a metrics list, as records and as columns with rows; the expected
    // texts below are one set for all of them.
    const char* replies[] = {
        R"({"metrics":[{"label":"Ventas","value":120.5},{"label":"Facturas","value":3},{"label":"Efectivo","value":"abc"}]})",
        R"({"data":[{"concepto":"Ventas","value":120.5},{"concepto":"Facturas","value":3},{"concepto":"Efectivo","value":"abc"}]})",
        R"({"columns":["concepto","valor"],"rows":[["Ventas",120.5],["Facturas",3],["Efectivo","abc"]]})",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        const ReportTable t = parseTable(json(reply));
        ASSERT_EQ(t.rows.size(), 3);
        QStringList shown;
        for (const QStringList& row : t.rows)
            shown << row.value(1);
        EXPECT_EQ(shown, (QStringList{"$120.50", "3", "\u2014"}));
        QStringList tiles;
        for (const ReportMetric& m : t.metrics) {
            tiles << m.displayValue;
            // The check is conditional since a shape may make no tile for the word; if there is
            // one, its value has to be NaN, not 0.
            if (m.label == QStringLiteral("Efectivo")) {
                EXPECT_TRUE(std::isnan(m.value));
            }
        }
        EXPECT_TRUE(tiles.contains(QStringLiteral("3"))) << tiles.join(" | ").toStdString();
        EXPECT_FALSE(tiles.contains(QStringLiteral("$3.00")));
        EXPECT_FALSE(tiles.contains(QStringLiteral("abc")));
    }
}

TEST_F(ReportParsingTest, ADailyCloseOfKeysShowsWordsForFiguresAsNone)
{
    const ReportTable t = parseTable(json(R"({"success":true,"data":{"total_cash":"abc","total_card":"12abc",
        "total_sales":"1,234.50","invoice_count":3,"total_transfer":"$ 20","cashier":"Ana"}})"));
    // Rows are found by their shown label, so the order of the keys does not matter.
    QMap<QString, QString> shown;
    for (const QStringList& row : t.rows)
        shown.insert(row.value(0), row.value(1));
    EXPECT_EQ(shown.value(prettyLabel("total_cash")), QStringLiteral("\u2014"));
    EXPECT_EQ(shown.value(prettyLabel("total_card")), QStringLiteral("\u2014"));
    // A figure written with a comma or a currency sign is kept as sent, while 12abc above shows a
    // dash. The cashier's name stays because its key does not stand for a figure.
    EXPECT_EQ(shown.value(prettyLabel("total_sales")), QStringLiteral("1,234.50"));
    EXPECT_EQ(shown.value(prettyLabel("total_transfer")), QStringLiteral("$ 20"));
    EXPECT_EQ(shown.value(prettyLabel("invoice_count")), QStringLiteral("3"));
    EXPECT_EQ(shown.value(prettyLabel("cashier")), QStringLiteral("Ana"));
    for (const ReportMetric& m : t.metrics)
        EXPECT_FALSE(m.displayValue.contains(QStringLiteral("abc"))) << m.label.toStdString();
}

TEST_F(ReportParsingTest, RecordTables)
{
    const ReportTable t = parseTable(json(R"({"data":[
        {"product":"A","qty":2,"unit_price":3.5,"location_id":1,"created_at":"x","Product_Custom_Field3":"c"},
        {"product":"B","qty":1,"unit_price":10,"image_url":"x"}]})"));
    // The location id, the creation time, the custom field and the image address are left out of
    // the columns, whichever record they come from.
    EXPECT_EQ(t.columns, (QStringList{"Producto", "Cantidad", "Precio"}));
    EXPECT_EQ(t.kinds, (QList<ReportCellKind>{ReportCellKind::text, ReportCellKind::quantity, ReportCellKind::money}));
    // Tiles are ranked by price, not by record order: 10 for B comes before 3.5 for A, and the
    // subtitle names the ranked column.
    EXPECT_EQ(labels(t.metrics), (QStringList{"B", "A"}));
    EXPECT_EQ(t.metrics.at(0).subtitle, QStringLiteral("Precio"));

    const ReportTable order = tableFromDictionaries({json(R"({"zeta":"1","Beta":"2","sku":"3"})"),
                                                     json(R"({"beta":"1","Zeta":"2"})")});
    // The sku goes first and the rest follow with capitals ahead: Beta, Zeta, beta, zeta. Keys
    // that differ only in case stay separate columns, which is why two labels appear twice.
    EXPECT_EQ(order.columns, (QStringList{"SKU", "Beta", "Zeta", "Beta", "Zeta"}));

    // The first record holds an array under v and the third lacks the key: the array is shown as
    // compact JSON and the gap as a dash.
    const ReportTable late = tableFromDictionaries({json(R"({"name":"a","v":[1,2]})"), json(R"({"name":"b","v":5})"),
                                                    json(R"({"name":""})")});
    EXPECT_EQ(late.columns, (QStringList{"Producto", "V"}));
    EXPECT_EQ(late.rows.at(0).at(1), QStringLiteral("[1,2]"));
    EXPECT_EQ(late.rows.at(2).at(1), QStringLiteral("\u2014"));

    QList<QJsonObject> many;
    // Prices run from 0 to 190 in tens, except p5 at -500.
    for (int i = 0; i < 20; ++i)
        many << QJsonObject{{"name", QStringLiteral("p%1").arg(i)}, {"price", i == 5 ? -500 : i * 10}};
    many << QJsonObject{{"price", 1e6}};
    const ReportTable top = tableFromDictionaries(many);
    ASSERT_EQ(top.metrics.size(), 12);
    // Ranking goes by size without the sign, so -500 beats 190. The unnamed record is larger still
    // at a million but gets no tile; it does count among the 21 rows.
    EXPECT_EQ(top.metrics.first().label, QStringLiteral("p5"));
    EXPECT_EQ(top.rows.size(), 21);

    EXPECT_TRUE(tableFromDictionaries({json(R"({"name":"a","ref":"b"})")}).metrics.isEmpty());
}

TEST_F(ReportParsingTest, Catalogue)
{
    const QList<APIReport> reports = parseCatalog(json(R"({"data":[],"reports":[
        {"id":7,"name":"Siete"},
        {"key":"profit-loss","title":"PL"},
        {"title":"Libre","endpoint":"/custom/x/"},
        {"id":"a"},
        {"id":"b","title":"B","endpoint":""},
        {"id":"","title":"T","endpoint":"e","icon":""}]})"));
    // Six entries go in and two fall out: "a" has no title and "b" has an empty endpoint. The
    // empty data list does not hide the reports list.
    ASSERT_EQ(reports.size(), 4);
    // A numeric id becomes text, and with no endpoint given the path is built from it as
    // reports/7.
    EXPECT_EQ(reports.at(0), (APIReport{"7", "Siete", "chart.bar", "reports/7"}));
    // A known id takes the app's own title over the server's "PL".
    EXPECT_EQ(reports.at(1).title, QStringLiteral("Ganancias y pérdidas"));
    // With no id the endpoint serves as one, unchanged, while the stored endpoint loses its outer
    // slashes.
    EXPECT_EQ(reports.at(2), (APIReport{"/custom/x/", "Libre", "chart.bar", "custom/x"}));
    // An empty id falls back to the endpoint like a missing one, but an empty icon stays empty;
    // only a missing icon gets chart.bar.
    EXPECT_EQ(reports.at(3), (APIReport{"e", "T", "", "e"}));

    const QList<APIReport> grouped = parseCatalog(json(
        R"({"groups":[{"reports":[{"id":"tax","title":"t"}]},{"reports":[{"id":"stock","title":"s"}]}]})"));
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped.at(1).id, QStringLiteral("stock"));
    // When both lists have entries, data wins and reports is not added to it.
    EXPECT_EQ(parseCatalog(json(R"({"data":[{"id":"x","title":"X"}],"reports":[{"id":"y","title":"Y"}]})")).size(), 1);
}

TEST_F(ReportParsingTest, PermissionFilter)
{
    QList<APIReport> all;
    for (const char* id : {"stock", "stock-adj", "tax", "profit-loss", "custom", "purchase-payment", "sell-payment",
                           "payment-age", "activity-log"})
        all << APIReport{id, id, "chart.bar", id};
    const auto ids = [](const QList<APIReport>& reports) {
        QStringList out;
        for (const APIReport& r : reports)
            out << r.id;
        return out;
    };
    const QStringList stockOnly{"stock_report.view"};
    // Stands in for the account's rights: holding any one of the names asked for is enough.
    const auto holds = [](QStringList held) {
        return [held](const QStringList& names) {
            for (const QString& n : names)
                if (held.contains(n))
                    return true;
            return false;
        };
    };
    // The id "custom" has no report of its own to match, yet it passes here and with the sales
    // rights below.
    EXPECT_EQ(ids(allowedReports(all, holds(stockOnly))), (QStringList{"stock", "stock-adj", "custom"}));
    // The twins of guarded reports need the guarded report's right.
    EXPECT_EQ(ids(allowedReports(all, holds({"sell_payment_report.view", "sell.view"}))),
              (QStringList{"custom", "sell-payment", "activity-log"}));
    EXPECT_EQ(ids(allowedReports(all, [](const QStringList&) { return true; })), ids(all));
    // With no right at all even "custom" goes, so an unlisted report is not open to everybody.
    EXPECT_TRUE(allowedReports(all, [](const QStringList&) { return false; }).isEmpty());
}

// The till's own stored form is read by hand: it must take exactly the texts
// the format parser takes, as the same moments.
TEST_F(ReportParsingTest, AStoredSaleTimeReadsAsTheFormatParserReadsIt)
{
    // Besides plain dates the list has a leap day and a false one, fields one past their range,
    // wrong separators, signs in the year, year zero, digits of another script and texts of the
    // right length with a field of the wrong width.
    const QStringList texts = {"2025-03-02 10:00:00", "2024-02-29 23:59:59", "2025-02-29 10:00:00",
                               "2025-13-01 00:00:00", "2025-00-10 00:00:00", "2025-01-01 24:00:00",
                               "2025-01-01 12:60:00", "2025-01-01 12:00:60", "2025/01/01 12:00:00",
                               "20a5-01-01 12:00:00", "2025-01-01 1:00:000", "0000-01-01 00:00:00",
                               "+025-01-01 00:00:00", "-025-01-01 00:00:00", "2025-01-01 12:00:0 ",
                               "2025-01-01 12:00:\u0661\u0662", " 2025-03-02 10:00:00 ", "9999-12-31 23:59:59"};
    for (const QString& text : texts) {
        // The expected moment is parsed from the trimmed text while saleMoment gets it untrimmed,
        // so outer spaces have to be accepted. They do not make up for a missing digit: "12:00:0 "
        // is too short once trimmed.
        const QDateTime expected = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const std::optional<QDateTime> read = saleMoment(text);
        EXPECT_EQ(read.has_value(), expected.isValid()) << text.toStdString();
        if (read && expected.isValid()) {
            EXPECT_EQ(*read, expected) << text.toStdString();
        }
    }
}

TEST_F(ReportParsingTest, SalesRepFallback)
{
    // The range starts at 22:00 and ends at 01:00 on purpose: the sale at midnight on the first
    // day and the one at 23:59 on the last still count, so whole days are compared.
    const QDateTime from(QDate(2025, 3, 1), QTime(22, 0));
    const QDateTime to(QDate(2025, 3, 10), QTime(1, 0));
    // The text carries the machine's own offset for that moment, so the day boundary tested is
    // local midnight in whatever time zone the test runs.
    const QString endDay = QDateTime(QDate(2025, 3, 10), QTime(23, 59)).toOffsetFromUtc(QDateTime(QDate(2025, 3, 10), QTime(23, 59)).offsetFromUtc()).toString(Qt::ISODate);
    const QString nextDay = QDateTime(QDate(2025, 3, 11), QTime(0, 0)).toOffsetFromUtc(QDateTime(QDate(2025, 3, 11), QTime(0, 0)).offsetFromUtc()).toString(Qt::ISODate);
    const QList<LocalSaleRow> sales{
        {"synced", "2025-03-02 10:00:00", 10, QJsonValue("Ana"), QJsonValue()},
        {"queued", endDay, 20.5, QJsonValue(), QJsonValue("Ana")},
        {"synced", "2025-03-01 00:00:00", 4.5, QJsonValue("Ana"), QJsonValue()},
        {"synced", "2025-03-05T12:00:00Z", 50, QJsonValue(), QJsonValue()},
        {"synced", "2025-03-05T12:00:00Z", 7, QJsonValue(), QJsonValue(12)},
        {"synced", nextDay, 100, QJsonValue("Ana"), QJsonValue()},
        {"rejected", "2025-03-05 10:00:00", 999, QJsonValue("Ana"), QJsonValue()},
        {"synced", "2025-03-05T10:00:00", 999, QJsonValue("Ana"), QJsonValue()},
        {"synced", "5 de marzo", 999, QJsonValue("Ana"), QJsonValue()},
        {"synced", "2025-02-28 23:59:59", 999, QJsonValue("Ana"), QJsonValue()},
    };
    const ReportTable t = salesRepTable(sales, from, to);
    EXPECT_EQ(t.columns, (QStringList{"Representante", "Ventas", "Documentos"}));
    // Rows go by total, highest first. The named representative has 10 + 20.5 + 4.5 = 35 from
    // three sales: a queued one counts, and its name comes from the second name field as the first
    // is null. The rejected sale, the two with unreadable times and those outside the days add
    // nothing. The number 12 is shown as a name.
    EXPECT_EQ(t.rows, (QList<QStringList>{{"Sin representante", "$50.00", "1 venta"},
                                          {"Ana", "$35.00", "3 ventas"},
                                          {"12", "$7.00", "1 venta"}}));
    EXPECT_TRUE(hasLocalFallback("sales_rep"));
    EXPECT_TRUE(hasLocalFallback("sales-rep"));
    EXPECT_FALSE(hasLocalFallback("stock"));
}

} // namespace
