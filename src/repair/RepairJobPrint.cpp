/*
 * Flattens loosely typed job records into display text and reshapes print HTML by string and
 * pattern work, keeping nothing between calls but constant patterns. text() and value() read JSON
 * values, and hasUSBExam() and usbCommentSummary() build on text() to find and shorten the
 * examination in the comment. injectUSBExam() first strips old inspection blocks through
 * removeInspection(), then places the fragment and rewrites the comment and labels. fallbackHTML()
 * builds a short page from the job alone, without any server HTML.
 */
#include "RepairJobPrint.h"

#include "RepairJob.h"
#include "core/JSONValue.h"
#include "device/HardwareExamCatalog.h"
#include "printing/HtmlEscape.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace RepairJobPrint {

QString text(const QJsonValue& value)
{
    // A list held in a text is joined when each element is a string: ["a","b"] reads "a, b", while
    // ["a",1] comes back as the original text. Text that is not JSON parses to a null document and
    // is returned untouched.
    const auto fromText = [](const QString& s) {
        const QJsonDocument doc = QJsonDocument::fromJson(s.toUtf8());
        if (doc.isArray()) {
            QStringList parts;
            for (const QJsonValue& v : doc.array()) {
                if (!v.isString())
                    return s;
                parts << v.toString();
            }
            return parts.join(QStringLiteral(", "));
        }
        return s;
    };
    if (value.isString())
        return fromText(value.toString());
    if (value.isDouble())
        return fromText(JSONValue::toString(value).value_or(QString()));
    // Here an element that cannot be turned into text is skipped and the rest are still joined. A
    // value that is itself a boolean, null or an object falls through to the empty result.
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue& v : value.toArray()) {
            if (const std::optional<QString> s = JSONValue::toString(v))
                parts << *s;
        }
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

QString value(const QJsonObject& record, const QString& key, const QString& nested)
{
    const QString direct = JSONValue::toString(record.value(key)).value_or(QString());
    if (!direct.isEmpty())
        return direct;
    const QJsonValue inner = record.value(nested);
    if (!inner.isObject())
        return {};
    const QJsonObject object = inner.toObject();
    // remove() takes out each occurrence of the nested name plus underscore, not just a leading
    // one. An inner value that converts is returned even when empty, so "name" is tried only if
    // the conversion gives nothing.
    QString innerKey = key;
    innerKey.remove(nested + u'_');
    if (const std::optional<QString> found = JSONValue::toString(object.value(innerKey)))
        return *found;
    return JSONValue::toString(object.value(QStringLiteral("name"))).value_or(QString());
}

bool hasUSBExam(const QJsonObject& record)
{
    const QLocale locale;
    // Both sides are lowered with the same locale, so the comment may name the exam in any case.
    if (locale.toLower(text(record.value(QStringLiteral("comment_by_ss")))).contains(locale.toLower(QStringLiteral("EXAMEN USB"))))
        return true;
    // toObject() gives an empty object when the checklist is absent or of another type, so no
    // label matches. The presence of a label is enough; its value is not read.
    const QJsonObject checks = record.value(QStringLiteral("checklist")).toObject();
    for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
        if (checks.contains(test.label))
            return true;
    }
    return false;
}

