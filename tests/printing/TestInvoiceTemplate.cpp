/*
 * Feeds small JSON records to the invoice template, its repair readers and the repair label, and
 * checks the HTML or the lists that come back. Whole documents are compared with golden files,
 * after the QR picture is replaced by a fixed mark; single rules are checked by looking for
 * fragments. The fixture replaces the template's outside services with fixed answers, so the
 * result depends on the record alone. When a rule of the layout changes, the golden files and the
 * fragments have to change together.
 */
#include "printing/HtmlEscape.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/RepairLabelPrinter.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object and no error, so a typing mistake in a record
// shows up only as missing output.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A missing file is reported with ADD_FAILURE, since ASSERT macros cannot be used in a function
// that returns a value. The empty string returned then normally fails the comparison as well.
QString golden(const QString& name)
{
    QFile file(QStringLiteral(ORBEL_PRINTING_GOLDEN_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing golden file " << name.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Compares with a golden file; ORBEL_WRITE_GOLDEN=1 rewrites the file from
// the actual output (review the diff before committing it).
void expectGolden(const QString& actual, const QString& name)
{
    // In this mode the function returns before any comparison, so the test passes with whatever
    // was written. An unset or non-numeric variable reads as 0 and compares as usual.
    if (qEnvironmentVariableIntValue("ORBEL_WRITE_GOLDEN") == 1) {
        QFile file(QStringLiteral(ORBEL_PRINTING_GOLDEN_DIR "/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
        return;
    }
    EXPECT_EQ(actual, golden(name));
}

// The QR picture is checked by decoding it; the golden files only mark it.
QString withoutQrData(QString html)
{
    // The class holds just the base64 characters, so the match stops at the quote that closes the
    // attribute.
    static const QRegularExpression data(QStringLiteral("data:image/png;base64,[A-Za-z0-9+/=]+"));
    return html.replace(data, QStringLiteral("data:image/png;base64,QR"));
}

// Drops the head, so a change of style there leaves the body's golden file valid. Without a body
// tag indexOf gives -1, and mid(-1) returns the whole text.
QString bodyOf(const QString& html)
{
    const qsizetype start = html.indexOf(QLatin1String("<body"));
    return html.mid(start);
}

// Templates with fixed outside services, so documents do not depend on the
// machine.
struct Fixture : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so a test may replace one of these services
    // without touching the others. Only variation 77 has catalogue names, with quotes in them to
    // show the escaping, and no examination service is set.
    Fixture()
    {
        auto& s = tpl.services();
        s.serverBaseURL = [] { return QUrl(QStringLiteral("https://tienda.example.com/")); };
        s.catalogByVariation = [](qint64 id) -> std::optional<InvoicePrintTemplate::CatalogNames> {
            if (id == 77) {
                return InvoicePrintTemplate::CatalogNames{QStringLiteral("Funda \"Rugged\""), QStringLiteral("FUN-77")};
            }
            return std::nullopt;
        };
        s.catalogByProduct = [](qint64) { return std::nullopt; };
        s.examReport = {};
    }
    InvoicePrintTemplate tpl;
};

// Names with quotes, angle brackets and ampersands exercise the escaping. Numbers come both as
// numbers and as text, and the second line has no name, only variation 77, which the fixture's
// catalogue knows. The last payment is a return: by the rule checked in the edge cases below it
// does not count, so the paid sum is 50 + 20 = 70 of 120.
const char kSale[] = R"({
  "id": 1532, "invoice_no": "FAC-0042", "transaction_date": "2024-05-02 10:15:00",
  "payment_status": "partial", "business_name": "Tech & Co <Centro>",
  "final_total": 120, "total_before_tax": 110, "tax_amount": 10, "discount_amount": 5,
  "customer_pin": "4821",
  "contact": {"name": "Ana \"La Jefa\" Pérez", "supplier_business_name": "Ana's Shop", "mobile": "6000-1111",
              "email": "ana@example.com", "tax_number": "8-123-456", "address_line_1": "Calle 50",
              "city": "Panamá", "contact_id": "CO0007"},
  "location": {"name": "Sucursal Centro", "landmark": "Plaza Uno", "city": "Panamá", "mobile": "300-0000",
               "logo": "uploads/logo.png", "website": "tienda.example.com"},
  "invoice_token": "abc123",
  "sell_lines": [
    {"product_name": "iPhone 12 <64GB>", "sub_sku": "IP12-64", "quantity": 1, "unit_price_inc_tax": 100,
     "warranty_id": 3, "sell_line_note": "Sin cargador"},
    {"variation_id": 77, "quantity": "2", "unit_price_inc_tax": 0, "unit_price": "5.5"}
  ],
  "__warranties": {"3": "90 días"},
  "payment_lines": [
    {"method": "cash", "amount": 50, "paid_on": "2024-05-02 10:16:00"},
    {"method": "card", "amount": "20"},
    {"method": "cash", "amount": 5, "is_return": 1}
  ]
})";

// The checklist mixes null, text, a boolean and a number as states, and has "Item 10" before "Item
// 2" to show the ordering. The defects are a JSON list stored as text, with blanks around the
// second entry.
const char kRepair[] = R"({
  "id": 9, "sale_note": "Batería bajo 80%",
  "repair_checklist": {"Face ID": null, "Cámara": "no", "Pantalla": true, "Item 10": 1, "Item 2": "yes"},
  "repair_defects": "[\"No carga\", \" Pantalla rota \"]",
  "usb_exam": {"device": "iPhone 12", "color": "Negro", "storage": "64 GB", "imei": "356789012345678",
               "battery_age": "2 años", "ios": "17.4"}
})";

} // namespace

