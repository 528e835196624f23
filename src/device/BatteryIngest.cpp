/*
 * Sorts battery readings of many shapes into the battery fields of an Exam. apply walks nested
 * maps, lists and property-list texts and passes each single value of a map, with its key, to
 * ingestPair, which recognises keys by substring. The capacities it stores as labelled texts are
 * read back by computeHealth, which turns them into a percentage. Call finalize last, once the
 * sources are in: it estimates health from cycles only when the capacities gave none, then sets
 * the flag.
 */
#include "device/BatteryIngest_p.h"

#include "device/DeviceText_p.h"
#include "device/Plist_p.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

using namespace orbel::device;

namespace BatteryIngest {

namespace {

// A text that parses to another text, or values nested deeper than any
// source sends, are read as plain text: this stops a text from being
// parsed without end.
constexpr int kMaxDepth = 8;

void applyAt(const QVariant& value, PanicIPhoneBridge::Exam& exam, int depth);

// Every value becomes text first, so the number 85 and the text "85" are treated alike later. A
// boolean becomes "1" or "0", and bytes become a length note that does not parse as a number.
QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QStringLiteral("{length = %1 bytes}").arg(value.toByteArray().size());
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

// Reads the number before a unit: "3110 mAh" gives 3110. The split is needed because parseNumber
// refuses text after the number.
std::optional<double> firstNumber(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QStringList pieces = text->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    return parseNumber(pieces.first());
}

// Health from the first design and current capacities, capped at 120%.
bool computeHealth(PanicIPhoneBridge::Exam& exam)
{
    const auto design = firstNumber(exam.firstValue(QStringLiteral("Capacidad diseño")));
    const auto current = firstNumber(exam.firstValue(QStringLiteral("Capacidad actual")));
    // Written as a negated comparison so that a NaN design capacity is refused along with zero and
    // negative ones.
    if (!design || !current || !(*design > 0)) {
        return false;
    }
    // With 2488 of 3110 mAh the ratio is 0.8 and the health 80.
    const double ratio = std::min(*current / *design, 1.2);
    const double percent = std::round(ratio * 100.0);
    // NaN passes through std::min and std::round unchanged, and casting it to int would be
    // undefined.
    if (!std::isfinite(percent)) {
        return false;
    }
    exam.healthPercent = static_cast<int>(percent);
    return true;
}

void applyText(const QString& text, PanicIPhoneBridge::Exam& exam, int depth)
{
    if (depth < kMaxDepth) {
        if (const auto root = plist::parse(text.toUtf8())) {
            if (root->typeId() != QMetaType::QString) {
                applyAt(*root, exam, depth + 1);
                return;
            }
        }
    }
    // With an empty key no name test in ingestPair matches, so a loose text adds no reading of its
    // own.
    ingestPair(QString(), text, exam);
}

void applyAt(const QVariant& value, PanicIPhoneBridge::Exam& exam, int depth)
{
    if (!value.isValid() || value.isNull()) {
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        applyText(value.toString(), exam, depth);
        return;
    case QMetaType::QVariantMap: {
        if (depth >= kMaxDepth) {
            return;
        }
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const int type = it.value().typeId();
            // Only containers are walked further. A text under a key stays with that key and is
            // not tried as a property list.
            if (type == QMetaType::QVariantMap || type == QMetaType::QVariantList) {
                applyAt(it.value(), exam, depth + 1);
            } else {
                ingestPair(it.key(), it.value(), exam);
            }
        }
        return;
    }
    case QMetaType::QVariantList: {
        if (depth >= kMaxDepth) {
            return;
        }
        for (const QVariant& item : value.toList()) {
            applyAt(item, exam, depth + 1);
        }
        return;
    }
    // A bare number or boolean, as in a list, has no key to be recognised by and is dropped.
    default:
        return;
    }
}

} // namespace

void apply(const QVariant& value, PanicIPhoneBridge::Exam& exam)
{
    applyAt(value, exam, 0);
}

