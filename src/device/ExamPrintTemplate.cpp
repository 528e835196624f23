/*
 * Builds the HTML of a USB inspection report and rebuilds its input from a stored JSON record. For
 * an invoice, invoiceBlock reads the test states, the examination and the panic findings from the
 * record, fills a Context and hands it to fragment; document takes a Context made by its caller.
 * Both use the same body and the same rule table, and differ in whether the style covers the page
 * or only what sits under .orbel-exam. The invoice template reaches invoiceBlock through a hook,
 * so installInvoiceHook has to run first.
 */
#include "device/ExamPrintTemplate.h"

#include "device/DeviceText_p.h"
#include "device/HardwareExamCatalog.h"
#include "device/OrbelUSBVerdict.h"

#include "core/JSONValue.h"
#include "printing/HtmlEscape.h"
#include "printing/InvoicePrintTemplate.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <array>

using namespace orbel::device;

namespace ExamPrintTemplate {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");
const QString kDash = QStringLiteral("\u2014");

// Both pointers refer to string literals, so a rule owns nothing and can be copied freely. The
// text is read back as UTF-8.
struct Rule {
    const char* selector;
    const char* declarations;
};

// The report's style sheet: 48 rules in print order.
const std::array<Rule, 48>& rules()
{
    // The number of rules stands here and in the return type, and both must change when a rule is
    // added. A size larger than the list would leave entries with null pointers, which the two
    // style writers would still go through. Order counts as well, because in CSS the later of two
    // rules with equal specificity wins.
    static const std::array<Rule, 48> sheet{{
        {"@page", "size:A4;margin:12mm"},
        {"*", "box-sizing:border-box"},
        {".orbel-exam, body",
         "color:#122018;font:12px/1.45 -apple-system,\"Helvetica Neue\",Helvetica,Arial,sans-serif"},
        {"body", "margin:0"},
        {".head", "display:flex;align-items:center;gap:14px;padding:0 0 12px;border-bottom:3px solid #0f6f6c"},
        {".logo", "height:46px;max-width:140px;object-fit:contain"},
        {".brand", "flex:1"},
        {".brand h1", "margin:0;font-size:20px;letter-spacing:-.02em;color:#0b3d3b"},
        {".brand p", "margin:2px 0 0;color:#5b6d68;font-size:11px"},
        {".doc", "text-align:right"},
        {".doc .kind",
         "display:inline-block;background:#0f6f6c;color:#fff;font-size:10px;font-weight:800;letter-spacing:.08em;"
         "padding:4px 8px;border-radius:4px"},
        {".doc .when", "margin-top:6px;font-size:11px;color:#5b6d68"},
        {".meta",
         "display:grid;grid-template-columns:1fr 1fr;gap:8px 18px;margin:14px 0;padding:10px 12px;background:#f3f8f7;"
         "border:1px solid #d7e6e3;border-radius:8px"},
        {".meta .lbl", "font-size:9px;font-weight:800;letter-spacing:.06em;text-transform:uppercase;color:#6a7c77"},
        {".meta .val", "font-size:13px;font-weight:650"},
        {"h2",
         "margin:16px 0 8px;font-size:12px;text-transform:uppercase;letter-spacing:.08em;color:#0f6f6c;"
         "border-bottom:1px solid #d7e6e3;padding-bottom:4px"},
        {".kvs", "display:grid;grid-template-columns:1fr 1fr;gap:0;border:1px solid #d7e6e3;border-radius:8px;overflow:hidden"},
        {".kv", "display:flex;gap:8px;padding:6px 10px;border-bottom:1px solid #edf3f2"},
        {".kv:nth-child(4n+3), .kv:nth-child(4n+4)", "background:#f7fbfa"},
        {".k", "width:38%;color:#5b6d68;font-size:11px"},
        {".v", "flex:1;font-weight:650;word-break:break-all"},
        {"table.grid", "width:100%;border-collapse:collapse"},
        {"table.grid th",
         "text-align:left;font-size:10px;letter-spacing:.06em;text-transform:uppercase;color:#fff;background:#0f6f6c;"
         "padding:7px 10px"},
        {"table.grid td", "border-bottom:1px solid #e4eeec;padding:7px 10px"},
        {"table.grid tr:nth-child(even) td", "background:#f7fbfa"},
        {".tests", "display:grid;grid-template-columns:repeat(5,1fr);gap:6px"},
        {".test", "border:1px solid #d7e6e3;border-radius:8px;padding:6px 4px 7px;text-align:center;background:#fff"},
        {".test .t", "font-size:9px;font-weight:800;line-height:1.2;margin-bottom:4px"},
        {".test .hint", "font-size:7px;font-weight:800;letter-spacing:.04em;color:#0f6f6c;margin-bottom:3px"},
        {".ok,.bad,.na",
         "display:inline-block;min-width:44px;padding:2px 6px;border-radius:999px;font-size:9px;font-weight:800;"
         "letter-spacing:.04em"},
        {".ok", "background:#d9f6e4;color:#0d6b3a"},
        {".bad", "background:#fde2e2;color:#a61b1b"},
        {".na", "background:#e8edf0;color:#5b6770"},
        {"em", "font-style:normal;font-size:8px;font-weight:800;color:#0f6f6c;margin-left:6px"},
        {".sum", "display:flex;gap:8px;margin:10px 0 0"},
        {".pill", "flex:1;text-align:center;padding:8px;border-radius:8px;font-size:11px;font-weight:700"},
        {".pill b", "display:block;font-size:18px"},
        {".signs", "display:grid;grid-template-columns:1fr 1fr;gap:24px;margin-top:22px"},
        {".sign", "border-top:1px solid #9aa8a4;padding-top:6px;min-height:48px;font-size:11px;color:#5b6d68"},
        {".foot", "margin-top:14px;font-size:10px;color:#6a7c77;border-top:1px dashed #c5d5d1;padding-top:8px"},
        {".note", "font-size:11px;color:#5b6d68;margin:0 0 8px"},
        {".orbelbar",
         "display:flex;align-items:center;gap:14px;margin:12px 0;padding:10px 12px;border:1px solid #d7e6e3;"
         "border-radius:10px;background:linear-gradient(90deg,#f3fbf9,#fff)"},
        {".score",
         "width:64px;height:64px;border-radius:50%;border:5px solid #0f6f6c;display:flex;flex-direction:column;"
         "align-items:center;justify-content:center"},
        {".score b", "font-size:20px;line-height:1"},
        {".score span", "font-size:10px;font-weight:800;color:#0f6f6c"},
        {".orbelname", "font-size:9px;font-weight:800;letter-spacing:.08em;text-transform:uppercase;color:#0f6f6c"},
        {".orbelhead", "font-size:14px;font-weight:700"},
        {".orbelfp", "font-family:ui-monospace,Menlo,monospace;font-size:12px;margin-top:2px"},
    }};
    return sheet;
}

// Writes the table unchanged for document, where the report owns the whole page and the page and
// body rules may apply.
QString pageStyle()
{
    QStringList lines;
    for (const Rule& rule : rules()) {
        lines.append(QStringLiteral("  %1{%2}").arg(QString::fromUtf8(rule.selector), QString::fromUtf8(rule.declarations)));
    }
    return lines.join(QLatin1Char('\n'));
}

// The same rules confined to the block: the page rule and the body rules
// would otherwise restyle the document the block sits in.
QString scopedStyle()
{
    QStringList lines;
    for (const Rule& rule : rules()) {
        const QString selector = QString::fromUtf8(rule.selector);
        if (selector.startsWith(QLatin1Char('@'))) {
            continue;
        }
        QStringList scoped;
        // Each part of a selector list needs a prefix of its own, since one prefix before the list
        // would confine only its first part. ".ok,.bad,.na" becomes ".orbel-exam .ok, .orbel-exam
        // .bad, .orbel-exam .na". Splitting at commas relies on the table having no selector with
        // a comma inside parentheses.
        for (QString part : selector.split(QLatin1Char(','))) {
            part = part.trimmed();
            if (part == QLatin1String("body")) {
                continue;
            }
            // The block's own class must not be prefixed, as ".orbel-exam .orbel-exam" would match
            // only a block nested in another. From ".orbel-exam, body" this part alone is left, so
            // the font and colour still reach the block.
            if (part == QLatin1String(".orbel-exam")) {
                scoped.append(part);
            } else if (part == QLatin1String("*")) {
                // The star has to cover the block element itself too; the prefixed form alone
                // would match only its descendants.
                scoped.append(QStringLiteral(".orbel-exam, .orbel-exam *"));
            } else {
                scoped.append(QStringLiteral(".orbel-exam ") + part);
            }
        }
        // The rule for body alone has no selector left at this point. Declarations without a
        // selector are not valid CSS, so the rule is left out.
        if (scoped.isEmpty()) {
            continue;
        }
        lines.append(QStringLiteral("  %1{%2}").arg(scoped.join(QStringLiteral(", ")), QString::fromUtf8(rule.declarations)));
    }
    return lines.join(QLatin1Char('\n'));
}

// One label and value row. Both texts are escaped here, so callers pass them plain. A blank value
// gives an empty string instead of a row, which lets identificationRows add fields without testing
// them and lets body notice that nothing was read.
QString kv(const QString& label, const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    return QStringLiteral("<div class=\"kv\"><span class=\"k\">") + htmlEscape(label) + QStringLiteral("</span><span class=\"v\">")
        + htmlEscape(trimmed) + QStringLiteral("</span></div>");
}

QString identificationRows(const PanicIPhoneBridge::Exam& e)
{
    QString rows;
    rows += kv(QStringLiteral("Equipo"), e.deviceName);
    rows += kv(QStringLiteral("Modelo"), e.model.isEmpty() ? e.productType : e.model);
    if (!e.productType.isEmpty() && e.productType != e.model) {
        rows += kv(QStringLiteral("ProductType"), e.productType);
    }
    rows += kv(QStringLiteral("iOS"), e.ios);
    rows += kv(QStringLiteral("IMEI"), e.imei);
    rows += kv(QStringLiteral("Serie"), e.serial);
    rows += kv(QStringLiteral("UDID"), e.udid);
    rows += kv(QStringLiteral("Color"), e.colorName);
    rows += kv(QStringLiteral("Almacenamiento"), e.storageGB);
    // The optional decides whether there is a row, not the number in it: a stored 0 would print as
    // "0%". The readers below leave the field unset for values under 1.
    if (e.batteryPercent) {
        rows += kv(QStringLiteral("Carga actual"), QString::number(*e.batteryPercent) + QLatin1Char('%'));
    }
    if (e.healthPercent) {
        rows += kv(QStringLiteral("Salud batería"), QString::number(*e.healthPercent) + QLatin1Char('%'));
    }
    if (e.cycles) {
        rows += kv(QStringLiteral("Ciclos"), QString::number(*e.cycles));
    }
    rows += kv(QStringLiteral("Nota batería"), e.batteryNote);
    static const QStringList battery{QStringLiteral("voltaje"), QStringLiteral("temperatura"),
                                     QStringLiteral("capacidad diseño"), QStringLiteral("capacidad actual")};
    static const QStringList identity{QStringLiteral("equipo"), QStringLiteral("modelo"), QStringLiteral("ios"),
                                      QStringLiteral("imei"), QStringLiteral("serie"), QStringLiteral("udid"),
                                      QStringLiteral("color"), QStringLiteral("producttype")};
    // The label and value pairs are walked twice so that the battery measurements come last,
    // wherever they stand in the list. The first pass also skips labels on the identity list,
    // whose rows come from the exam's own fields above. "IMEI" is compared as "imei" and skipped,
    // while "Voltaje" waits for the second pass.
    for (const auto& [label, value] : e.values) {
        const QString trimmed = label.trimmed();
        const QString lower = trimmed.toLower();
        if (trimmed.isEmpty() || battery.contains(lower) || identity.contains(lower)) {
            continue;
        }
        rows += kv(trimmed, value);
    }
    for (const auto& [label, value] : e.values) {
        if (battery.contains(label.toLower())) {
            rows += kv(label, value);
        }
    }
    return rows;
}

// The content shared by document and fragment, appended in print order. The standalone flag
// changes only the heading, and the panic table appears only when there are matches. Text from the
// context is escaped at the point where it is inserted, so the context must hold plain text; text
// escaped beforehand would show its entities on paper.
QString body(const Context& c)
{
    // Built once and used twice, for the score bar near the top and for the findings table near
    // the end, so the two agree. The exam may be absent here.
    const OrbelUSBVerdict verdict = OrbelUSBVerdict::build(c.exam, c.hardware);
    QString html;

    if (c.standalone) {
        const QString business = c.business.trimmed().isEmpty() ? QStringLiteral("OrbelPos") : c.business;
        const QString logo = c.logoURL.trimmed();
        // The locale is named outright, so the month name is in Spanish whatever language the
        // machine is set to.
        const QString when = QLocale(QStringLiteral("es_PA")).toString(c.date, QStringLiteral("d MMM yyyy \u00B7 HH:mm"));
        html += QStringLiteral("<div class=\"head\">");
        if (!logo.isEmpty()) {
            html += QStringLiteral("<img class=\"logo\" src=\"") + htmlEscape(logo) + QStringLiteral("\" alt=\"\">");
        }
        html += QStringLiteral("<div class=\"brand\"><h1>") + htmlEscape(business)
            + QStringLiteral("</h1><p>Laboratorio \u00B7 inspección USB de equipo</p></div>"
                             "<div class=\"doc\"><div class=\"kind\">INFORME DE INSPECCIÓN</div><div class=\"when\">")
            + htmlEscape(when) + QStringLiteral("</div></div></div>\n");
    } else {
        html += QStringLiteral("<h2>Informe de inspección USB</h2>\n");
    }

    html += QStringLiteral("<div class=\"orbelbar\"><div class=\"score\"><b>") + QString::number(verdict.score)
        + QStringLiteral("</b><span>Orbel ") + verdict.grade
        + QStringLiteral("</span></div><div><div class=\"orbelname\">Orbel Lab USB</div><div class=\"orbelhead\">")
        + htmlEscape(verdict.headline) + kDot + htmlEscape(verdict.batteryClass) + QStringLiteral("</div><div class=\"orbelfp\">")
        + htmlEscape(verdict.fingerprint) + QStringLiteral("</div></div></div>\n");

    QString customer = htmlEscape(c.customer);
    if (!c.customerMobile.isEmpty()) {
        customer += kDot + htmlEscape(c.customerMobile);
    }
    // Inserts both arguments as they are, so each caller escapes its value first. Escaping in here
    // would damage the customer text, which is already made of escaped parts.
    auto cell = [](const QString& label, const QString& value) {
        return QStringLiteral("<div><div class=\"lbl\">") + label + QStringLiteral("</div><div class=\"val\">") + value
            + QStringLiteral("</div></div>");
    };
    html += QStringLiteral("<div class=\"meta\">") + cell(QStringLiteral("Cliente"), customer)
        + cell(QStringLiteral("Hoja / documento"), htmlEscape(c.jobNo)) + cell(QStringLiteral("Técnico"), htmlEscape(c.technician))
        + cell(QStringLiteral("Equipo"), c.exam ? htmlEscape(c.exam->title()) : kDash) + QStringLiteral("</div>\n");

    QString rows = c.exam ? identificationRows(*c.exam) : QString();
    // Covers both a missing exam and one whose fields are all blank, so the section keeps its box
    // with a single row in it.
    if (rows.isEmpty()) {
        rows = QStringLiteral("<div class=\"kv\"><span class=\"v\">Sin lectura USB</span></div>");
    }
    html += QStringLiteral("<h2>Identificación del equipo</h2><div class=\"kvs\">") + rows + QStringLiteral("</div>\n");

    // Tests judged by eye or ear. Their cards carry the VISUAL hint while no result has been
    // recorded.
    static const QStringList visual{QStringLiteral("display"), QStringLiteral("touch"), QStringLiteral("cam_front"),
                                    QStringLiteral("cam_rear"), QStringLiteral("speaker"), QStringLiteral("earpiece"),
                                    QStringLiteral("mic")};
    int ok = 0;
    int failed = 0;
    int other = 0;
    QString cards;
    // The catalog decides which cards appear and in what order. A state stored under a key the
    // catalog lacks prints no card and is not counted, so the three totals add up to the number of
    // catalog tests.
    for (const auto& test : HardwareExamCatalog::tests()) {
        QString stored = QStringLiteral("not_applicable");
        // States are looked up by key first and by label second, so a map filled with labels works
        // as well. A test found under neither counts as not applicable.
        if (c.hardware.contains(test.key)) {
            stored = c.hardware.value(test.key);
        } else if (c.hardware.contains(test.label)) {
            stored = c.hardware.value(test.label);
        }
        const QString status = normalize(stored);
        QString badge;
        if (status == QLatin1String("good")) {
            ++ok;
            badge = QStringLiteral("<span class=\"ok\">OK</span>");
        } else if (status == QLatin1String("damaged")) {
            ++failed;
            badge = QStringLiteral("<span class=\"bad\">FALLA</span>");
        } else {
            ++other;
            badge = QStringLiteral("<span class=\"na\">N/A</span>");
        }
        QString hint;
        // A recorded result removes the VISUAL hint, and the USB hint can then take its place if
        // the exam has a flag for that key. The flag counts by being there, whatever its state: a
        // battery read as not applicable still shows USB above its N/A badge.
        if (status != QLatin1String("good") && status != QLatin1String("damaged") && visual.contains(test.key)) {
            hint = QStringLiteral("VISUAL");
        } else if (c.exam && c.exam->autoFlags.contains(test.key)) {
            hint = QStringLiteral("USB");
        }
        cards += QStringLiteral("<div class=\"test\"><div class=\"t\">") + htmlEscape(test.label) + QStringLiteral("</div>");
        if (!hint.isEmpty()) {
            cards += QStringLiteral("<div class=\"hint\">") + hint + QStringLiteral("</div>");
        }
        cards += badge + QStringLiteral("</div>");
    }
    html += QStringLiteral("<h2>Prueba de funciones</h2><p class=\"note\">USB no ejecuta cámara, pantalla ni audio. "
                           "OK/FALLA visual es del técnico. USB se leyó del dispositivo.</p><div class=\"tests\">")
        + cards + QStringLiteral("</div>\n");
    html += QStringLiteral("<div class=\"sum\"><div class=\"pill\" style=\"background:#d9f6e4;color:#0d6b3a\"><b>")
        + QString::number(ok) + QStringLiteral("</b>OK</div><div class=\"pill\" style=\"background:#fde2e2;color:#a61b1b\"><b>")
        + QString::number(failed)
        + QStringLiteral("</b>Fallas</div><div class=\"pill\" style=\"background:#e8edf0;color:#5b6770\"><b>")
        + QString::number(other) + QStringLiteral("</b>N/A \u00B7 no probado</div></div>\n");

    if (!c.matches.isEmpty()) {
        html += QStringLiteral("<h2>Hallazgos Panic</h2><table class=\"grid\"><thead><tr><th>Indicador</th><th>Nota</th></tr>"
                               "</thead><tbody>");
        for (const QJsonObject& match : c.matches) {
            const QString pattern = JSONValue::textAt(match, "pattern_value").value_or(kDash);
            const QString diagnosis = JSONValue::textAt(match, "diagnosis").value_or(QString());
            // Findings from panicMatches have an empty diagnosis, so they print the fixed wording
            // that asks for the cause to be checked. Only matches that come with a diagnosis show
            // their own text.
            html += QStringLiteral("<tr><td>") + htmlEscape(pattern) + QStringLiteral("</td><td>")
                + (diagnosis.isEmpty() ? QStringLiteral("Revisar causa probable \u00B7 no es un diagnóstico cerrado")
                                       : htmlEscape(diagnosis))
                + QStringLiteral("</td></tr>");
        }
        html += QStringLiteral("</tbody></table>\n");
    }

    html += QStringLiteral("<h2>Lectura Orbel (solo USB)</h2><table class=\"grid\"><thead><tr><th>Componente</th>"
                           "<th>Estado</th><th>Prueba</th><th>%</th><th>Evidencia</th></tr></thead><tbody>");
    // At most six findings are printed, in the verdict's own order. With no findings the table
    // keeps only its heading row.
    for (qsizetype i = 0; i < verdict.findings.size() && i < 6; ++i) {
        const auto& f = verdict.findings.at(i);
        html += QStringLiteral("<tr><td>") + htmlEscape(f.component) + QStringLiteral("</td><td>") + htmlEscape(f.status)
            + QStringLiteral("</td><td>") + htmlEscape(f.functionalTest) + QStringLiteral("</td><td>")
            + QString::number(f.confidence) + QStringLiteral("%</td><td>") + htmlEscape(f.evidence) + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</tbody></table>\n");

    // A customer given as the dash placeholder prints no name under the signature line, although
    // the dash itself still shows in the Cliente cell near the top.
    html += QStringLiteral("<div class=\"signs\"><div class=\"sign\">Firma del técnico<br>") + htmlEscape(c.technician)
        + QStringLiteral("</div><div class=\"sign\">Firma / acuse del cliente<br>")
        + (c.customer == kDash ? QString() : htmlEscape(c.customer)) + QStringLiteral("</div></div>\n");
    html += QStringLiteral("<div class=\"foot\">Inspección de taller. No es factura ni comprobante de pago. No se instala nada "
                           "en el iPhone. Face ID / Touch ID / cámara no tienen prueba funcional por USB.</div>");
    return html;
}

// A string, or a number as its decimal text; anything else is absent.
std::optional<QString> wordAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A missing key gives an undefined value, which fails both tests and so counts as absent, just
    // like null, a boolean, an array or an object.
    if (value.isString() || value.isDouble()) {
        return JSONValue::toString(value);
    }
    return std::nullopt;
}

// Returns the rest of the first line that starts with the label and a colon, ignoring case and
// leading blanks. For the label "Serie" the line "  serie: AB12 " gives "AB12". The colon is part
// of the match, so "Modelo" does not pick up a line that starts with "Modelo anterior:". An empty
// result can mean either no such line or nothing after the colon.
QString grab(const QString& label, const QString& text)
{
    const QString prefix = label.toLower() + QLatin1Char(':');
    for (const QString& line : splitLines(text)) {
        const QString trimmed = trimHorizontal(line);
        if (trimmed.toLower().startsWith(prefix)) {
            return trimHorizontal(trimmed.mid(label.size() + 1));
        }
    }
    return {};
}

// Keeps the ASCII digits and joins them into one number, so signs and words around it fall away:
// "87 %" gives 87 and "412 ciclos" gives 412. It expects text with a single whole number, since
// the digits are joined whatever stands between them.
std::optional<int> digitsNumber(QString text)
{
    text.remove(QLatin1Char('%'));
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    bool ok = false;
    // The conversion fails on an empty string and on a value too large for int. Text without
    // digits, "0" and "99999999999" therefore all come back as nothing.
    const int value = digits.toInt(&ok);
    if (ok && value > 0) {
        return value;
    }
    return std::nullopt;
}

// Rebuilds an exam from the "label: value" lines of a comment. Fields without a line stay empty,
// so the caller gets whatever part of the exam the text holds.
std::optional<PanicIPhoneBridge::Exam> examFromComment(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    PanicIPhoneBridge::Exam e;
    e.deviceName = grab(QStringLiteral("Equipo"), text);
    e.model = grab(QStringLiteral("Modelo"), text);
    e.ios = grab(QStringLiteral("iOS"), text);
    e.imei = grab(QStringLiteral("IMEI"), text);
    e.serial = grab(QStringLiteral("Serie"), text);
    e.udid = grab(QStringLiteral("UDID"), text);
    // The value may repeat the label's word: "Color: Color Azul" is stored as "Azul".
    e.colorName = grab(QStringLiteral("Color"), text).remove(QStringLiteral("Color "));
    e.healthPercent = digitsNumber(grab(QStringLiteral("Salud / edad"), text));
    e.cycles = digitsNumber(grab(QStringLiteral("Ciclos (edad)"), text));
    // Device name, model and IMEI decide whether the text describes a device at all. With all
    // three missing the result is nothing, even if a serial number or an iOS line was found.
    if (e.deviceName.isEmpty() && e.model.isEmpty() && e.imei.isEmpty()) {
        return std::nullopt;
    }
    return e;
}

// Merges two sources, with the USB object winning field by field. The comment is read first as the
// base, or an empty exam if it names no device, and a key that is missing or empty in the object
// leaves the base value in place. The UDID is not read from the object, so it comes from the
// comment alone.
PanicIPhoneBridge::Exam examFromUSB(const QJsonObject& usb, const QString& comment)
{
    PanicIPhoneBridge::Exam e = examFromComment(comment).value_or(PanicIPhoneBridge::Exam());
    auto text = [&usb](const char* key, QString& field) {
        const QString value = JSONValue::textAt(usb, key).value_or(QString());
        if (!value.isEmpty()) {
            field = value;
        }
    };
    text("device", e.deviceName);
    text("model", e.model);
    text("ios", e.ios);
    text("imei", e.imei);
    text("serial", e.serial);
    text("color", e.colorName);
    text("storage", e.storageGB);
    text("battery_age", e.batteryNote);
    auto number = [&usb](const char* key, std::optional<int>& field) {
        const auto value = JSONValue::toInt(usb.value(QLatin1String(key)));
        // Values below 1 count as unknown, the same rule as in digitsNumber, and the upper bound
        // keeps the cast to int from changing the number. A rejected value leaves the base alone:
        // battery_cycles of 0 with the comment line "Ciclos (edad): 412" keeps 412.
        if (value && *value >= 1 && *value <= std::numeric_limits<int>::max()) {
            field = static_cast<int>(*value);
        }
    };
    number("battery_percent", e.batteryPercent);
    number("battery_cycles", e.cycles);
    number("battery_health", e.healthPercent);
    // The keys double as test keys, which is how body matches a flag to its card for the USB hint.
    // A missing or empty word sets no flag, while an unknown word sets one with the state
    // not_applicable.
    for (const QString& key : {QStringLiteral("wifi"), QStringLiteral("cellular"), QStringLiteral("battery")}) {
        const QString word = wordAt(usb, key).value_or(QString());
        if (!word.isEmpty()) {
            e.autoFlags.insert(key, normalize(word));
        }
    }
    return e;
}

} // namespace

