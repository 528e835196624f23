// The repair blocks of the built-in invoice: job sheet (checklist, defects,
// comments) and the USB examination, with the readers of those fields.
#include "InvoicePrintTemplate.h"

#include "HtmlEscape.h"

#include "core/JSONValue.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

using JSONValue::firstText;
using JSONValue::textAt;
using JSONValue::textOr;

// A string or a number's decimal text; booleans and the rest give nothing.
std::optional<QString> scalarText(const QJsonValue& value)
{
    // Booleans are refused here on purpose of the callers' fallbacks: a note stored as true is no
    // text, so decodeRepairNotes tries the object's next key or ends with an empty list.
    if (value.isString() || value.isDouble()) {
        return JSONValue::toString(value);
    }
    return std::nullopt;
}

// An empty array passes for whatever type is asked, since std::all_of holds on an empty range.
// Both callers test for strings first, so an empty array takes their string branch and yields no
// notes or rows.
bool allOf(const QJsonArray& array, QJsonValue::Type type)
{
    return std::all_of(array.begin(), array.end(), [type](const QJsonValue& v) { return v.type() == type; });
}

// Reduces the ways a state can be stored to the three words the checklist draws. A number other
// than 0 is "yes", so 2 and -1 both count. Strings are compared in lower case but not trimmed, so
// "TRUE" gives "yes" while " yes" gives "empty". Null, arrays, objects and other texts also give
// "empty".
QString stateOf(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    }
    if (value.isDouble()) {
        return value.toDouble() != 0 ? QStringLiteral("yes") : QStringLiteral("no");
    }
    if (value.isString()) {
        const QString lower = value.toString().toLower();
        if (lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes")) {
            return QStringLiteral("yes");
        }
        if (lower == QLatin1String("0") || lower == QLatin1String("false") || lower == QLatin1String("no")) {
            return QStringLiteral("no");
        }
    }
    return QStringLiteral("empty");
}

// The key is the name and the value its state. One key may hold several names, and each piece then
// gets a row with the same state: "Wifi, Bluetooth" with 1 becomes two rows, both "yes".
void mapRows(const QJsonObject& map, QList<InvoicePrintTemplate::ChecklistRow>& rows)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString state = stateOf(it.value());
        for (const QString& piece : InvoicePrintTemplate::splitRepairTokens(it.key())) {
            rows.append({piece, state});
        }
    }
}

// A plain list carries no states, so being listed is what makes an item "yes".
void tokenRows(const QString& value, QList<InvoicePrintTemplate::ChecklistRow>& rows)
{
    for (const QString& piece : InvoicePrintTemplate::splitRepairTokens(value)) {
        rows.append({piece, QStringLiteral("yes")});
    }
}

// Case and accent folding for the keyword ranking.
QString folded(const QString& text)
{
    // Form D splits an accented letter into the letter and a combining mark. The loop drops the
    // mark, so "Batería" and "bateria" both fold to "bateria".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out += c;
        }
    }
    return out.toCaseFolded();
}

// Gives the position of the first keyword that matches, and a lower number sorts earlier. The
// order of the list is therefore the printed order of the checklist, and moving or inserting a
// word reorders receipts.
int rankOf(const QString& name)
{
    static const QStringList keywords = [] {
        const char* const raw[] = {"sim", "esim", "pantalla", "display", "tactil", "táctil", "touch", "camara", "cámara",
                                   "camera", "microfono", "micrófono", "altavoz", "auricular", "face", "huella",
                                   "touch id", "botones", "volumen", "carga", "bateria", "batería", "enciende", "wifi",
                                   "wi-fi", "wi\u2011fi", "bluetooth", "red", "proximidad", "vibracion", "vibración"};
        QStringList list;
        for (const char* word : raw) {
            list.append(QString::fromUtf8(word));
        }
        return list;
    }();
    const QString f = folded(name);
    // The match works both ways: "Pantalla rota" contains "pantalla" and gets 2, and the shorter
    // "Bat" is itself contained in "bateria" and gets 20. The first hit wins, so "Touch ID" stops
    // at "touch" with 6 and never reaches "touch id" at 16.
    for (int k = 0; k < keywords.size(); ++k) {
        if (f.contains(keywords.at(k)) || keywords.at(k).contains(f)) {
            return k;
        }
    }
    // Larger than every keyword index, so names without a keyword come after the ranked ones and
    // are ordered among themselves by name.
    return 1000;
}