// Outside the anonymous namespace: GoogleTest looks for it beside the row's own type.
void PrintTo(const InvoicePrintTemplate::ChecklistRow& row, std::ostream* os)
{
    *os << row.name.toStdString() << "=" << row.state.toStdString();
}

namespace {

TEST(HtmlEscape, EscapesMarkupAndBothQuotes)
{
    // Each entity appears escaped once: if the ampersand were replaced after the others, &lt;
    // would turn into &amp;lt;.
    EXPECT_EQ(htmlEscape(QStringLiteral("A&B <x> \"q\" 'a'")), QStringLiteral("A&amp;B &lt;x&gt; &quot;q&quot; &#39;a&#39;"));
}

// With neither a sale nor a detail the template still gives a full document, QR picture included,
// which is why the picture is masked here too.
TEST_F(Fixture, GoldenEmptyDocument)
{
    const QString html = withoutQrData(tpl.html(std::nullopt, std::nullopt));
    expectGolden(html, QStringLiteral("invoice-empty.html"));
}

TEST_F(Fixture, GoldenInvoiceBody)
{
    // Neither this stored logo nor the sale's own invoice numbers may reach the paper: the sale
    // and the detail share id 1532, so the detail is the source.
    QSettings().setValue(QStringLiteral("orbelpos_invoice_logo"), QStringLiteral("never-used.png"));
    InvoiceSale sale;
    sale.id = 1532;
    sale.invoiceNo = QStringLiteral("IGNORED");
    sale.raw = json(R"({"id": 1532, "invoice_no": "RAW"})");
    const QString html = withoutQrData(tpl.html(sale, json(kSale)));
    expectGolden(bodyOf(html), QStringLiteral("invoice-body.html"));
}

TEST_F(Fixture, GoldenRepairBlocks)
{
    const QJsonObject record = json(kRepair);
    expectGolden(tpl.usbExamBlock(record) + tpl.repairTicketBlock(record), QStringLiteral("repair-blocks.html"));
}

// The ids 5 and 6 differ, so the whole detail is dropped and the sale speaks for itself. Its raw
// record comes before its fields, hence RAW-5 and not F-5; the contact's name is not in the raw
// record, so the field fills it in.
TEST_F(Fixture, DetailOfAnotherSaleIsIgnored)
{
    InvoiceSale sale;
    sale.id = 5;
    sale.invoiceNo = QStringLiteral("F-5");
    sale.contactName = QStringLiteral("Luis");
    sale.raw = json(R"({"invoice_no": "RAW-5"})");
    const QString html = tpl.html(sale, json(R"({"id": 6, "invoice_no": "OTHER"})"));
    EXPECT_TRUE(html.contains(QLatin1String("<b>Factura</b> RAW-5")));
    EXPECT_FALSE(html.contains(QLatin1String("OTHER")));
    EXPECT_TRUE(html.contains(QLatin1String("<strong>Luis</strong>")));
}

// A path with or without a leading slash is joined to the server's address, a double slash takes
// https from it, and a full address stays as it is. A quote inside must be escaped, or it would
// end the src attribute early.
TEST_F(Fixture, LogoAddresses)
{
    const std::pair<const char*, const char*> cases[] = {
        {"uploads/l.png", "https://tienda.example.com/uploads/l.png"},
        {"/uploads/l.png", "https://tienda.example.com/uploads/l.png"},
        {"//cdn.example.com/l.png", "https://cdn.example.com/l.png"},
        {"https://x.example/a\"b.png", "https://x.example/a&quot;b.png"},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        QJsonObject record;
        record.insert(QStringLiteral("logo"), QString::fromUtf8(source));
        const QString html = tpl.html(std::nullopt, record);
        EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"%1\" alt=\"Logo\"").arg(QString::fromUtf8(expected))));
    }
}