// Matches the whole word, ignoring case: "BUENO" gives "good" and "Falla" gives "damaged". Empty
// and unknown words give "not_applicable". Its own three results map to themselves, so it can be
// applied twice, as happens to states that pass through hardware and then body.
QString normalize(const QString& word)
{
    const QString lower = word.toLower();
    static const QStringList good{QStringLiteral("yes"), QStringLiteral("good"), QStringLiteral("ok"), QStringLiteral("pass"),
                                  QStringLiteral("bueno")};
    static const QStringList damaged{QStringLiteral("no"), QStringLiteral("damaged"), QStringLiteral("fail"),
                                     QStringLiteral("bad"), QStringLiteral("falla"), QStringLiteral("dañado")};
    if (good.contains(lower)) {
        return QStringLiteral("good");
    }
    if (damaged.contains(lower)) {
        return QStringLiteral("damaged");
    }
    return QStringLiteral("not_applicable");
}

std::optional<PanicIPhoneBridge::Exam> exam(const QJsonObject& record)
{
    const QJsonValue usb = record.value(QLatin1String("usb_exam"));
    const QString comment = wordAt(record, QStringLiteral("comment_by_ss")).value_or(QString());
    // A USB object with at least one key is enough by itself, and the comment then needs no marker
    // to fill in its gaps. An empty object is treated like a missing one, so the text below gets
    // its turn.
    if (usb.isObject() && !usb.toObject().isEmpty()) {
        return examFromUSB(usb.toObject(), comment);
    }
    QString text;
    // The sale note is a substitute for a missing comment, not a second place to search: a comment
    // that has text but lacks the marker does not lead on to the note.
    if (const auto c = wordAt(record, QStringLiteral("comment_by_ss"))) {
        text = *c;
    } else {
        text = JSONValue::textAt(record, "sale_note").value_or(QString());
    }
    // The marker is required before the lines are read, so an ordinary comment with a "Modelo:"
    // line is not taken for an examination.
    if (text.contains(QLatin1String("EXAMEN USB"), Qt::CaseInsensitive)) {
        return examFromComment(text);
    }
    return std::nullopt;
}