// Orders names the way a file browser does: digit runs by their value
// ("Item 2" before "Item 10"), the rest by the collator, ignoring case.
int naturalCompare(const QString& a, const QString& b, const QCollator& collator)
{
    // At the top of each round i and j stand at the start of a run, and everything before them has
    // compared equal.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a.at(i).isDigit();
        const bool db = b.at(j).isDigit();
        qsizetype ei = i;
        qsizetype ej = j;
        // A run goes on while its characters are digits, or are not, like its first one. It has at
        // least one character, so each round moves both positions forward and the loop ends.
        while (ei < a.size() && a.at(ei).isDigit() == da) {
            ++ei;
        }
        while (ej < b.size() && b.at(ej).isDigit() == db) {
            ++ej;
        }
        const QStringView ca = QStringView(a).mid(i, ei - i);
        const QStringView cb = QStringView(b).mid(j, ej - j);
        int result = 0;
        if (da && db) {
            QStringView na = ca;
            QStringView nb = cb;
            // Leading zeros are skipped but one digit is kept, so "000" and "0" compare equal
            // instead of becoming empty texts.
            while (na.size() > 1 && na.front() == QLatin1Char('0')) {
                na = na.mid(1);
            }
            while (nb.size() > 1 && nb.front() == QLatin1Char('0')) {
                nb = nb.mid(1);
            }
            // Without leading zeros the longer number is the larger one, and at equal length text
            // order is number order. Nothing is converted to an integer, so a very long serial
            // number can't overflow. For "007" and "12" the runs are "7" and "12", lengths 1 and
            // 2, which gives -1.
            result = na.size() != nb.size() ? (na.size() < nb.size() ? -1 : 1) : na.compare(nb);
        } else {
            result = collator.compare(ca, cb);
            // The collator can call two different texts equal. The plain comparison then decides,
            // still ignoring case, so that such names get a fixed order.
            if (result == 0) {
                result = ca.compare(cb, Qt::CaseInsensitive);
            }
        }
        if (result != 0) {
            return result;
        }
        i = ei;
        j = ej;
    }
    // The loop ended because at least one name ran out. Equal remainders therefore mean both did,
    // and otherwise the name that has ended comes first: "SIM" against "SIM2" leaves 0 and 1
    // characters and gives -1.
    return (a.size() - i) == (b.size() - j) ? 0 : ((a.size() - i) < (b.size() - j) ? -1 : 1);
}

// Label and value are escaped here, so callers pass plain text. An empty value gives no chip at
// all, not a box with only a label.
QString chip(const QString& label, const QString& value)
{
    if (value.isEmpty()) {
        return {};
    }
    return QStringLiteral("<div style=\"min-width:110px;padding:8px 10px;border:1px solid #d7e0e9;border-radius:8px;"
                          "background:#fff;\"><div style=\"font-size:9px;font-weight:700;letter-spacing:.04em;"
                          "text-transform:uppercase;color:#64748b;\">")
        + htmlEscape(label)
        + QStringLiteral("</div><div style=\"font-size:12px;font-weight:700;color:#0f172a;margin-top:3px;\">")
        + htmlEscape(value) + QStringLiteral("</div></div>");
}

} // namespace

// Tries three readings in turn and stops at the first that fits: explicit separators, then a
// phrase with blanks kept whole, then a single word cut where a small letter meets a capital. So
// "Wifi;Bluetooth" gives two pieces, "Pantalla rota" one, and "PantallaTactil" gives "Pantalla"
// and "Tactil". Pieces come back trimmed and never empty.
QStringList InvoicePrintTemplate::splitRepairTokens(const QString& input)
{
    const QString t = input.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    const auto cleaned = [](const QStringList& pieces) {
        QStringList out;
        for (const QString& piece : pieces) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty()) {
                out.append(trimmed);
            }
        }
        return out;
    };
    // A slash separates only with a blank on each side, so "Pantalla / Carga" is two items while
    // "A/B" stays one.
    if (t.contains(QLatin1Char('|')) || t.contains(QLatin1Char(',')) || t.contains(QLatin1Char(';'))
        || t.contains(QLatin1String(" / "))) {
        // All separators become '|' so that one split serves mixed lists such as "a, b; c".
        // SkipEmptyParts removes the gaps of "a,,b", and cleaned also drops pieces that were only
        // blanks.
        QString s = t;
        s.replace(QLatin1Char(';'), QLatin1Char('|'));
        s.replace(QLatin1Char(','), QLatin1Char('|'));
        s.replace(QLatin1String(" / "), QLatin1String("|"));
        return cleaned(s.split(QLatin1Char('|'), Qt::SkipEmptyParts));
    }
    // This must come before the capital-letter rule, or a phrase that happens to contain such a
    // word would be cut in the middle.
    if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); })) {
        return {t};
    }
    // Both halves of the pattern only look at the neighbouring letters and consume none, so the
    // replacement inserts a '|' between them and no letter is lost.
    static const QRegularExpression camel(QStringLiteral("(?<=[a-záéíóúñ])(?=[A-ZÁÉÍÓÚÑ])"));
    if (!camel.isValid()) {
        return {t};
    }
    QString s = t;
    s.replace(camel, QStringLiteral("|"));
    return cleaned(s.split(QLatin1Char('|'), Qt::SkipEmptyParts));
}

