/*
 * Builds the HTML that is printed for a sale, either from the sale's own record or from a receipt
 * page that the server rendered earlier. For the built-in invoice, html() picks the record and the
 * style sheet, and composedBody() joins the fragments that the product, payment and QR methods
 * return. For server receipts, prefetchPrintReceipt() downloads a page, prepares it and stores it
 * in the account's private folder, from which cachedSystemInvoice() and takeCachedSystemInvoice()
 * read it back. The catalogue, the network, the account folder and the payment names are reached
 * through the functions in m_services, which the constructor fills. The fragments are joined as
 * finished HTML, so each text is escaped where it enters a fragment and not again later.
 */
#include "InvoicePrintTemplate.h"

#include "ui/L10n.h"
#include "core/DisplayFormat.h"

#include "HtmlEscape.h"
#include "PrintingLogging.h"
#include "QrImage.h"

#include "backend/APIClient.h"
#include "backend/APIConfig.h"
#include "core/JSONValue.h"
#include "core/StoredSaleFigures.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "ui/PaymentMethodArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {

using JSONValue::firstText;
using JSONValue::textAt;
using JSONValue::textOr;

// A refund (change given back) rather than a payment received: the integer 1
// or any true flag ("true", "yes", true). The payment list and the paid sum
// both read it here so they always agree.
bool isReturnLine(const QJsonObject& line)
{
    // A value that toInt cannot read compares unequal to 1, so it counts as a return only if
    // toBool reads it as true.
    const QJsonValue flag = line.value(QLatin1String("is_return"));
    return JSONValue::toInt(flag) == std::optional<std::int64_t>(1) || JSONValue::toBool(flag) == true;
}

// Serves both the built-in invoice and server fragments that come without a page of their own.
// html() puts the business's format.css in front of it, so where two rules weigh the same, the one
// here wins.
const char kBuiltInStylesheet[] =
    ".orbel-invoice-doc { padding: 8px 10px 16px; }\n"
    ".print-content { max-width: 800px; margin: 0 auto; }\n"
    ".header-row { display:flex; gap:12px; margin-bottom:12px; }\n"
    ".header-col { flex:1; border:1px solid #e2e8f0; border-radius:10px; padding:12px; }\n"
    ".biz-name { font-size:18px; font-weight:800; margin:0 0 6px; }\n"
    ".biz-line { margin:2px 0; font-size:12px; color:#334155; }\n"
    ".pm-print-table-head { display:grid; grid-template-columns:2fr 70px 90px 90px; gap:8px; font-size:11px; "
    "font-weight:700; color:#64748b; padding:6px 4px; border-bottom:2px solid #0f172a; }\n"
    ".pm-card { border:1px solid #e2e8f0; border-radius:8px; margin:6px 0; overflow:hidden; }\n"
    ".pm-card__head { display:grid; grid-template-columns:2fr 70px 90px 90px; gap:8px; padding:8px 10px; "
    "font-size:12px; }\n"
    ".bottom-grid { display:flex; gap:16px; margin-top:14px; }\n"
    ".bottom-col { flex:1; }\n"
    ".payment-table,.totals-table { width:100%; border-collapse:collapse; font-size:12px; }\n"
    ".payment-table th,.totals-table td { padding:4px 0; }\n"
    ".text-right { text-align:right; }\n"
    ".totals-head { font-weight:800; margin-bottom:6px; }\n"
    ".custom-footer { page-break-inside: avoid; }\n"
    "@media print {\n"
    "  html,body { background:#fff !important; }\n"
    "  .orbel-invoice-doc { padding:0; }\n"
    "}";

// The rules stand both outside and inside the print block, so the controls are hidden on screen as
// well as on paper. Two selectors are needed for the btn- classes: ^= finds "btn-primary wide",
// where the class comes first, and *= with the leading space finds "wide btn-primary". The
// !important lets them beat a page's ordinary inline display.
const char kPrintOnlyStyle[] =
    "<style id=\"orbelpos-print-only\">\n"
    ".no-print, .print-hide, .d-print-none, .hidden-print,\n"
    "button, [role=\"button\"],\n"
    ".btn, [class*=\" btn-\"], [class^=\"btn-\"],\n"
    ".warranty-button, .warranty-link, [data-action*=\"warranty\"] {\n"
    "  display: none !important;\n"
    "}\n"
    "@media print {\n"
    "  .no-print, .print-hide, .d-print-none, .hidden-print,\n"
    "  button, [role=\"button\"],\n"
    "  .btn, [class*=\" btn-\"], [class^=\"btn-\"],\n"
    "  .warranty-button, .warranty-link, [data-action*=\"warranty\"] {\n"
    "    display: none !important;\n"
    "  }\n"
    "}\n"
    "</style>";

// Head of the built-in document up to the open style element's content.
QString pageHeadOpen()
{
    // The style element is left open on purpose: the caller adds its style rules and then
    // kBodyOpen, which closes it. Anything but CSS put in between would be read as part of the
    // style sheet.
    return QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n"
        "@page { size: A4; margin: 12mm; }\n"
        "html,body { margin:0; padding:0; background:#fff; color:#0f172a; }\n"
        "body { font-family: -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", Arial, sans-serif; }\n");
}

// Closes what pageHeadOpen() left open. The body class is the one the built-in style sheet uses
// for the page padding, which it sets to 0 in print.
const QString kBodyOpen = QStringLiteral("\n</style>\n</head><body class=\"orbel-invoice-doc\">");