// Fills the map from the checklist first and then lets the USB object overwrite it; the order sets
// which source wins. Each catalog test gets an entry even when the record holds nothing, so
// callers must look at the states and not at whether the map is empty.
QHash<QString, QString> hardware(const QJsonObject& record)
{
    QJsonObject checklist;
    // The two checklists are alternatives and are not merged: once "repair_checklist" is an
    // object, even an empty one, "checklist" is not read.
    if (record.value(QLatin1String("repair_checklist")).isObject()) {
        checklist = record.value(QLatin1String("repair_checklist")).toObject();
    } else if (record.value(QLatin1String("checklist")).isObject()) {
        checklist = record.value(QLatin1String("checklist")).toObject();
    }
    QHash<QString, QString> map;
    for (const auto& test : HardwareExamCatalog::tests()) {
        // The label is tried before the key here, so it wins if a checklist holds both. Whichever
        // is found, the result is stored under the key.
        auto raw = wordAt(checklist, test.label);
        if (!raw) {
            raw = wordAt(checklist, test.key);
        }
        map.insert(test.key, normalize(raw.value_or(QString())));
    }
    if (record.value(QLatin1String("usb_exam")).isObject()) {
        const QJsonObject usb = record.value(QLatin1String("usb_exam")).toObject();
        for (const QString& key : {QStringLiteral("wifi"), QStringLiteral("cellular"), QStringLiteral("battery"),
                                  QStringLiteral("charge")}) {
            const QString word = wordAt(usb, key).value_or(QString());
            // The word read over USB replaces the checklist's answer, even when it normalizes to
            // "not_applicable"; an empty or missing word leaves that answer alone. A checklist
            // with battery "good" and a USB object with battery "fail" ends up as "damaged".
            if (!word.isEmpty()) {
                map.insert(key, normalize(word));
            }
        }
    }
    return map;
}