// Takes notes in each shape handled below: an array of strings, an array of objects, one object
// with a "value", or a text that may itself hold JSON. Array items are trimmed but not split, so a
// comma inside one stays; only plain text goes through splitRepairTokens. An array of mixed types
// gives nothing.
QStringList InvoicePrintTemplate::decodeRepairNotes(const QJsonValue& value)
{
    const auto cleaned = [](const QStringList& texts) {
        QStringList out;
        for (const QString& t : texts) {
            const QString trimmed = t.trimmed();
            if (!trimmed.isEmpty()) {
                out.append(trimmed);
            }
        }
        return out;
    };
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (allOf(array, QJsonValue::String)) {
            QStringList texts;
            for (const QJsonValue& v : array) {
                texts.append(v.toString());
            }
            return cleaned(texts);
        }
        if (allOf(array, QJsonValue::Object)) {
            QStringList texts;
            for (const QJsonValue& v : array) {
                const QJsonObject object = v.toObject();
                // The first of the three keys that holds a string or a number speaks for the
                // object, and the break keeps it from being listed twice. An empty string counts
                // as found, and cleaned then removes it.
                for (const char* key : {"value", "label", "text"}) {
                    if (auto t = scalarText(object.value(QLatin1String(key)))) {
                        texts.append(*t);
                        break;
                    }
                }
            }
            return cleaned(texts);
        }
        return {};
    }
    if (value.isObject()) {
        if (auto t = JSONValue::toString(value.toObject().value(QLatin1String("value")))) {
            return {*t};
        }
        return {};
    }
    const QString t = scalarText(value).value_or(QString()).trimmed();
    if (t.isEmpty()) {
        return {};
    }
    // The field may arrive as JSON written inside a string. Text that only looks like JSON, such
    // as "[urgente] Pantalla", fails to parse and falls through to the plain split, which keeps it
    // as one piece.
    if (t.startsWith(QLatin1Char('[')) || t.startsWith(QLatin1Char('{'))) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) {
            // The call gets an array or an object, and those branches never call back, so the
            // recursion is one level deep whatever the text holds.
            const QStringList decoded = decodeRepairNotes(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
            return decoded.isEmpty() ? splitRepairTokens(t) : decoded;
        }
    }
    return splitRepairTokens(t);
}

