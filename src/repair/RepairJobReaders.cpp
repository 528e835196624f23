/*
 * Turns a job sheet's loosely shaped JSON into what the page shows: texts, status options,
 * colours, activity entries, checklist rows and lightbox inputs. Most readers go through
 * JSONValue, so a missing or unreadable key falls through to the next candidate key and then to a
 * default. The functions share no state and work on the record they are given; applyStatus is the
 * one that changes its argument. An option made by parseStatusList keeps its source element, and
 * the colour and completion readers depend on it.
 */
#include "RepairJobReaders.h"

#include "RepairJobPrint.h"
#include "core/JSONValue.h"
#include "device/HardwareExamCatalog.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace RepairJobReaders {

namespace {

// Takes off spaces and tabs only; line breaks stay, unlike with QString::trimmed(). On a text of
// blanks alone start meets end, so " \t" gives mid(2, 0), an empty text.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Folds a missing key into an empty text, for callers that treat the two alike; firstPresent keeps
// them apart.
QString textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key))).value_or(QString());
}

std::optional<QString> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        // The test is on the optional, not on its content: an empty text that toString() hands
        // back still wins over the later keys.
        if (const std::optional<QString> found = JSONValue::toString(object.value(QLatin1String(key))))
            return found;
    }
    return std::nullopt;
}

} // namespace

QString value(const QJsonObject& raw, const QString& key, const QString& nested)
{
    return RepairJobPrint::value(raw, key, nested);
}

QString text(const QJsonValue& value)
{
    // A JSON flag is a number to the server: true reads "1".
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return RepairJobPrint::text(value);
}

QString serviceName(const QString& code)
{
    if (code == QLatin1String("carry_in"))
        return L10n::t(QStringLiteral("rw.svc.carryIn"));
    if (code == QLatin1String("pick_up"))
        return L10n::t(QStringLiteral("rw.svc.pickUp"));
    if (code == QLatin1String("on_site"))
        return L10n::t(QStringLiteral("rw.svc.onSite"));
    return code;
}

QList<RepairOption> parseStatusList(const QJsonObject& metadata)
{
    QList<QJsonObject> list = JSONValue::toArray(metadata.value(QStringLiteral("statuses")));
    // An empty list counts the same as a missing one, so "statuses": [] still moves on to the next
    // place.
    if (list.isEmpty())
        list = JSONValue::toArray(metadata.value(QStringLiteral("repair_statuses")));
    const QJsonValue data = metadata.value(QStringLiteral("data"));
    if (list.isEmpty() && data.isObject()) {
        list = JSONValue::toArray(data.toObject().value(QStringLiteral("statuses")));
        if (list.isEmpty())
            list = JSONValue::toArray(data.toObject().value(QStringLiteral("repair_statuses")));
    }
    QList<RepairOption> out;
    for (const QJsonObject& element : list) {
        const std::optional<std::int64_t> id = JSONValue::toInt(element.value(QStringLiteral("id")));
        if (!id)
            continue;
        const QString name = firstPresent(element, {"name", "status_name"}).value_or(QStringLiteral("Estado"));
        // The whole element travels along as `raw`; statusColor, isCompletedStatus and applyStatus
        // read their keys from it.
        out.append(RepairOption{*id, name, element});
    }
    return out;
}

QColor statusColor(const RepairOption& option)
{
    const std::optional<QString> color = JSONValue::toString(option.raw.value(QStringLiteral("color")));
    if (!color)
        return OrbelSurface::accent();
    QString hex = *color;
    while (hex.startsWith(u'#'))
        hex.remove(0, 1);
    while (hex.endsWith(u'#'))
        hex.chop(1);
    bool ok = false;
    const uint rgb = hex.toUInt(&ok, 16);
    // Parsing alone is not enough: "fff" parses, but its bits would split into 0, 15 and 255
    // instead of white. Hence the length test.
    if (!ok || hex.size() != 6)
        return OrbelSurface::accent();
    // "#34C759" arrives here as 0x34c759 and splits into 52, 199 and 89.
    return QColor(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff));
}

bool isCompletedStatus(const RepairOption& option)
{
    const QJsonValue flag = option.raw.value(QStringLiteral("is_completed_status"));
    // The flag may come as a JSON boolean or as a number. An empty optional from toInt() never
    // equals 1, so an unreadable flag does not count as completed.
    return JSONValue::toBool(flag) == true || JSONValue::toInt(flag) == 1;
}

void applyStatus(QJsonObject& raw, const RepairOption& option)
{
    raw.insert(QStringLiteral("status_id"), option.id);
    raw.insert(QStringLiteral("status_name"), option.name);
    const QJsonValue current = raw.value(QStringLiteral("status"));
    if (current.isObject()) {
        // toObject() gives a copy, so the edited object has to be inserted again at the end or its
        // changes are lost.
        QJsonObject status = current.toObject();
        status.insert(QStringLiteral("id"), option.id);
        status.insert(QStringLiteral("name"), option.name);
        status.insert(QStringLiteral("is_completed_status"), isCompletedStatus(option) ? 1 : 0);
        // Inserting an undefined value into a QJsonObject removes the key, so without this test an
        // option with no colour would wipe the one the record had.
        if (option.raw.contains(QStringLiteral("color")))
            status.insert(QStringLiteral("color"), option.raw.value(QStringLiteral("color")));
        raw.insert(QStringLiteral("status"), status);
    }
}