QList<QJsonObject> panicMatches(const QString& comment)
{
    const qsizetype start = comment.indexOf(QLatin1String("=== PANIC"), 0, Qt::CaseInsensitive);
    if (start < 0) {
        return {};
    }
    QStringList lines = splitLines(comment.mid(start));
    // The text was cut at the marker, so the first line is the block's heading and not a finding.
    if (!lines.isEmpty()) {
        lines.removeFirst();
    }
    // Matches the list number at the start of a finding, so that "2. Sensor" is stored as
    // "Sensor".
    static const QRegularExpression number(QStringLiteral("^[0-9]+\\.\\s*"));
    QList<QJsonObject> matches;
    // No end marker is looked for: the five lines after the heading are taken, or fewer when the
    // comment ends sooner.
    for (qsizetype i = 0; i < lines.size() && i < 5; ++i) {
        QString line = lines.at(i);
        line.remove(number);
        matches.append(QJsonObject{{QStringLiteral("pattern_value"), line}, {QStringLiteral("diagnosis"), QString()}});
    }
    return matches;
}

// The report as a complete HTML page. It declares UTF-8 and contains accented letters, so whoever
// writes it to a file must use that encoding. The standalone flag is taken as the caller set it.
QString document(const Context& context)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n<style>\n") + pageStyle()
        + QStringLiteral("\n</style></head><body>\n") + body(context) + QStringLiteral("\n</body></html>");
}