double number(const QJsonObject& object, const char* key)
{
    return JSONValue::toDouble(object.value(QLatin1String(key)));
}

// A missing key, or a value that is not an object, gives an empty object. The lookups on the
// contact and the location can therefore run without asking first whether the record has them.
QJsonObject dict(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

QString money(double value)
{
    return DisplayFormat::money(value);
}

// Two decimals with a point whatever the locale, and no currency sign: 1234.5 gives "1234.50".
// Quantities and the totals table use this, while unit prices, line totals and payments go through
// money().
QString amount(double value)
{
    return QString::asprintf("%.2f", value);
}

// Characters as the user sees them.
qsizetype graphemeCount(const QString& text)
{
    // The finder starts at position 0, so each step forward ends one visible character. An "e"
    // followed by a combining accent counts as 1 although the string's size is 2, and an empty
    // text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// The order of the keys is the order on paper. Empty parts are left out before joining, so no
// stray comma appears: city "Colón", no state and country "Panamá" give "Colón, Panamá".
QString joinPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    QStringList parts;
    for (const char* key : keys) {
        const QString value = textOr(object, key);
        if (!value.isEmpty()) {
            parts.append(value);
        }
    }
    return parts.join(QStringLiteral(", "));
}

// Passes a catalogue miss on as null, so that resolvedLine() goes on to its next source.
std::optional<InvoicePrintTemplate::CatalogNames> fromCatalog(const std::optional<CatalogItem>& item)
{
    if (!item) {
        return std::nullopt;
    }
    return InvoicePrintTemplate::CatalogNames{item->name, item->sku};
}

// Every account's receipt folders live under this one.
QString receiptsRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/OrbelPos/receipts");
}