void ingestPair(const QString& rawKey, const QVariant& value, PanicIPhoneBridge::Exam& exam)
{
    // Makes "Cycle_Count" and "CycleCount" the same key, "cyclecount".
    const QString key = rawKey.toLower().remove(QLatin1Char('_'));
    const QString text = valueText(value);
    const std::optional<double> number = parseNumber(text);
    // The value's whole part, when it has one.
    bool isWhole = false;
    qint64 whole = 0;
    if (number) {
        if (const std::optional<qint64> part = truncatedInteger(*number)) {
            isWhole = true;
            whole = *part;
        }
    }
    // The value as a whole number from `low` to `high`, or none.
    const auto wholeWithin = [isWhole, whole](qint64 low, qint64 high) -> std::optional<int> {
        if (!isWhole || whole < low || whole > high)
            return std::nullopt;
        return static_cast<int>(whole);
    };

    // The first value in range wins. One out of range leaves the field empty, so a later pair can
    // still fill it.
    if (key.contains(QLatin1String("cycle")) && !exam.cycles) {
        exam.cycles = wholeWithin(0, 9999);
    }
    // The "raw" test turns away keys such as "applerawcurrentcapacity", so a raw reading is not
    // taken for a percentage.
    const bool current = key.contains(QLatin1String("batterycurrentcapacity")) || key == QLatin1String("currentcapacity")
        || (key.contains(QLatin1String("currentcapacity")) && !key.contains(QLatin1String("raw")));
    if (current && !exam.batteryPercent) {
        exam.batteryPercent = wholeWithin(0, 100);
    }
    // Unlike cycles and percentage, a later charging key overwrites an earlier one.
    if (key.contains(QLatin1String("ischarging"))) {
        const QString lower = text.toLower();
        exam.charging = lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes");
    }
    // isWhole is tested before number is read, as it is true only when number holds a value. The
    // limit keeps a percentage such as 100 from being stored as mAh.
    if ((key.contains(QLatin1String("designcapacity")) || key.contains(QLatin1String("applerawdesign"))) && isWhole
        && *number > 100) {
        exam.putValue(QStringLiteral("Capacidad diseño"), QString::number(whole) + QStringLiteral(" mAh"));
    }
    if ((key.contains(QLatin1String("fullchargecapacity")) || key.contains(QLatin1String("nominalchargecapacity"))
         || key.contains(QLatin1String("applerawmaxcapacity")) || key.contains(QLatin1String("maxcapacity")))
        && isWhole && *number > 100) {
        exam.putValue(QStringLiteral("Capacidad actual"), QString::number(whole) + QStringLiteral(" mAh"));
    }
    // Above 50 the value is taken as millivolts: 3870 gives "3870 mV", while 3.87 gives "3.87 V".
    if (key.contains(QLatin1String("voltage")) && number) {
        exam.putValue(QStringLiteral("Voltaje"),
                      *number > 50 ? QString::asprintf("%.0f mV", *number) : QString::asprintf("%.2f V", *number));
    }
    if (key.contains(QLatin1String("temperature")) && number) {
        // Above 80 the value is taken as hundredths of a degree: 2950 gives 29.5, while 29.5 stays
        // as it is.
        const double celsius = *number > 80 ? *number / 100.0 : *number;
        exam.putValue(QStringLiteral("Temperatura"), QString::asprintf("%.1f \u00B0C", celsius));
    }
    // Tried after each pair because the two capacities may come in either order. Once set, the
    // health is not recalculated here.
    if (!exam.healthPercent) {
        computeHealth(exam);
    }
}

void finalize(PanicIPhoneBridge::Exam& exam)
{
    if (!exam.healthPercent && !computeHealth(exam)) {
        // With neither capacities nor at least one cycle there is nothing to judge by, so no flag
        // is set.
        if (!exam.cycles || *exam.cycles < 1) {
            return;
        }
        // Two points are lost per 100 cycles: 450 cycles give 100 - 9 = 91. From 2500 cycles on
        // the result stays at 50.
        const double estimate = 100.0 - std::trunc(*exam.cycles * 20.0 / 1000.0);
        exam.healthPercent = static_cast<int>(std::clamp(estimate, 50.0, 100.0));
        exam.batteryNote = QStringLiteral("Salud estimada por ciclos (") + QString::number(*exam.cycles)
            + QStringLiteral("). No es el porcentaje oficial de iOS.");
    }
    // Health is set on every path that gets here. 79 gives "damaged" and 80 gives "good".
    exam.autoFlags.insert(QStringLiteral("battery"),
                          *exam.healthPercent < 80 ? QStringLiteral("damaged") : QStringLiteral("good"));
}

} // namespace BatteryIngest