TEST_F(Fixture, TotalsPinAndPaymentEdgeCases)
{
    // A total before tax of 0 does not print as such: the subtotal shows 10.00. A discount and a
    // tax of 0.001 would print as 0.00, so their rows are left out. Paying 10.0005 against 10
    // leaves nothing pending, and the PIN value "active" is not printed as a PIN.
    const QString html = tpl.html(std::nullopt, json(R"({
        "final_total": 10, "total_before_tax": 0, "discount_amount": 0.001, "tax_amount": 0.001,
        "customer_pin": "active",
        "payment_lines": [{"method": "cash", "amount": 10.0005}, {"method": "card", "amount": 3, "is_return": "true"}]
    })"));
    EXPECT_TRUE(html.contains(QLatin1String("<tr><td>Subtotal</td><td>10.00</td></tr>")));
    EXPECT_FALSE(html.contains(QLatin1String("Descuento")));
    EXPECT_FALSE(html.contains(QLatin1String("Impuesto")));
    EXPECT_FALSE(html.contains(QLatin1String("Pendiente")));
    EXPECT_FALSE(html.contains(QLatin1String("PIN portal")));
    EXPECT_TRUE(html.contains(QLatin1String("<tr><td>Pagado</td><td>10.00</td></tr>")));
    // A refund flag given as text is a refund in the list too, not a payment.
    EXPECT_FALSE(html.contains(QLatin1String(">Tarjeta</td>")));
    // The flag is put into the JSON as it stands, so the quoted forms arrive as text and the last
    // two as a boolean and a number. In each case 3 is left out of the paid sum, not subtracted:
    // it stays 10.00, not 7.00.
    for (const char* flag : {"\"true\"", "\"1\"", "\"yes\"", "\"YES\"", "true", "1"}) {
        SCOPED_TRACE(flag);
        const QString refunded = tpl.html(std::nullopt, json(QStringLiteral(
            R"({"final_total": 10, "payment_lines": [{"method": "cash", "amount": 10},
                {"method": "card", "amount": 3, "is_return": %1}]})").arg(QLatin1String(flag)).toUtf8().constData()));
        EXPECT_TRUE(refunded.contains(QLatin1String("<tr><td>Pagado</td><td>10.00</td></tr>")));
        EXPECT_FALSE(refunded.contains(QLatin1String(">Tarjeta</td>")));
    }
    // Text that is not a yes counts as a payment: 10 + 3 gives 13.00, and the card is listed.
    const QString notRefund = tpl.html(std::nullopt, json(R"({"final_total": 13, "payment_lines": [
        {"method": "cash", "amount": 10}, {"method": "card", "amount": 3, "is_return": "no"}]})"));
    EXPECT_TRUE(notRefund.contains(QLatin1String("<tr><td>Pagado</td><td>13.00</td></tr>")));
    EXPECT_TRUE(notRefund.contains(QLatin1String(">Tarjeta</td>")));

    // When returns are the only payments the list is not left empty: one row stands in, with a
    // dash, $0.00 and the date of the sale.
    const QString allReturns = tpl.html(std::nullopt, json(R"({"transaction_date": "2024-01-01",
        "payment_lines": [{"amount": 4, "is_return": 1}]})"));
    EXPECT_TRUE(allReturns.contains(QStringLiteral("<tr><td>\u2014</td><td class=\"text-right\">$0.00</td>"
                                                   "<td class=\"text-right\">2024-01-01</td></tr>")));
    // The comparison is case-sensitive: "active" is held back above, while "Active" prints like
    // any other PIN.
    EXPECT_TRUE(tpl.html(std::nullopt, json(R"({"customer_pin": "Active"})")).contains(QLatin1String("Active</span>")));

    // The server keeps a percentage off the invoice as its rate: the paper
    // shows the money it took off the lines.
    const QString percentage = tpl.html(std::nullopt, json(R"({
        "final_total": 48.15, "total_before_tax": 50, "discount_type": "percentage", "discount_amount": 10,
        "tax_amount": 3.15, "sell_lines": [{"product_name": "Funda", "quantity": 2, "unit_price_inc_tax": 25}]})"));
    // 10 percent of the 50 before tax is 5.00, which agrees with the total: 50 - 5 + 3.15 = 48.15.
    // Printing the rate itself would show -10.00.
    EXPECT_TRUE(percentage.contains(QLatin1String("<tr><td>Descuento</td><td>-5.00</td></tr>"))) << percentage.toStdString();
    // Without a total before tax the base comes from the lines: 2 x 25 = 50, and 10 percent of it
    // is again 5.00.
    const QString fromLines = tpl.html(std::nullopt, json(R"({
        "final_total": 45, "discount_type": "percentage", "discount_amount": 10,
        "sell_lines": [{"product_name": "Funda", "quantity": 2, "unit_price_inc_tax": 25}]})"));
    EXPECT_TRUE(fromLines.contains(QLatin1String("<tr><td>Descuento</td><td>-5.00</td></tr>"))) << fromLines.toStdString();
}