// Collects rows from whichever shape the field has, drops repeated names and then sorts. Objects
// carry a state for each name, while lists and plain text yield only "yes" rows. A missing field
// is meant to end as an empty list, which repairTicketBlock takes as no checklist.
QList<InvoicePrintTemplate::ChecklistRow> InvoicePrintTemplate::parseRepairChecklist(const QJsonObject& record)
{
    const QJsonValue value = record.value(QLatin1String("repair_checklist"));
    QList<ChecklistRow> rows;
    if (value.isObject()) {
        mapRows(value.toObject(), rows);
    } else if (value.isArray() && allOf(value.toArray(), QJsonValue::String)) {
        for (const QJsonValue& item : value.toArray()) {
            tokenRows(item.toString(), rows);
        }
    } else if (const auto t = JSONValue::toString(value); t && !t->isEmpty()) {
        // A text that isn't JSON gives a null document here, for which isObject is false, so it is
        // read as a plain list of names.
        const QJsonDocument doc = QJsonDocument::fromJson(t->toUtf8());
        if (doc.isObject()) {
            mapRows(doc.object(), rows);
        } else {
            tokenRows(*t, rows);
        }
    }

    // Names that differ only in case are one item, and the first row keeps its spelling and state:
    // "Camara, camara" prints once. This runs before the sort, so the first in the source wins and
    // not the first in rank.
    QList<ChecklistRow> unique;
    QSet<QString> seen;
    for (const ChecklistRow& row : rows) {
        const QString key = row.name.toLower();
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(row);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Keyword rank decides first: "Batería" at 20 comes before "Bluetooth" at 26. Names of equal
    // rank, including all those at 1000, go by naturalCompare, so "Item 2" precedes "Item 10". The
    // stable sort keeps source order when that also ties.
    std::stable_sort(unique.begin(), unique.end(), [&collator](const ChecklistRow& a, const ChecklistRow& b) {
        const int ra = rankOf(a.name);
        const int rb = rankOf(b.name);
        if (ra != rb) {
            return ra < rb;
        }
        return naturalCompare(a.name, b.name, collator) < 0;
    });
    return unique;
}

QString InvoicePrintTemplate::repairTicketBlock(const QJsonObject& record) const
{
    const QString notes = firstText(record, {"sale_note", "additional_notes", "staff_note"}).value_or(QString());
    const QStringList defects = decodeRepairNotes(record.value(QLatin1String("repair_defects")));
    const QList<ChecklistRow> rows = parseRepairChecklist(record);
    // The USB examination alone doesn't open this block. It only fills in the comment further
    // down, once a note, a defect or a checklist row is present.
    if (notes.trimmed().isEmpty() && defects.isEmpty() && rows.isEmpty()) {
        return {};
    }
    QString block;
    if (!rows.isEmpty()) {
        const QString title = htmlEscape(firstText(record, {"repair_checklist_label", "checklist_label"})
                                             .value_or(QStringLiteral("Lista de verificación")));
        block += QStringLiteral("<div class=\"repair-checklist-section\" style=\"margin:0 0 12px;border:2px solid #004080;"
                                "border-radius:10px;background:#fff;overflow:hidden;\"><div class=\"blue-bar\" "
                                "style=\"background:#004080;color:#fff;padding:6px 12px;font-size:12px;font-weight:700;"
                                "text-transform:uppercase;letter-spacing:.03em;\">")
            + title
            + QStringLiteral("</div><div class=\"checklist-wrap\" style=\"display:grid;grid-template-columns:repeat(5,minmax(0,1fr));"
                             "gap:6px;padding:10px;\">\n");
        for (const ChecklistRow& row : rows) {
            // The values for "empty" are the starting point, so a state other than "yes" or "no"
            // still draws a complete row with a dash.
            QString stateClass = QStringLiteral("is-empty");
            QString colours = QStringLiteral("color:#64748b;background:#e2e8f0;");
            QString mark = QStringLiteral("&#8212;");
            if (row.state == QLatin1String("yes")) {
                stateClass = QStringLiteral("is-yes");
                colours = QStringLiteral("color:#287657;background:#edf5f1;");
                mark = QStringLiteral("&#10003;");
            } else if (row.state == QLatin1String("no")) {
                stateClass = QStringLiteral("is-no");
                colours = QStringLiteral("color:#a04b53;background:#f8eeee;");
                mark = QStringLiteral("&#10005;");
            }
            // All four values go into one arg call, which fills the places in a single pass.
            // Chained calls would treat a "%1" inside an item's name as another place to fill.
            block += QStringLiteral("<div class=\"checklist-item %1\" style=\"display:flex;align-items:center;gap:6px;"
                                    "padding:6px 8px;border:1px solid #d7e0e9;border-radius:7px;background:#fff;"
                                    "font-size:11px;color:#0f172a;\"><span class=\"checklist-item__state\" "
                                    "style=\"width:22px;height:22px;flex:0 0 22px;display:inline-flex;align-items:center;"
                                    "justify-content:center;border-radius:7px;font-size:12px;font-weight:900;"
                                    "line-height:1;%2\">%3</span><span style=\"flex:1;min-width:0;line-height:1.35;\">"
                                    "%4</span></div>\n")
                         .arg(stateClass, colours, mark, htmlEscape(row.name));
        }
        block += QStringLiteral("</div></div>\n");
    }
    if (!defects.isEmpty()) {
        const QString title = htmlEscape(textOr(record, "defects_label", QStringLiteral("Defectos")));
        block += QStringLiteral("<div class=\"repair-defects-section\" style=\"margin:0 0 12px;padding:10px 14px;"
                                "border-left:4px solid #ff6f61;background:#fff6f5;\"><strong style=\"display:block;"
                                "color:#ff6f61;margin-bottom:5px;font-size:13px;\">")
            + title + QStringLiteral("</strong><ul style=\"margin:0;padding-left:16px;line-height:1.55;font-size:12px;\">");
        for (const QString& defect : defects) {
            block += QStringLiteral("<li>") + htmlEscape(defect) + QStringLiteral("</li>");
        }
        block += QStringLiteral("</ul></div>\n");
    }
    const QString t = notes.trimmed();
    QString comment = t;
    // An empty note, or exactly this one, gives way to a summary of the USB examination. When the
    // examination has no fields to show, the comment keeps the note as it was.
    if (t.isEmpty() || t == QStringLiteral("Batería bajo 80%")) {
        const QJsonObject exam = record.value(QLatin1String("usb_exam")).toObject();
        QStringList parts;
        const auto add = [&parts, &exam](const char* key, const QString& prefix) {
            const QString value = textOr(exam, key);
            if (!value.isEmpty()) {
                parts.append(prefix + value);
            }
        };
        add("device", QString());
        const QString colour = textOr(exam, "color");
        if (!colour.isEmpty()) {
            // Avoids a doubled word: "Negro" becomes "Color Negro", while "Color negro" is left as
            // it is.
            parts.append(colour.toLower().startsWith(QLatin1String("color")) ? colour : QStringLiteral("Color ") + colour);
        }
        add("storage", QString());
        add("imei", QStringLiteral("IMEI "));
        add("serial", QStringLiteral("Serie "));
        add("battery_age", QStringLiteral("Edad batería: "));
        add("ios", QStringLiteral("iOS "));
        if (!parts.isEmpty()) {
            // One field per line; the paragraph below is styled with pre-wrap, which is what keeps
            // these line breaks visible.
            comment = parts.join(QLatin1Char('\n'));
        }
    }
    if (!comment.isEmpty()) {
        block += QStringLiteral("<div class=\"repair-defects-section\" style=\"margin:0 0 12px;padding:10px 14px;"
                                "background:#f0f7ff;border-left:4px solid #357ca5;\"><strong style=\"display:block;"
                                "color:#357ca5;margin-bottom:5px;font-size:13px;\">Comentarios</strong>"
                                "<p style=\"margin:0;line-height:1.55;white-space:pre-wrap;font-size:12px;\">")
            + htmlEscape(comment) + QStringLiteral("</p></div>\n");
    }
    return block;
}

// Prefers the full report of the examReport service and falls back to a small box with the IMEI.
// With neither a report nor a number it returns an empty text, so the invoice shows no empty
// frame.
QString InvoicePrintTemplate::usbExamBlock(const QJsonObject& record) const
{
    const QJsonObject exam = record.value(QLatin1String("usb_exam")).toObject();
    QString imei = textOr(exam, "imei");
    if (imei.isEmpty()) {
        imei = textOr(record, "repair_serial_no");
    }
    // Services can be replaced from outside, and calling an empty std::function throws, so it is
    // tested first.
    if (m_services.examReport) {
        ExamContext context;
        const QString business = textOr(record, "business_name");
        context.business = business.isEmpty() ? QStringLiteral("OrbelPos") : business;
        context.technician = firstText(record, {"technician_name", "staff_name"}).value_or(QString());
        const QJsonObject customer = record.value(QLatin1String("customer")).toObject();
        // The flat field of the record comes first, and the nested customer object is read only
        // when textAt finds nothing there.
        context.customer = textAt(record, "customer_name").value_or(textOr(customer, "name"));
        context.customerMobile = textAt(record, "customer_mobile").value_or(textOr(customer, "mobile"));
        context.jobNo = firstText(record, {"invoice_no", "job_sheet_no"}).value_or(QString());
        // The report carries the moment it is built, not the date of the sale, so a reprint shows
        // a new time.
        context.date = QDateTime::currentDateTime();
        if (const auto report = m_services.examReport(record, context)) {
            // The report is inserted as markup and isn't escaped here, so the service has to
            // return finished HTML.
            return QStringLiteral("<div style='margin:0 0 12px'>") + *report + QStringLiteral("</div>\n");
        }
    }
    if (imei.isEmpty()) {
        return {};
    }
    return QStringLiteral("<div style=\"margin:0 0 12px;border:2px solid #0f766e;border-radius:10px;background:#f4fbfa;"
                          "overflow:hidden;\"><div style=\"background:#0f766e;color:#fff;padding:6px 12px;font-size:12px;"
                          "font-weight:700;text-transform:uppercase;letter-spacing:.03em;\">Equipo USB \u00B7 IMEI y batería"
                          "</div><div style=\"display:flex;flex-wrap:wrap;gap:8px;padding:10px;\">")
        + chip(QStringLiteral("IMEI"), imei) + QStringLiteral("</div></div>\n");
}