// The wrapper's class is what the scoped rules attach to, so the name here and the one in
// scopedStyle must change together. Style and content travel in one string that can be inserted as
// a single piece.
QString fragment(const Context& context)
{
    return QStringLiteral("<div class=\"orbel-exam\">") + body(context) + QStringLiteral("</div><style>\n") + scopedStyle()
        + QStringLiteral("\n</style>");
}

std::optional<QString> invoiceBlock(const QJsonObject& record, const QString& business, const QString& technician,
                                    const QString& customer, const QString& customerMobile, const QString& jobNo,
                                    const QDateTime& date)
{
    const QHash<QString, QString> tests = hardware(record);
    // The map has an entry for each test in any case, so only a state other than "not_applicable"
    // shows that something was checked. A checklist with one test marked good is enough for a
    // block without an examination, and the identification section then says "Sin lectura USB".
    bool anyState = false;
    for (const QString& state : tests) {
        anyState = anyState || state != QLatin1String("not_applicable");
    }
    auto examination = exam(record);
    if (!anyState && !examination) {
        return std::nullopt;
    }
    Context context;
    context.business = business;
    context.technician = technician;
    context.customer = customer;
    context.customerMobile = customerMobile;
    context.jobNo = jobNo;
    context.date = date;
    // The examination is moved out here, so tests on it have to stay above this line.
    context.exam = std::move(examination);
    context.hardware = tests;
    // Findings come from the comment alone; a sale note that supplied the examination adds none.
    context.matches = panicMatches(wordAt(record, QStringLiteral("comment_by_ss")).value_or(QString()));
    context.standalone = false;
    return fragment(context);
}

// Overwrites any examReport set before, so calling it again does no more than install the same
// function. The lambda captures nothing and therefore depends on no object that could go away
// before an invoice is printed.
void installInvoiceHook()
{
    InvoicePrintTemplate::shared().services().examReport
        = [](const QJsonObject& record, const InvoicePrintTemplate::ExamContext& c) -> std::optional<QString> {
        return invoiceBlock(record, c.business, c.technician, c.customer, c.customerMobile, c.jobNo, c.date);
    };
}

} // namespace ExamPrintTemplate