// mkpath also succeeds for a folder that already exists, so the permissions are set again on each
// call. They are set on the last level of the path only; parents that mkpath creates on the way
// keep the default ones, which is why receiptCacheFolder() calls this level by level.
bool makePrivateFolder(const QString& path)
{
    return QDir().mkpath(path)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Fills m_services with the program's real sources. The methods test each function before calling
// it, so an empty one means going without that source rather than a crash.
InvoicePrintTemplate::InvoicePrintTemplate(QObject* parent)
    : QObject(parent)
{
    m_services.catalogByVariation = [](qint64 id) { return fromCatalog(AppDatabase::shared().catalogItem(id)); };
    m_services.catalogByProduct = [](qint64 id) { return fromCatalog(AppDatabase::shared().catalogItemByProduct(id)); };
    m_services.serverBaseURL = [] { return APIConfig::shared().baseURL(); };
    m_services.paymentLabel = [](const QString& code, const QJsonObject& line) {
        return PaymentMethodArt::displayName(code, line);
    };
    // Path and token are taken by value: the coroutine keeps its own copies, which stay valid
    // while it waits for the reply even if the caller's strings are gone.
    m_services.fetch = [](QString path, QString token) -> QCoro::Task<QJsonObject> {
        co_return co_await APIClient::shared().getJSON(path, {}, token);
    };
    // One folder per account scope, so no account reads another's receipts.
    m_services.accountFolder = []() -> QString {
        // With no active account the folder is empty, and receiptCacheFolder() passes that on as
        // "no cache".
        const QString scope = AppDatabase::shared().activeScopeID();
        if (scope.isEmpty()) {
            return {};
        }
        return receiptsRoot() + QLatin1Char('/') + AppDatabase::scopeHash(scope);
    };
}

InvoicePrintTemplate::~InvoicePrintTemplate() = default;

// Created on the first call and never deleted here, so references to it stay valid until the
// program ends.
InvoicePrintTemplate& InvoicePrintTemplate::shared()
{
    static InvoicePrintTemplate* instance = new InvoicePrintTemplate();
    return *instance;
}

// m_lastStatus holds a translation key, not a text. It is translated at each read, so the same
// status follows a change of language.
QString InvoicePrintTemplate::lastStatus() const
{
    return m_lastStatus.isEmpty() ? QString() : L10n::t(m_lastStatus);
}

// Setting the same key again emits nothing. Two receipts stored one after the other therefore give
// one lastStatusChanged, while revisionChanged comes for both.
void InvoicePrintTemplate::setLastStatus(const QString& statusKey)
{
    if (statusKey == m_lastStatus) {
        return;
    }
    m_lastStatus = statusKey;
    Q_EMIT lastStatusChanged();
}

// ---- server receipts ----

QString InvoicePrintTemplate::printFormatFolder()
{
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/OrbelPos/print-format");
    // The folder is made on every call, also when a caller only wants to look. If that fails, the
    // path is still returned and the format files are simply not found in it.
    QDir().mkpath(path);
    return path;
}

// Returns an empty string when there is no account or the folders cannot be made private. Callers
// must test for that before adding a file name: an empty folder plus "/42.html" would point to the
// root of the disk.
QString InvoicePrintTemplate::receiptCacheFolder() const
{
    const QString account = m_services.accountFolder ? m_services.accountFolder() : QString();
    if (account.isEmpty()) {
        return {};
    }
    const QString path = account + QStringLiteral("/receipts");
    // Every level private: the folder names which accounts printed here.
    if (account.startsWith(receiptsRoot() + QLatin1Char('/')) && !makePrivateFolder(receiptsRoot()))
        return {};
    // The account folder comes before the one inside it, so that each level gets its owner-only
    // permissions and neither is left as mkpath made it.
    if (!makePrivateFolder(account) || !makePrivateFolder(path)) {
        qCWarning(lcPrinting) << "cannot prepare the receipt cache folder";
        return {};
    }
    return path;
}

// Both files must be there for this to be true. html() does not ask here: it reads format.css by
// itself and does not need format.html.
bool InvoicePrintTemplate::hasSystemFormat() const
{
    const QDir dir(printFormatFolder());
    return dir.exists(QStringLiteral("format.html")) && dir.exists(QStringLiteral("format.css"));
}

QString InvoicePrintTemplate::printOnlyStyle()
{
    return QString::fromUtf8(kPrintOnlyStyle);
}

// Takes three kinds of input. A bare fragment is wrapped in the built-in page, a full page gets
// the print-only style at the end of its head, and a page without a closing head tag gets it in
// front.
QString InvoicePrintTemplate::prepareForPrinting(const QString& given)
{
    // The server's receipt holds its names as stored: none turns the text
    // that follows it around on paper.
    const QString page = DisplayFormat::withoutBidiControls(given);
    // The test leaves out the closing bracket so that a tag with attributes, such as one with
    // lang="es", also counts as a full page. Wrapping such a page would put one document inside
    // another.
    if (!page.contains(QLatin1String("<html"), Qt::CaseInsensitive)) {
        return pageHeadOpen() + QString::fromUtf8(kBuiltInStylesheet) + kBodyOpen + printOnlyStyle() + page
            + QStringLiteral("</body></html>");
    }
    const qsizetype head = page.indexOf(QLatin1String("</head>"), 0, Qt::CaseInsensitive);
    if (head < 0) {
        return printOnlyStyle() + page;
    }
    QString out = page;
    // Just before the closing tag, the style comes after the page's own head styles and so wins
    // over rules of equal weight.
    out.insert(head, printOnlyStyle());
    return out;
}

// Null covers every reason not to use the file: no folder, no such file, bytes that are not UTF-8,
// or a text too short to be a receipt. The caller cannot tell these apart.
std::optional<QString> InvoicePrintTemplate::cachedSystemInvoice(qint64 id) const
{
    const QString folder = receiptCacheFolder();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    QFile file(folder + QLatin1Char('/') + QString::number(id) + QStringLiteral(".html"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString content = decoder(file.readAll());
    // hasError() means something only after the decoding above. Files of 400 characters or fewer
    // are refused. A page stored by prefetchPrintReceipt() passes even when the server sent just
    // 250 characters, because the print-only style added to it is by itself longer than 400.
    if (decoder.hasError() || graphemeCount(content) <= 400) {
        return std::nullopt;
    }
    return content;
}

// Reads first and removes afterwards, since the file is gone once this returns. The file is also
// removed when its content was refused, so a damaged copy does not stay behind. Neither the
// revision nor the status changes.
std::optional<QString> InvoicePrintTemplate::takeCachedSystemInvoice(qint64 id) const
{
    std::optional<QString> content = cachedSystemInvoice(id);
    const QString folder = receiptCacheFolder();
    if (!folder.isEmpty())
        QFile::remove(folder + QLatin1Char('/') + QString::number(id) + QStringLiteral(".html"));
    return content;
}

void InvoicePrintTemplate::clearReceiptCache() const
{
    // The empty test matters: QDir with an empty path means the working folder, and
    // removeRecursively() would delete that. The account folder is removed separately because the
    // service may name one outside the receipts root. The root is then removed with the receipts
    // of all accounts in it.
    const QString account = m_services.accountFolder ? m_services.accountFolder() : QString();
    if (!account.isEmpty())
        QDir(account).removeRecursively();
    QDir(receiptsRoot()).removeRecursively();
}

// Reports its outcome through the status and the revision, not through exceptions: a failed
// download is logged and ends in the same place as a reply that could not be stored.
QCoro::Task<void> InvoicePrintTemplate::prefetchPrintReceipt(qint64 saleId, QString token)
{
    // This object may be deleted while the download runs. The pointer then turns null, and the
    // check after the wait ends the coroutine before a member is touched.
    QPointer<InvoicePrintTemplate> self(this);
    // Taken before the wait: a change of account meanwhile must not put this
    // receipt in another account's folder.
    const QString folder = receiptCacheFolder();
    // A copy, so that the function being awaited stays alive in this coroutine even if m_services
    // goes away with its owner.
    const auto fetch = m_services.fetch;
    bool stored = false;
    try {
        // Thrown inside the try block so that a missing source takes the same way as a failed
        // download, and the status is still set below.
        if (!fetch) {
            throw std::runtime_error("no receipt source");
        }
        const QJsonObject reply =
            co_await fetch(QStringLiteral("sell/") + QString::number(saleId) + QStringLiteral("/print-receipt"), token);
        const QJsonValue data = reply.value(QLatin1String("data"));
        // The page is accepted in two shapes: {"data": {"html": ...}} or {"html": ...} at the top
        // level.
        const QJsonObject source = data.isObject() ? data.toObject() : reply;
        const std::optional<QString> page = textAt(source, "html");
        // Pages of 200 characters or fewer are not stored, and nothing is stored without an
        // account folder. In both cases stored stays false, and an earlier copy of the receipt is
        // left as it was.
        if (page && graphemeCount(*page) > 200 && !folder.isEmpty()) {
            // QSaveFile writes to a temporary file and puts it in place on commit. A write that
            // breaks off thus leaves the earlier receipt whole instead of half a page.
            QSaveFile file(folder + QLatin1Char('/') + QString::number(saleId) + QStringLiteral(".html"));
            if (file.open(QIODevice::WriteOnly)) {
                // Set while the file is still empty, so the customer's data is not written under
                // wider permissions.
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
                file.write(prepareForPrinting(*page).toUtf8());
                // commit() also fails when an earlier write failed, so stored is true only for a
                // complete file.
                stored = file.commit();
            }
        }
    } catch (const std::exception& error) {
        qCInfo(lcPrinting) << "receipt download failed for sale" << saleId << error.what();
    } catch (...) {
        // Catches what does not derive from std::exception; without this, such an error would
        // leave the coroutine and the status would not be set.
        qCInfo(lcPrinting) << "receipt download failed for sale" << saleId;
    }
    if (!self) {
        co_return;
    }
    if (stored) {
        // Counts stored receipts, so a receipt downloaded again for the same sale is noticed too,
        // even though the status key does not change.
        ++self->m_revision;
        Q_EMIT self->revisionChanged();
        self->setLastStatus(QStringLiteral("print.systemFormat"));
    } else {
        // Reached by failed downloads and by replies that were too short or could not be written.
        // An earlier copy that can still be read gives the milder status.
        self->setLastStatus(self->cachedSystemInvoice(saleId) ? QStringLiteral("print.savedOffline")
                                                              : QStringLiteral("print.formatFailed"));
    }
}

// ---- built-in invoice ----

QString InvoicePrintTemplate::html(const std::optional<InvoiceSale>& sale, const std::optional<QJsonObject>& detail) const
{
    // The detail replaces the sale's own record only when its id matches: for sale 42, a detail
    // that belongs to 41 is ignored and the sale's raw record prints. Without a sale the detail is
    // used as it is. With neither, the invoice still prints, with dashes for its number and date
    // and zeros for its amounts.
    std::optional<QJsonObject> record;
    if (sale) {
        record = sale->raw;
        if (detail && JSONValue::toInt(detail->value(QLatin1String("id"))) == std::optional<std::int64_t>(sale->id)) {
            record = detail;
        }
    } else {
        record = detail;
    }

    QString stylesheet = QString::fromUtf8(kBuiltInStylesheet);
    // Optional: when the file is missing, unreadable or empty, the built-in style sheet is used
    // alone.
    QFile css(printFormatFolder() + QStringLiteral("/format.css"));
    if (css.open(QIODevice::ReadOnly)) {
        const QString business = QString::fromUtf8(css.readAll());
        if (!business.isEmpty()) {
            stylesheet = business + QLatin1Char('\n') + stylesheet;
        }
    }
    // The record's names, lines and addresses as the server sent them: none
    // turns the text that follows it around on paper.
    return pageHeadOpen() + stylesheet + kBodyOpen
        + DisplayFormat::withoutBidiControls(composedBody(record.value_or(QJsonObject()), sale))
        + QStringLiteral("</body></html>");
}

// Reads the record first, falls back to the sale for the few fields it also has, and then writes
// the blocks in the order they appear on paper. Values are kept raw while they are compared and
// are escaped when they go into the markup, except those noted below.
QString InvoicePrintTemplate::composedBody(const QJsonObject& d, const std::optional<InvoiceSale>& sale) const
{
    // Number and date are escaped here, at the start, and are HTML from then on. Escaping them
    // again would print the entities themselves.
    const QString invoiceNo =
        htmlEscape(textAt(d, "invoice_no").value_or(sale ? sale->invoiceNo : QStringLiteral("\u2014")));
    const QString date = htmlEscape(textAt(d, "transaction_date").value_or(sale ? sale->date : QStringLiteral("\u2014")));
    const QJsonObject contact = dict(d, "contact");
    QString customerName = QStringLiteral("\u2014");
    if (auto name = firstText(contact, {"name", "supplier_business_name"})) {
        customerName = *name;
    } else if (sale) {
        customerName = sale->contactName;
    }
    const QString companyName = textOr(contact, "supplier_business_name");
    const QString mobile = firstText(contact, {"mobile", "contact_no"}).value_or(QString());
    const QString landline = textOr(contact, "landline");
    const QString alternate = textOr(contact, "alternate_number");
    const QString email = textOr(contact, "email");
    const QString taxNumber = textOr(contact, "tax_number");
    const QString contactCode = textOr(contact, "contact_id");
    // A customer_pin on the record itself goes before the fields of the contact.
    QString pin;
    if (auto value = textAt(d, "customer_pin")) {
        pin = *value;
    } else {
        pin = firstText(contact, {"customer_pin", "repair_portal_pin", "custom_field1"}).value_or(QString());
    }
    const QString customerAddress =
        joinPresent(contact, {"address_line_1", "address_line_2", "city", "state", "zip_code", "country"});

    const QJsonObject location = dict(d, "location");
    const QString locationName = textOr(location, "name");
    const QString locationAddress = joinPresent(location, {"landmark", "city", "state", "zip_code", "country"});
    const QString locationMobile = textAt(location, "mobile").value_or(textOr(d, "location_mobile"));
    const QString locationEmail = textOr(location, "email");
    const QString locationWebsite = textOr(location, "website");
    const QString locationAlternate = textOr(location, "alternate_number");

    // The logo is looked for in the location, then in the record, then in the local settings. The
    // first source that yields a value ends the search.
    std::optional<QString> logoSource = textAt(location, "logo");
    if (!logoSource) {
        logoSource = firstText(d, {"logo", "business_logo"});
    }
    if (!logoSource) {
        const QVariant stored = QSettings().value(QStringLiteral("orbelpos_invoice_logo"));
        // A key that was never set gives an invalid value, not a string, and so leaves the logo
        // unset.
        if (stored.typeId() == QMetaType::QString) {
            logoSource = stored.toString();
        }
    }

    const QString businessName = htmlEscape(textOr(d, "business_name", QStringLiteral("OrbelPos")));
    QString paymentState;
    if (auto value = textAt(d, "payment_status")) {
        paymentState = *value;
    } else if (sale) {
        paymentState = sale->paymentStatus;
    }
    // As the program says it, never the server's code ("Pago paid").
    paymentState = L10n::paymentState(paymentState, true);
    // The dash stands for no state. Clearing it makes the document line leave out its "Pago" part
    // altogether.
    if (paymentState == QStringLiteral("\u2014"))
        paymentState.clear();
    paymentState = htmlEscape(paymentState);

    QString logo;
    if (logoSource && !logoSource->isEmpty()) {
        QString src = *logoSource;
        // Must come before the "http" test: an address starting with two slashes names its own
        // host, and would otherwise be joined to the server's address as if it were a path.
        if (src.startsWith(QLatin1String("//"))) {
            src.prepend(QLatin1String("https:"));
        }
        // A relative path is joined to the server's address with exactly one slash: the base loses
        // its trailing ones, "uploads/logo.png" gets one in front, and "/uploads/logo.png" keeps
        // its own.
        if (!src.startsWith(QLatin1String("http"))) {
            QString base = m_services.serverBaseURL ? m_services.serverBaseURL().toString() : QString();
            while (base.startsWith(QLatin1Char('/'))) {
                base.remove(0, 1);
            }
            while (base.endsWith(QLatin1Char('/'))) {
                base.chop(1);
            }
            src = base + (src.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + src;
        }
        // The picture is still an address here. The PDF page loads nothing from outside, so it has
        // to be written into the document before it can show there.
        logo = QStringLiteral("<img src=\"%1\" alt=\"Logo\" style=\"max-height:56px;max-width:72px;object-fit:contain;"
                              "margin-right:10px;\">")
                   .arg(htmlEscape(src));
    }

    QString businessLines;
    // Empty values print no line, not even their label. Only the value is escaped; open and close
    // go in as markup and must be fixed texts.
    const auto bizLine = [&businessLines](const QString& value, const QString& open, const QString& close) {
        if (!value.isEmpty()) {
            businessLines += open + htmlEscape(value) + close + QLatin1Char('\n');
        }
    };
    bizLine(locationName, QStringLiteral("<p class='biz-line'><b>"), QStringLiteral("</b></p>"));
    bizLine(locationAddress, QStringLiteral("<p class='biz-line'>"), QStringLiteral("</p>"));
    bizLine(locationMobile, QStringLiteral("<p class='biz-line'><b>Móvil:</b> "), QStringLiteral("</p>"));
    bizLine(locationAlternate, QStringLiteral("<p class='biz-line'><b>Tel. alt.:</b> "), QStringLiteral("</p>"));
    bizLine(locationEmail, QStringLiteral("<p class='biz-line'><b>Email:</b> "), QStringLiteral("</p>"));
    bizLine(locationWebsite, QStringLiteral("<p class='biz-line'>"), QStringLiteral("</p>"));

    // The name line is written even when other details are missing, so the customer block is never
    // without its first line.
    QString customerLines = QStringLiteral("<p class='biz-line' style='font-size:13px;margin:0 0 3px;'><strong>")
        + htmlEscape(customerName) + QStringLiteral("</strong></p>\n");
    const auto line = [&customerLines](const QString& value, const QString& open) {
        if (!value.isEmpty()) {
            customerLines += open + htmlEscape(value) + QStringLiteral("</p>\n");
        }
    };
    // A contact without a name of its own is shown under its business name, which would otherwise
    // appear twice.
    if (companyName != customerName) {
        line(companyName, QStringLiteral("<p class='biz-line'>"));
    }
    line(mobile, QStringLiteral("<p class='biz-line'><b>Móvil:</b> "));
    line(landline, QStringLiteral("<p class='biz-line'><b>Fijo:</b> "));
    line(alternate, QStringLiteral("<p class='biz-line'><b>Alt.:</b> "));
    line(email, QStringLiteral("<p class='biz-line'><b>Email:</b> "));
    line(taxNumber, QStringLiteral("<p class='biz-line'><b>RUC/NIT:</b> "));
    line(customerAddress, QStringLiteral("<p class='biz-line'>"));
    line(contactCode, QStringLiteral("<p class='biz-line'><b>ID:</b> "));
    // The text "active" is treated as no PIN and is not printed.
    if (!pin.isEmpty() && pin != QLatin1String("active")) {
        customerLines += QStringLiteral(
                             "<p class=\"biz-line\" style=\"margin:4px 0 0;\"><span style=\"font-size:12px;font-weight:bold;\">"
                             "PIN portal del cliente:</span> <span style=\"display:inline-block;background:#000;color:#fff;"
                             "font-size:11px;font-weight:bold;letter-spacing:1px;padding:2px 6px;border-radius:3px;\">")
            + htmlEscape(pin) + QStringLiteral("</span></p>\n");
    }
    // All three parts are already escaped at this point, so they are joined as they are.
    QString documentLine = QStringLiteral("<b>Factura</b> ") + invoiceNo + QStringLiteral(" &nbsp; <b>Fecha</b> ") + date;
    if (!paymentState.isEmpty()) {
        documentLine += QStringLiteral(" &nbsp; <b>Pago</b> ") + paymentState;
    }

    // Totals.
    const double finalTotal = number(d, "final_total");
    const double beforeTax = number(d, "total_before_tax");
    const double tax = number(d, "tax_amount");
    double discount = number(d, "discount_amount");
    // A percentage off the invoice prints as the money it took off the lines.
    if (JSONValue::toString(d.value(QLatin1String("discount_type"))) == QLatin1String("percentage")) {
        // 10 percent on 200.00 before tax prints as 20.00. When the amount before tax is missing
        // or 0 there is nothing to take the percentage of, so the figure comes from the stored
        // sale lines. Other discount types keep discount_amount as money.
        discount = beforeTax > 0 ? beforeTax * discount / 100 : StoredSaleFigures::totals(d).invoiceDiscount;
    }
    // Returns are left out, not subtracted: for a total of 80 paid with 100 and 20 given back,
    // "Pagado" shows 100.00 and nothing is pending.
    double paid = 0;
    for (const QJsonObject& payment : JSONValue::toArray(d.value(QLatin1String("payment_lines")))) {
        if (isReturnLine(payment)) {
            continue;
        }
        paid += number(payment, "amount");
    }
    // Without an amount before tax, the final total stands in for the subtotal, so the row does
    // not show 0.00 above a real total.
    QString totals = QStringLiteral("<tr><td>Subtotal</td><td>") + amount(beforeTax > 0 ? beforeTax : finalTotal)
        + QStringLiteral("</td></tr>\n");
    // The limit of 0.001 instead of 0 keeps leftovers of floating-point arithmetic from printing a
    // row of 0.00. Tax and the pending amount use the same limit.
    if (discount > 0.001) {
        totals += QStringLiteral("<tr><td>Descuento</td><td>-") + amount(discount) + QStringLiteral("</td></tr>\n");
    }
    if (tax > 0.001) {
        totals += QStringLiteral("<tr><td>Impuesto</td><td>") + amount(tax) + QStringLiteral("</td></tr>\n");
    }
    totals += QStringLiteral("<tr class=\"total-row\"><td>Total</td><td>") + amount(finalTotal) + QStringLiteral("</td></tr>\n");
    totals += QStringLiteral("<tr><td>Pagado</td><td>") + amount(paid) + QStringLiteral("</td></tr>\n");
    // Held at 0 so that paying more than the total does not show as a negative debt.
    const double due = std::max(finalTotal - paid, 0.0);
    if (due > 0.001) {
        totals += QStringLiteral("<tr class=\"due-row\"><td>Pendiente</td><td>") + amount(due) + QStringLiteral("</td></tr>\n");
    }

    QString body;
    // The print-content element opened here stays open until the last piece below, and the header
    // row until the end of the customer card. Blocks added in between must close all their own
    // elements or the layout breaks.
    body += QStringLiteral("<div class=\"print-content\">\n<div class=\"header-row\">\n");
    body += QStringLiteral("<div class=\"header-col card\"><div class=\"logo-row\" style=\"display:flex;align-items:flex-start;gap:10px;\">")
        + logo + QStringLiteral("<div style=\"flex:1;\"><p class=\"biz-name\">") + businessName + QStringLiteral("</p>\n")
        + businessLines + QStringLiteral("</div></div></div>\n");
    // qrBlock() may return an empty text; the customer details then take the full width of the
    // card.
    body += QStringLiteral("<div class=\"header-col card customer-card\"><div class=\"customer-body\" "
                           "style=\"display:flex;gap:12px;align-items:flex-start;\">")
        + qrBlock(d, sale) + QStringLiteral("<div class=\"customer-info\" style=\"flex:1;min-width:0;\">\n") + customerLines
        + QStringLiteral("<p class=\"biz-line\" style=\"margin-top:8px;\">") + documentLine
        + QStringLiteral("</p>\n</div></div></div>\n</div>\n");
    body += usbExamBlock(d);
    body += repairTicketBlock(d);
    body += productCards(d);
    body += QStringLiteral("\n<div class=\"bottom-grid\">\n<div class=\"bottom-col\"><div class=\"totals-head\">Pagos</div>"
                           "<table class=\"payment-table\"><thead><tr><th>Método</th><th class=\"text-right\">Total</th>"
                           "<th class=\"text-right\">Fecha</th></tr></thead><tbody>\n")
        + paymentRows(d, date) + QStringLiteral("</tbody></table></div>\n");
    body += QStringLiteral("<div class=\"bottom-col\"><div class=\"totals-wrap\"><div class=\"totals-head\">Total</div>"
                           "<table class=\"totals-table\"><tbody>\n")
        + totals + QStringLiteral("</tbody></table></div></div>\n</div>\n</div>\n");
    return body;
}

// Fills name and SKU from one source after another, and a value once found is not replaced: the
// line itself, its nested product, the catalogue by variation, the catalogue by product. Quantity
// and unit price go back through the reference parameters.
InvoicePrintTemplate::CatalogNames InvoicePrintTemplate::resolvedLine(const QJsonObject& line, int index,
                                                                      double& quantity, double& unitPrice) const
{
    CatalogNames names{firstText(line, {"product_name", "name"}).value_or(QString()),
                       firstText(line, {"sub_sku", "sku"}).value_or(QString())};
    const QJsonValue product = line.value(QLatin1String("product"));
    // The nested product is asked only when the line has no name, so a line with a name but no SKU
    // gets its SKU from the catalogue instead.
    if (names.name.isEmpty() && product.isObject()) {
        names.name = textOr(product.toObject(), "name");
        if (names.sku.isEmpty()) {
            names.sku = textOr(product.toObject(), "sku");
        }
    }
    // Looked up even when the name is known, because the SKU may still be missing.
    if (const auto variationId = JSONValue::toInt(line.value(QLatin1String("variation_id")));
        variationId && m_services.catalogByVariation) {
        if (const auto row = m_services.catalogByVariation(*variationId)) {
            if (names.name.isEmpty()) {
                names.name = row->name;
            }
            if (names.sku.isEmpty()) {
                names.sku = row->sku;
            }
        }
    }
    const auto productId = JSONValue::toInt(line.value(QLatin1String("product_id")));
    // Unlike the variation, the product is looked up only while the name is still missing.
    if (names.name.isEmpty() && productId && m_services.catalogByProduct) {
        if (const auto row = m_services.catalogByProduct(*productId)) {
            names.name = row->name;
            if (names.sku.isEmpty()) {
                names.sku = row->sku;
            }
        }
    }
    if (names.name.isEmpty()) {
        // The name is never left empty: product 57 becomes "Producto #57", and the third line
        // without a product id (index 2) becomes "Producto #3".
        names.name = QStringLiteral("Producto #") + QString::number(productId ? *productId : index + 1);
    }
    quantity = number(line, "quantity");
    unitPrice = number(line, "unit_price_inc_tax");
    if (unitPrice == 0) {
        // Worked out from the price before its discount: a line given away
        // prints at 0, as the total counts it.
        unitPrice = StoredSaleFigures::line(line).unitWithTax();
    }
    return names;
}

QString InvoicePrintTemplate::productCards(const QJsonObject& d) const
{
    const QList<QJsonObject> lines = JSONValue::toArray(d.value(QLatin1String("sell_lines")));
    if (lines.isEmpty()) {
        return QStringLiteral("<p>Sin productos</p>");
    }
    // A table of warranty names keyed by id as text, such as {"3": "6 meses"}. It is used for
    // lines that carry a warranty_id but no warranty_name.
    const QJsonValue warranties = d.value(QLatin1String("__warranties"));
    // Ends with a semicolon, because the row template adds further rules right after it.
    const QString cell = QStringLiteral("padding:7px 4px;border-bottom:1px solid #e2e8f0;");
    QString rows;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject& line = lines.at(i);
        double quantity = 0;
        double unitPrice = 0;
        const CatalogNames names = resolvedLine(line, i, quantity, unitPrice);
        const QString note = firstText(line, {"sell_line_note", "note"}).value_or(QString());
        QString warranty = textOr(line, "warranty_name");
        if (warranty.isEmpty() && warranties.isObject()) {
            if (const auto id = JSONValue::toInt(line.value(QLatin1String("warranty_id")))) {
                const QJsonValue name = warranties.toObject().value(QString::number(*id));
                if (name.isString()) {
                    warranty = name.toString();
                }
            }
        }
        QString product = QStringLiteral("<div style=\"font-weight:600;\">") + htmlEscape(names.name) + QStringLiteral("</div>");
        if (!names.sku.isEmpty()) {
            product += QStringLiteral("<div class=\"pm-card__meta\">") + htmlEscape(names.sku) + QStringLiteral("</div>");
        }
        if (!warranty.isEmpty()) {
            product += QStringLiteral("<div style='margin-top:3px;font-size:11px;color:#18734a;font-weight:700;'>Garantía: ")
                + htmlEscape(warranty) + QStringLiteral("</div>");
        }
        if (!note.isEmpty()) {
            product += QStringLiteral("<div style='margin-top:2px;font-size:11px;color:#475569;'>") + htmlEscape(note)
                + QStringLiteral("</div>");
        }
        // All values go in through a single arg() call, which replaces the markers in one pass.
        // With chained calls, a product name containing "%4" would itself be filled in. The line
        // total uses the unrounded price: 3 at 2.50 give 7.50.
        rows += QStringLiteral("<tr><td style=\"%1color:#64748b;\">%2</td><td style=\"%1\">%3</td>"
                               "<td style=\"%1text-align:right;\">%4</td><td style=\"%1text-align:right;\">%5</td>"
                               "<td style=\"%1text-align:right;font-weight:700;\">%6</td></tr>\n")
                    .arg(cell, QString::number(i + 1), product, amount(quantity), money(unitPrice),
                         money(quantity * unitPrice));
    }
    const QString left = QStringLiteral("text-align:left;padding:6px 4px;border-bottom:2px solid #0f172a;");
    const QString right = QStringLiteral("text-align:right;padding:6px 4px;border-bottom:2px solid #0f172a;");
    // The rows are added after arg() has run, so percent signs in product names are not taken for
    // markers.
    return QStringLiteral("<table style=\"width:100%;border-collapse:collapse;font-size:12px;\"><thead><tr>"
                          "<th style=\"%1\">#</th><th style=\"%1\">Producto</th><th style=\"%2\">Cant.</th>"
                          "<th style=\"%2\">Precio</th><th style=\"%2\">Total</th></tr></thead><tbody>\n")
               .arg(left, right)
        + rows + QStringLiteral("</tbody></table>");
}

// The date arrives already escaped from composedBody() and goes in unchanged. Returns are filtered
// with the same test as the paid sum, so the rows shown add up to "Pagado".
QString InvoicePrintTemplate::paymentRows(const QJsonObject& d, const QString& date) const
{
    QList<QJsonObject> lines;
    for (const QJsonObject& line : JSONValue::toArray(d.value(QLatin1String("payment_lines")))) {
        if (!isReturnLine(line)) {
            lines.append(line);
        }
    }
    // With no payment, or returns alone, one row with a dash and a zero amount keeps the table
    // from being empty.
    if (lines.isEmpty()) {
        return QStringLiteral("<tr><td>\u2014</td><td class=\"text-right\">") + money(0)
            + QStringLiteral("</td><td class=\"text-right\">") + date + QStringLiteral("</td></tr>\n");
    }
    QString rows;
    for (const QJsonObject& line : lines) {
        // A line without a method counts as cash, for its label as well as its colour.
        const QString method = textOr(line, "method", QStringLiteral("cash"));
        const QString label =
            htmlEscape(m_services.paymentLabel ? m_services.paymentLabel(method, line) : method);
        const std::optional<QString> paidOn = textAt(line, "paid_on");
        // A payment without its own date shows the invoice date. Only paid_on is escaped here,
        // since date already is.
        const QString lineDate = paidOn ? htmlEscape(*paidOn) : date;
        static const QHash<QString, QString> colours = {
            {QStringLiteral("cash"), QStringLiteral("#16a34a")},  {QStringLiteral("card"), QStringLiteral("#2563eb")},
            {QStringLiteral("yappy"), QStringLiteral("#0284c7")}, {QStringLiteral("bank_transfer"), QStringLiteral("#7c3aed")},
        };
        // The table's keys are lower case, so "Cash" finds the same colour as "cash". Other
        // methods get the teal default. It must stay a six-digit colour, because the row
        // background adds two digits: "#16a34a" becomes "#16a34a18", about 9 percent opaque.
        const QString colour = colours.value(method.toLower(), QStringLiteral("#0f766e"));
        const QString style = QStringLiteral("color:%1;font-weight:700;padding:6px 4px;").arg(colour);
        // The method colour with "18" appended as its alpha.
        rows += QStringLiteral("<tr style=\"background:") + colour + QStringLiteral("18;\"><td style=\"") + style
            + QStringLiteral("\">") + label + QStringLiteral("</td><td class=\"text-right\" style=\"") + style
            + QStringLiteral("\">") + money(number(line, "amount"))
            + QStringLiteral("</td><td class=\"text-right\" style=\"padding:6px 4px;\">") + lineDate
            + QStringLiteral("</td></tr>\n");
    }
    return rows;
}

// Tries the record's own address first, then one built from its token, then the sale's. An empty
// result tells qrBlock() to encode something else. The address is returned unescaped, so it must
// be escaped before it is put into HTML.
QString InvoicePrintTemplate::invoicePublicURL(const QJsonObject& d, const std::optional<InvoiceSale>& sale) const
{
    if (const auto url = textAt(d, "invoice_url"); url && !url->isEmpty()) {
        return *url;
    }
    if (const auto token = textAt(d, "invoice_token"); token && !token->isEmpty() && m_services.serverBaseURL) {
        QUrl base = m_services.serverBaseURL();
        QString path = base.path();
        // Keeps a server that lives under a path: "/pos" becomes "/pos/" and then "/pos/invoice/"
        // plus the token. Without the slash the two names would run together.
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        base.setPath(path + QStringLiteral("invoice/") + *token);
        return base.toString(QUrl::FullyEncoded);
    }
    if (sale && sale->invoiceURL) {
        return sale->invoiceURL->toString(QUrl::FullyEncoded);
    }
    return {};
}

// Puts the invoice's public address into a QR picture, or the invoice number when there is no
// address, so the code still identifies the sale.
QString InvoicePrintTemplate::qrBlock(const QJsonObject& d, const std::optional<InvoiceSale>& sale) const
{
    QString content = invoicePublicURL(d, sale);
    if (content.isEmpty()) {
        content = textOr(d, "invoice_no", QStringLiteral("factura"));
    }
    const std::optional<QByteArray> png = qrPNGBase64(content);
    // A QR picture that cannot be made does not stop the invoice: the block is left out and the
    // rest prints.
    if (!png) {
        return {};
    }
    // The picture is embedded as data, so it shows on a page that loads nothing from outside.
    // Base64 has no characters that HTML would need escaped.
    return QStringLiteral("<div class=\"customer-qr\" style=\"flex:0 0 92px;\"><img src=\"data:image/png;base64,")
        + QString::fromLatin1(*png)
        + QStringLiteral("\" alt=\"QR\" width=\"88\" height=\"88\" style=\"display:block;border:1px solid #e2e8f0;"
                         "border-radius:6px;background:#fff;\"></div>");
}