QList<QJsonObject> activities(const QJsonObject& raw)
{
    QList<QJsonObject> base = JSONValue::toArray(raw.value(QStringLiteral("recent_events")));
    if (base.isEmpty())
        base = JSONValue::toArray(raw.value(QStringLiteral("activities")));
    const QString last = trimBlanks(textOf(raw, "last_event"));
    // Made up only when both lists are empty. The status is the second piece around the middle
    // dot: "Estado · Listo" gives "Listo", and a text without a dot leaves it empty. The entry
    // uses the same keys as the listed ones, so the folding and sorting below treat it alike.
    if (base.isEmpty() && !last.isEmpty()) {
        QString status;
        QStringList pieces = last.split(QChar(0x00B7), Qt::SkipEmptyParts);
        if (pieces.size() > 1)
            status = trimBlanks(pieces.at(1));
        const QString at = firstPresent(raw, {"last_event_at", "sort_at"}).value_or(QString());
        base.append(QJsonObject{{"description", last.toLower().contains(QStringLiteral("comentario"))
                                                    ? QStringLiteral("comment")
                                                    : QStringLiteral("status_changed")},
                                {"updated_status", status},
                                {"update_note", QString()},
                                {"created_at", at},
                                {"employee_name", QStringLiteral("OrbelPos")}});
    }
    // When "recent_events" was empty, `base` already is the "activities" list and its entries come
    // twice here; the `seen` set folds them. Entries of `base` go first, so their copy of a
    // duplicate is the one kept.
    const QList<QJsonObject> candidates = base + JSONValue::toArray(raw.value(QStringLiteral("activities")));
    QList<QJsonObject> unique;
    QSet<QString> seen;
    for (const QJsonObject& entry : candidates) {
        const QString key = textOf(entry, "created_at") + u'|' + textOf(entry, "update_note") + u'|'
                            + textOf(entry, "updated_status");
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(entry);
    }
    // The stamps are compared as text, which gives time order as long as they share one sortable
    // format. Entries without a stamp go last, and equal stamps keep the order in which they were
    // gathered.
    std::stable_sort(unique.begin(), unique.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textOf(a, "created_at") > textOf(b, "created_at");
    });
    // Cut after the sort, so that the oldest entries are the ones dropped.
    if (unique.size() > 10)
        unique.resize(10);
    return unique;
}

QList<QJsonObject> invoices(const QJsonObject& raw)
{
    QList<QJsonObject> list = JSONValue::toArray(raw.value(QStringLiteral("linked_invoices")));
    if (list.isEmpty())
        list = JSONValue::toArray(raw.value(QStringLiteral("invoices")));
    return list;
}

std::optional<qint64> invoiceSaleId(const QJsonObject& invoice)
{
    // Tests the optional, not the number: an id of 0 would be returned rather than passed over for
    // "transaction_id".
    if (const std::optional<std::int64_t> id = JSONValue::toInt(invoice.value(QStringLiteral("id"))))
        return *id;
    if (const std::optional<std::int64_t> id = JSONValue::toInt(invoice.value(QStringLiteral("transaction_id"))))
        return *id;
    return std::nullopt;
}

QJsonObject checks(const QJsonObject& raw)
{
    // toObject() on anything but an object gives an empty one, so callers simply find no rows.
    return raw.value(QStringLiteral("checklist")).toObject();
}

bool hasUSBExam(const QJsonObject& raw)
{
    return RepairJobPrint::hasUSBExam(raw);
}

QStringList visibleCheckKeys(const QJsonObject& raw)
{
    const QJsonObject list = checks(raw);
    QStringList keys;
    // With an exam, keys that match no catalog label are left out of the rows.
    if (hasUSBExam(raw)) {
        QSet<QString> labels;
        for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests())
            labels.insert(test.label);
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (labels.contains(it.key()))
                keys.append(it.key());
        }
    } else {
        keys = list.keys();
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString checkTitle(const QJsonObject& raw, const QString& key)
{
    if (hasUSBExam(raw)) {
        // Looks up the same labels that visibleCheckKeys filters on, so a key from there finds its
        // test; any other key falls through and is shown as it is.
        for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
            if (test.label == key)
                return HardwareExamCatalog::shownTitle(test);
        }
    }
    return key;
}

Verdict verdict(const QString& state)
{
    // Whole words are compared, so "Good" is good but "very good" is neutral, as is an empty
    // state.
    const QString lower = state.toLower();
    static const QStringList good = {QStringLiteral("yes"), QStringLiteral("good"), QStringLiteral("1"),
                                     QStringLiteral("true"), QStringLiteral("bueno")};
    static const QStringList bad = {QStringLiteral("no"), QStringLiteral("bad"), QStringLiteral("damaged"),
                                    QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("dañado")};
    if (good.contains(lower))
        return Verdict::good;
    if (bad.contains(lower))
        return Verdict::bad;
    return Verdict::neutral;
}

QString verdictBadge(Verdict verdict)
{
    switch (verdict) {
    case Verdict::good: return L10n::t(QStringLiteral("rw.good"));
    case Verdict::bad: return L10n::t(QStringLiteral("rw.damaged"));
    case Verdict::neutral: break;
    }
    return L10n::t(QStringLiteral("rw.na"));
}

QStringList mediaSources(const QJsonObject& raw)
{
    // Each item adds one entry, even an empty one when it has no address. mediaTitles walks the
    // same list, so index i means the same photo in both; skipping an item here would shift the
    // titles.
    QStringList out;
    for (const QJsonObject& item : JSONValue::toArray(raw.value(QStringLiteral("media"))))
        out.append(firstPresent(item, {"display_url", "url", "display_path"}).value_or(QString()));
    return out;
}

QStringList mediaTitles(const QJsonObject& raw)
{
    QStringList out;
    for (const QJsonObject& item : JSONValue::toArray(raw.value(QStringLiteral("media"))))
        out.append(firstPresent(item, {"display_name", "file_name"}).value_or(L10n::t(QStringLiteral("ph.photo"))));
    return out;
}

} // namespace RepairJobReaders