// A line given away (all of its price off) prints at 0: the lines add up to
// the total the paper shows.
TEST_F(Fixture, ALineGivenAwayPrintsAtZero)
{
    const QString html = tpl.html(std::nullopt, json(R"({"final_total": 20, "sell_lines": [
        {"product_name": "Regalo", "quantity": 1, "unit_price": 10, "unit_price_inc_tax": 0,
         "line_discount_type": "percentage", "line_discount_amount": 100},
        {"product_name": "Funda", "quantity": 1, "unit_price": 20, "unit_price_inc_tax": 20}]})"));
    // The gift's price with tax is a real 0, not a missing value; falling back to unit_price would
    // print 10.00 here.
    EXPECT_FALSE(html.contains(QLatin1String("10.00"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("0.00")));
}

TEST_F(Fixture, QrCodeCarriesThePublicAddressOrTheInvoiceNumber)
{
    const auto decode = [](const QString& html) -> QString {
        static const QRegularExpression data(QStringLiteral("data:image/png;base64,([A-Za-z0-9+/=]+)"));
        const auto match = data.match(html);
        if (!match.hasMatch()) {
            return QStringLiteral("<none>");
        }
        // Grayscale8 has one byte per pixel, as the Lum format below expects. The view only points
        // into the image, so the image has to live until the barcode is read.
        QImage image = QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()))
                           .convertToFormat(QImage::Format_Grayscale8);
        // Qt pads each image row to a multiple of four bytes, so the row length is passed on;
        // taking the width for it would skew the picture.
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                    int(image.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view);
        return QString::fromStdWString(result.text());
    };
    EXPECT_EQ(decode(tpl.html(std::nullopt, json(R"({"invoice_token": "tok9"})"))),
              QStringLiteral("https://tienda.example.com/invoice/tok9"));
    // A ready address in the record wins over one built from the token.
    EXPECT_EQ(decode(tpl.html(std::nullopt, json(R"({"invoice_url": "https://x.example/i/1", "invoice_token": "t"})"))),
              QStringLiteral("https://x.example/i/1"));
    // The order goes on: without an address or a token the invoice number is encoded, and without
    // that field the word "factura". A number that is present but empty gives no picture at all.
    EXPECT_EQ(decode(tpl.html(std::nullopt, json(R"({"invoice_no": "F-9"})"))), QStringLiteral("F-9"));
    EXPECT_EQ(decode(tpl.html(std::nullopt, json("{}"))), QStringLiteral("factura"));
    EXPECT_EQ(decode(tpl.html(std::nullopt, json(R"({"invoice_no": ""})"))), QStringLiteral("<none>"));
}

TEST(RepairReaders, SplitTokens)
{
    // Words run together are split where a small letter meets a capital, accented ones included,
    // so "BateríaÓptima" gives two. Commas, semicolons and slashes split too, but a blank does
    // not, which keeps "Face ID" whole. Blank text gives an empty list.
    const std::pair<const char*, QStringList> cases[] = {
        {"PantallaTactilCamara", {"Pantalla", "Tactil", "Camara"}},
        {"Face ID", {"Face ID"}},
        {"Pantalla, Cámara; Face ID / Botones", {"Pantalla", "Cámara", "Face ID", "Botones"}},
        {"   \n ", {}},
        {"BateríaÓptima", {"Batería", "Óptima"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(InvoicePrintTemplate::splitRepairTokens(QString::fromUtf8(text)), expected);
    }
}

TEST(RepairReaders, DecodeNotes)
{
    // Notes come in several shapes. Text holding a JSON list is parsed and its entries trimmed,
    // while a value inside an object is kept as it is, even a single blank. Objects in a list give
    // their label, a number as text, and are dropped without one. Text that fails to parse is
    // split like plain notes.
    const std::pair<QJsonValue, QStringList> cases[] = {
        {QJsonValue(QStringLiteral("[\"a\",\" b \"]")), {"a", "b"}},
        {QJsonValue(QJsonObject{{"value", "x"}}), {"x"}},
        {QJsonValue(QJsonObject{{"value", " "}}), {" "}},
        {QJsonValue(QJsonArray{QJsonObject{{"label", "L1"}}, QJsonObject{{"label", 2}}, QJsonObject{{"x", 1}}}),
         {"L1", "2"}},
        {QJsonValue(QJsonArray{"a", 1}), {}},
        {QJsonValue(QStringLiteral("{broken")), {"{broken"}},
        {QJsonValue(QStringLiteral("No enciende, Mojado")), {"No enciende", "Mojado"}},
    };
    for (const auto& [value, expected] : cases) {
        // A JSON document can only hold an array or an object at the top, so the value is wrapped
        // in an array to be printed.
        SCOPED_TRACE(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(InvoicePrintTemplate::decodeRepairNotes(value), expected);
    }
}

TEST(RepairReaders, ChecklistStatesOrderAndDuplicates)
{
    using Row = InvoicePrintTemplate::ChecklistRow;
    // Rows with a known keyword come in the order of the keywords, not of the record. null gives
    // "empty", and "TRUE" counts as yes whatever its case.
    const auto rows = InvoicePrintTemplate::parseRepairChecklist(
        json(R"({"repair_checklist": {"Face ID": null, "Cámara": "no", "Pantalla": true, "sí": "sí", "V": "TRUE"}})"));
    // "sí" folds to "si", which the keyword "sim" contains; "V" is inside "altavoz".
    const QList<Row> expected = {{"sí", "empty"}, {"Pantalla", "yes"}, {"Cámara", "no"}, {"V", "yes"},
                                 {"Face ID", "empty"}};
    EXPECT_EQ(rows, expected);

    // A plain list marks each entry "yes". "pantalla" repeats "Pantalla" but for its case, so the
    // first spelling stays. The items without a keyword follow, ordered by number: 2 before 10,
    // where comparing text would put 10 first.
    const auto list = InvoicePrintTemplate::parseRepairChecklist(
        json(R"({"repair_checklist": ["Item 10", "Pantalla", "pantalla", "Item 2"]})"));
    const QList<Row> ordered = {{"Pantalla", "yes"}, {"Item 2", "yes"}, {"Item 10", "yes"}};
    EXPECT_EQ(list, ordered);

    const auto jsonList = InvoicePrintTemplate::parseRepairChecklist(json(R"({"repair_checklist": "[\"a\",\"b\"]"})"));
    EXPECT_EQ(jsonList, (QList<Row>{{"\"b\"]", "yes"}, {"[\"a\"", "yes"}}));
}

TEST_F(Fixture, RepairBlocksWhenDataIsMissing)
{
    // Blank notes, no defects, no checklist: no job sheet block even with an examination.
    EXPECT_EQ(tpl.repairTicketBlock(json(R"({"sale_note": "  ", "usb_exam": {"device": "X"}})")), QString());
    EXPECT_EQ(tpl.usbExamBlock(json("{}")), QString());
    // A serial number alone is enough for the examination block, and it is escaped like other
    // text.
    EXPECT_TRUE(tpl.usbExamBlock(json(R"({"repair_serial_no": "SN<1>"})")).contains(QLatin1String("SN&lt;1&gt;")));
    EXPECT_TRUE(tpl.repairTicketBlock(json(R"({"sale_note": "Batería bajo 80%"})")).contains(QStringLiteral("Batería bajo 80%</p>")));
    // The defect makes the block appear here, since the note is empty; the colour then comes from
    // the examination data.
    EXPECT_TRUE(tpl.repairTicketBlock(json(R"({"sale_note": "", "repair_defects": "x", "usb_exam": {"color": "Color negro"}})"))
                    .contains(QLatin1String(">Color negro</p>")));

    // With the examination service, a record it recognises prints the full report.
    tpl.services().examReport = [](const QJsonObject& record, const InvoicePrintTemplate::ExamContext& context)
        -> std::optional<QString> {
        // toObject() gives an empty object when the field is missing or of another type, so such
        // records return nullopt, which stands for a record not recognised.
        if (!record.value(QLatin1String("usb_exam")).toObject().isEmpty()) {
            return QStringLiteral("<div class=\"orbel-exam\">%1|%2</div>").arg(context.business, context.jobNo);
        }
        return std::nullopt;
    };
    // The record names no business, so the context carries "OrbelPos"; the job number comes from
    // job_sheet_no. The report goes in unescaped, as markup, inside a div that sets the margin.
    EXPECT_EQ(tpl.usbExamBlock(json(R"({"usb_exam": {"imei": "1"}, "job_sheet_no": "JS-1"})")),
              QStringLiteral("<div style='margin:0 0 12px'><div class=\"orbel-exam\">OrbelPos|JS-1</div></div>\n"));
}

TEST(RepairLabel, DeviceLineSerialAndEscaping)
{
    // All arguments are strings, so a swap would compile: number, customer, serial, device, brand,
    // date. The label prints the brand before the device although it is passed after it.
    const QString label = RepairLabelPrinter::html(QStringLiteral("JS-7"), QStringLiteral("Tom & <Jerry> \"TJ\""),
                                                   QString(), QStringLiteral("iPhone 12"), QStringLiteral("Apple"),
                                                   QStringLiteral("02/05/2024"));
    EXPECT_TRUE(label.contains(QStringLiteral("<span class=\"b\">Equipo</span> Apple \u00B7 iPhone 12</div>")));
    EXPECT_TRUE(label.contains(QStringLiteral("<span class=\"b\">Serie</span> \u2014</div>")));
    EXPECT_TRUE(label.contains(QLatin1String("Tom &amp; &lt;Jerry&gt; &quot;TJ&quot;</div>")));
    EXPECT_TRUE(label.contains(QLatin1String("<div class=\"no\">JS-7</div>\n<div class=\"sku\">MANTENIMIENTO</div>")));
    // Without a brand the middle dot goes too, so the line does not start with a separator.
    const QString noBrand = RepairLabelPrinter::html({}, {}, QStringLiteral("SN1"), QStringLiteral("iPhone 12"), {}, {});
    EXPECT_TRUE(noBrand.contains(QLatin1String("<span class=\"b\">Equipo</span> iPhone 12</div>")));
    // An empty device leaves the line blank, whereas an empty serial prints a dash.
    EXPECT_TRUE(RepairLabelPrinter::html({}, {}, {}, {}, {}, {}).contains(QLatin1String("<span class=\"b\">Equipo</span> </div>")));
}

} // namespace