QString removeInspection(const QString& html)
{
    // A table is matched only up to its own end: text between the opening
    // tag and the marker may not close or open another table.
    static const QString inOneTable = QStringLiteral("(?:(?!</?table)[\\s\\S])*?");
    static const QList<QRegularExpression> patterns = {
        QRegularExpression(QStringLiteral("<div class=\"insp\">[\\s\\S]*?</div>"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<table class=\"insp-h\">[\\s\\S]*?</table>"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<table class=\"insp-tbl\">[\\s\\S]*?</table>"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<table[^>]*>") + inOneTable + QStringLiteral("Powers on") + inOneTable + QStringLiteral("</table>"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("<table[^>]*>") + inOneTable + QStringLiteral("Disk / SSD") + inOneTable + QStringLiteral("</table>"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("LISTA DE VERIFICACIÓN[\\s\\S]*?</table>"), QRegularExpression::CaseInsensitiveOption),
    };
    QString out = html;
    for (const QRegularExpression& pattern : patterns) {
        // Each removal shifts the offsets, so the search restarts from the top. The restart also
        // reaches nested tables: an outer table cannot match while an inner one stands before its
        // marker, but can once that one is gone. A match is never empty, so the text shrinks and
        // the loop ends.
        for (QRegularExpressionMatch match = pattern.match(out); match.hasMatch(); match = pattern.match(out))
            out.remove(match.capturedStart(), match.capturedLength());
    }
    return out;
}

QString injectUSBExam(const QString& html, const QString& fragment, const QString& commentSummary)
{
    // Stripping comes before the insertion; otherwise the fragment's own tables would be exposed
    // to the same patterns.
    QString out = removeInspection(html);
    if (!fragment.isEmpty()) {
        qsizetype at = -1;
        // The order is a priority, not a page position: the first marker wins even if a later one
        // stands higher in the document. The last marker has to be looked up before the
        // replacement below turns it into "Comentarios".
        for (const char* marker : {"TÉRMINOS Y CONDICIONES", "Comentario del técnico", "REPAIR::LANG.COMMENTS"}) {
            at = out.indexOf(QString::fromUtf8(marker), 0, Qt::CaseInsensitive);
            if (at >= 0)
                break;
        }
        if (at >= 0)
            out.insert(at, fragment);
        else
            out.append(fragment);
    }
    // The lookahead leaves the closing <br> or </div> in place; with neither after the exam text,
    // nothing matches. Only the first match is replaced, and an empty summary removes the
    // "Técnico:" label too.
    static const QRegularExpression examComment(QStringLiteral("Técnico:\\s*=== EXAMEN USB[\\s\\S]*?(?=(<br>|</div>))"));
    const QRegularExpressionMatch match = examComment.match(out);
    if (match.hasMatch()) {
        const QString replacement = commentSummary.isEmpty() ? QString() : QStringLiteral("Técnico: ") + commentSummary;
        out.replace(match.capturedStart(), match.capturedLength(), replacement);
    }
    out.replace(QStringLiteral("REPAIR::LANG.COMMENTS"), QStringLiteral("Comentarios"), Qt::CaseInsensitive);
    out.replace(QStringLiteral("EXAMEN USB OrbelPos"), QStringLiteral("EXAMEN USB"));
    return out;
}

QString usbCommentSummary(const QJsonObject& record)
{
    const QString comment = text(record.value(QStringLiteral("comment_by_ss")));
    // CR LF comes first in the alternation so that the pair counts as one break.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList kept;
    for (QString line : comment.split(breaks, Qt::SkipEmptyParts)) {
        if (!line.contains(QStringLiteral("Equipo:")) && !line.contains(QStringLiteral("Salud")) && !line.contains(QStringLiteral("Ciclos")))
            continue;
        // The exam heading can share a line with a reading, so it is cut from kept lines; a
        // heading on its own line was already skipped. "=== EXAMEN USB ===", "Equipo: A", "Salud
        // 90" on three lines give "Equipo: A · Salud 90".
        line.remove(QStringLiteral("=== EXAMEN USB ==="));
        line.remove(QStringLiteral("=== EXAMEN USB OrbelPos ==="));
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && (line.at(start) == u' ' || line.at(start) == u'\t'))
            ++start;
        while (end > start && (line.at(end - 1) == u' ' || line.at(end - 1) == u'\t'))
            --end;
        kept << line.mid(start, end - start);
    }
    // The first three kept lines make the summary. With none, a comment naming the exam in these
    // exact capitals gets a fixed sentence, and any other gives an empty text.
    if (!kept.isEmpty())
        return kept.mid(0, 3).join(QStringLiteral(" · "));
    return comment.contains(QStringLiteral("EXAMEN USB")) ? QStringLiteral("Examen USB registrado en la hoja.") : QString();
}

QString fallbackHTML(const RepairJob& job)
{
    const QString dash = QStringLiteral("—");
    const QString defects = text(job.raw.value(QStringLiteral("defects")));
    // Job values are joined straight into markup, so each passes htmlEscape(). An empty serial or
    // defects text shows a dash, while an empty number, status or customer leaves its place blank.
    const QStringList lines{
        QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>"),
        QStringLiteral("body{font:13px -apple-system,Helvetica,Arial,sans-serif;color:#122018;padding:24px}"),
        QStringLiteral("h1{font-size:22px;margin:0 0 6px} .muted{color:#5b6d68}"),
        QStringLiteral("</style></head><body>"),
        QStringLiteral("<h1>Hoja de trabajo ") + htmlEscape(job.number) + QStringLiteral("</h1>"),
        QStringLiteral("<p class=\"muted\">") + htmlEscape(job.status) + QStringLiteral(" · ") + htmlEscape(job.customer)
            + QStringLiteral("</p>"),
        QStringLiteral("<p><b>IMEI / Serie</b><br>") + (job.serial.isEmpty() ? dash : htmlEscape(job.serial)) + QStringLiteral("</p>"),
        QStringLiteral("<p><b>Diagnóstico</b><br>") + (defects.isEmpty() ? dash : htmlEscape(defects)) + QStringLiteral("</p>"),
        QStringLiteral("</body></html>"),
    };
    return lines.join(u'\n');
}

} // namespace RepairJobPrint
