// The examination record: readings, titles, the plain-text block and the
// model, colour, storage and part-fault inference.
#include "device/PanicIPhoneBridge.h"

#include "device/DeviceText_p.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>

using namespace orbel::device;

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// Splits the stored readings between the two sections of report(). The match is exact, accent
// included, so a battery reading stored under another spelling is printed with the identity rows.
bool isBatteryLabel(const QString& label)
{
    return label == QLatin1String("Voltaje") || label == QLatin1String("Temperatura")
        || label == QLatin1String("Capacidad diseño") || label == QLatin1String("Capacidad actual");
}

} // namespace

// The first non-blank value stored under a label wins, and later calls with that label change
// nothing. The order of calls therefore sets the priority of the sources. Absent or blank input
// leaves no row, so a missing row means the reading was not obtained.
void PanicIPhoneBridge::Exam::putValue(const QString& label, const std::optional<QString>& value)
{
    if (!value || value->trimmed().isEmpty()) {
        return;
    }
    for (const auto& pair : values) {
        if (pair.first == label) {
            return;
        }
    }
    // Only the test above trims; the text is stored with its spacing, which is why
    // inferPartFaults() and the colour and storage helpers trim again.
    values.append({label, *value});
}

// Returns the earliest row with the label. This matters because exam() also appends rows directly,
// without going through putValue().
std::optional<QString> PanicIPhoneBridge::Exam::firstValue(const QString& label) const
{
    for (const auto& pair : values) {
        if (pair.first == label) {
            return pair.second;
        }
    }
    return std::nullopt;
}

// Fills only what is still empty, so a colour or size set earlier stays. productType has to be set
// before this runs, since a numeric colour is looked up by model.
void PanicIPhoneBridge::Exam::captureIdentity()
{
    if (colorName.isEmpty()) {
        if (const auto colour = firstValue(QStringLiteral("Color"))) {
            colorName = prettyColor(*colour, productType);
        }
    }
    if (storageGB.isEmpty()) {
        if (const auto disk = firstValue(QStringLiteral("Disco"))) {
            storageGB = prettyStorage(*disk);
        }
    }
}

// Judges parts by which readings are present, so it must run after all sources have been merged
// into the record. Run earlier, it would mark parts as damaged merely because their row had not
// arrived yet.
void PanicIPhoneBridge::Exam::inferPartFaults()
{
    const QString wifi = firstValue(QStringLiteral("WiFi")).value_or(QString()).trimmed();
    if (wifi.isEmpty()) {
        // A missing address overrides even a "good" set by the diagnostics relay, while "good"
        // below only fills a gap and so keeps an earlier "damaged".
        autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("damaged"));
    } else if (!autoFlags.contains(QStringLiteral("wifi"))) {
        autoFlags.insert(QStringLiteral("wifi"), QStringLiteral("good"));
    }

    const QString baseband = firstValue(QStringLiteral("Baseband")).value_or(QString()).trimmed();
    // Three fields are joined so that one of them naming an iPhone is enough. If "ipad" occurs in
    // them, or "iphone" does not, the record gets no cellular flag at all.
    const QString kind = (productType + QLatin1Char(' ') + model + QLatin1Char(' ') + deviceName).toLower();
    if (kind.contains(QLatin1String("iphone")) && !kind.contains(QLatin1String("ipad"))) {
        // Either a baseband version or an IMEI is enough to avoid "damaged"; both must be missing.
        if (baseband.isEmpty() && imei.isEmpty()) {
            autoFlags.insert(QStringLiteral("cellular"), QStringLiteral("damaged"));
        } else if (!autoFlags.contains(QStringLiteral("cellular"))) {
            autoFlags.insert(QStringLiteral("cellular"), QStringLiteral("good"));
        }
    }

    // The limit is exclusive: 79 gives "damaged" and 80 gives "good". With a known health figure
    // this replaces an earlier battery flag; without one the flag is left alone.
    if (healthPercent) {
        autoFlags.insert(QStringLiteral("battery"), *healthPercent < 80 ? QStringLiteral("damaged") : QStringLiteral("good"));
    }
    captureIdentity();
}

QString PanicIPhoneBridge::Exam::title() const
{
    QString text = deviceName.isEmpty() ? QStringLiteral("iPhone") : deviceName;
    if (!model.isEmpty()) {
        text += kDot + model;
    } else if (!productType.isEmpty()) {
        text += kDot + productType;
    }
    return text;
}

// Joins only the parts that are known, so 412 cycles and 87 % health give "412 ciclos (edad real)
// · salud 87%". With nothing known the result is an empty string.
QString PanicIPhoneBridge::Exam::batteryAgeText() const
{
    QStringList parts;
    if (cycles) {
        parts.append(QString::number(*cycles) + QStringLiteral(" ciclos (edad real)"));
    }
    if (healthPercent) {
        parts.append(QStringLiteral("salud ") + QString::number(*healthPercent) + QLatin1Char('%'));
    }
    const QString current = firstValue(QStringLiteral("Capacidad actual")).value_or(QString());
    const QString design = firstValue(QStringLiteral("Capacidad diseño")).value_or(QString());
    // One capacity means little without the other, so the pair is shown only when both were read.
    if (!current.isEmpty() && !design.isEmpty()) {
        parts.append(current + QStringLiteral(" de ") + design);
    }
    if (!batteryNote.isEmpty()) {
        parts.append(batteryNote);
    }
    return parts.join(kDot);
}

QString PanicIPhoneBridge::Exam::report() const
{
    QStringList lines;
    // Drops the whole line when the value is empty, so unread fields leave no bare label. Headings
    // and blank lines are appended directly and are present in every report.
    auto labelled = [&lines](const QString& label, const QString& value) {
        if (!value.isEmpty()) {
            lines.append(label + QStringLiteral(": ") + value);
        }
    };
    lines.append(QStringLiteral("=== EXAMEN USB ==="));
    lines.append(QStringLiteral("Fecha: ") + stamp());
    lines.append(QString());
    labelled(QStringLiteral("Equipo"), deviceName);
    labelled(QStringLiteral("Modelo"), model.isEmpty() ? productType : model + QStringLiteral(" (") + productType + QLatin1Char(')'));
    labelled(QStringLiteral("iOS"), ios);
    labelled(QStringLiteral("IMEI"), imei);
    labelled(QStringLiteral("Serie"), serial);
    labelled(QStringLiteral("UDID"), udid);
    lines.append(QString());
    lines.append(QStringLiteral("--- Batería (edad / salud) ---"));
    if (healthPercent) {
        labelled(QStringLiteral("Salud / edad"), QString::number(*healthPercent) + QLatin1Char('%'));
    }
    if (cycles) {
        labelled(QStringLiteral("Ciclos (edad)"), QString::number(*cycles));
    }
    if (batteryPercent) {
        labelled(QStringLiteral("Carga actual"), QString::number(*batteryPercent) + QLatin1Char('%'));
    }
    labelled(QStringLiteral("Nota batería"), batteryNote);
    // The same predicate is used here and, negated, in the loop further down, so each non-empty
    // reading is printed in exactly one section, in stored order.
    for (const auto& pair : values) {
        if (isBatteryLabel(pair.first)) {
            labelled(pair.first, pair.second);
        }
    }
    lines.append(QString());
    lines.append(QStringLiteral("--- Identidad y radio ---"));
    for (const auto& pair : values) {
        if (!isBatteryLabel(pair.first)) {
            labelled(pair.first, pair.second);
        }
    }
    lines.append(QString());
    lines.append(QStringLiteral("Este examen USB no sustituye el panic-full, pero documenta el estado del equipo para la hoja de trabajo."));
    return lines.join(QLatin1Char('\n'));
}

QString PanicIPhoneBridge::Exam::stamp()
{
    return QLocale(QStringLiteral("es")).toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Tries three readings of the raw text in turn: a known colour name inside it, a small index
// number, then an RGB hex value. Text that fits none of them comes back trimmed but otherwise
// unchanged.
QString PanicIPhoneBridge::Exam::prettyColor(const QString& raw, const QString& productType)
{
    // Keys must be lower case, because they are searched for in lowered text. The array size has
    // to grow with each row added.
    static const std::array<std::pair<const char*, const char*>, 20> table{{
        {"black", "Negro"},
        {"blanco", "Blanco"},
        {"white", "Blanco"},
        {"silver", "Plata"},
        {"gold", "Oro"},
        {"blue", "Azul"},
        {"red", "Rojo"},
        {"green", "Verde"},
        {"pink", "Rosa"},
        {"purple", "Morado"},
        {"starlight", "Starlight"},
        {"midnight", "Medianoche"},
        {"graphite", "Grafito"},
        {"sierra", "Sierra Blue"},
        {"alpine", "Alpine Green"},
        {"productred", "Product Red"},
        {"space black", "Negro espacial"},
        {"deep purple", "Morado oscuro"},
        {"natural titanium", "Titanio natural"},
        {"black titanium", "Titanio negro"},
    }};
    const QString text = raw.trimmed();
    const QString lower = text.toLower();
    // Several keys can match ("space black" holds "black"): the longest key
    // decides, ties in table order, so one colour always gets one name.
    qsizetype bestLength = 0;
    QString best;
    for (const auto& [key, name] : table) {
        const QLatin1String k(key);
        if (k.size() > bestLength && lower.contains(k)) {
            bestLength = k.size();
            best = QString::fromUtf8(name);
        }
    }
    if (bestLength > 0) {
        return best;
    }

    // Accepts plain ASCII digits with an optional leading sign; empty text fails at once.
    bool integer = !text.isEmpty();
    for (qsizetype i = 0; i < text.size() && integer; ++i) {
        const QChar c = text.at(i);
        integer = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')));
    }
    // At most nine characters always fit an int, so toInt() cannot overflow. A number outside 1 to
    // 12 falls through to the hex test: "000000" gives 0 here and is then read as black.
    if (integer && text.size() <= 9 && text != QLatin1String("+") && text != QLatin1String("-")) {
        const int n = text.toInt();
        if (n >= 1 && n <= 12) {
            return colorIndexName(n, productType);
        }
    }

    // A six-character word also gets here, but parseHex() rejects it unless every character is a
    // hex digit.
    if (text.startsWith(QLatin1Char('#')) || text.size() == 6) {
        if (const auto rgb = parseHex(text)) {
            const double hi = std::max({rgb->r, rgb->g, rgb->b});
            const double lo = std::min({rgb->r, rgb->g, rgb->b});
            // Channels closer than 0.12 count as grey, and the brightest one picks the shade.
            // "#3C3C3C" has 60/255 = 0.235 in each channel, which is past 0.22 but under 0.45, so
            // it becomes "Grafito".
            if (hi - lo < 0.12) {
                if (hi < 0.22) {
                    return QStringLiteral("Negro");
                }
                if (hi < 0.45) {
                    return QStringLiteral("Grafito");
                }
                if (hi < 0.75) {
                    return QStringLiteral("Plata");
                }
                return QStringLiteral("Blanco");
            }
            // Red must lead both other channels by more than 0.15, and green then separates gold
            // from red. "#E0A040" is about 0.88, 0.63, 0.25 and gives "Oro"; "#C01020" has green
            // at 0.06 and gives "Rojo".
            if (rgb->b + 0.15 < rgb->r && rgb->r > 0.55 && rgb->g + 0.15 < rgb->r) {
                return rgb->g > 0.35 ? QStringLiteral("Oro") : QStringLiteral("Rojo");
            }
            if (rgb->b >= rgb->g && rgb->b > 0.4 && rgb->b >= rgb->r) {
                return QStringLiteral("Azul");
            }
            if (rgb->r <= rgb->g && rgb->g > 0.4 && rgb->b <= rgb->g) {
                return QStringLiteral("Verde");
            }
            // Reached only when the gold/red, blue and green tests have failed, so the order of
            // these tests matters. "#E060C0" (0.88, 0.38, 0.75) ends here.
            if (rgb->r > 0.45 && rgb->b > 0.35) {
                return QStringLiteral("Rosa");
            }
        }
    }
    return text;
}

// The index is one-based and its meaning depends on the model: 4 is "Morado oscuro" for
// "iPhone15,2" but "Morado" in the general table.
QString PanicIPhoneBridge::Exam::colorIndexName(int index, const QString& productType)
{
    static const QStringList pro14{QStringLiteral("Negro espacial"), QStringLiteral("Plata"), QStringLiteral("Oro"),
                                   QStringLiteral("Morado oscuro"), QStringLiteral("Azul"), QStringLiteral("Verde"),
                                   QStringLiteral("Rojo")};
    static const QStringList pro15{QStringLiteral("Titanio negro"), QStringLiteral("Titanio blanco"),
                                   QStringLiteral("Titanio azul"), QStringLiteral("Titanio natural"),
                                   QStringLiteral("Azul"), QStringLiteral("Verde"), QStringLiteral("Rojo")};
    static const QStringList general{QStringLiteral("Negro"), QStringLiteral("Blanco / plata"), QStringLiteral("Oro"),
                                     QStringLiteral("Morado"), QStringLiteral("Azul"), QStringLiteral("Verde"),
                                     QStringLiteral("Rojo")};
    const QString p = productType.toLower();
    const QStringList* table = &general;
    if (p.contains(QLatin1String("iphone15,2")) || p.contains(QLatin1String("iphone15,3")) || p.contains(QLatin1String("14 pro"))) {
        table = &pro14;
    } else if (p.contains(QLatin1String("iphone16,")) || p.contains(QLatin1String("15 pro"))) {
        table = &pro15;
    }
    // Each table has seven names while prettyColor() passes up to 12, so 8 to 12 must not reach
    // at(); they become text such as "Color 9".
    if (index >= 1 && index <= table->size()) {
        return table->at(index - 1);
    }
    return QStringLiteral("Color ") + QString::number(index);
}

// Gives each channel as a fraction from 0 to 1: "#FF8000" becomes 1.0, about 0.502 and 0.0. The
// '#' is optional, but exactly six hex digits must remain.
std::optional<PanicIPhoneBridge::Exam::Rgb> PanicIPhoneBridge::Exam::parseHex(const QString& text)
{
    QString t = trimBlanks(text);
    if (t.startsWith(QLatin1Char('#'))) {
        t.remove(0, 1);
    }
    if (t.size() != 6) {
        return std::nullopt;
    }
    for (const QChar c : t) {
        // isDigit() also accepts digits of other scripts, hence the extra limit to ASCII. After
        // this loop toUInt() cannot fail, so its result needs no check.
        if (!(c.isDigit() && c.unicode() < 128) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            && !(c >= QLatin1Char('A') && c <= QLatin1Char('F'))) {
            return std::nullopt;
        }
    }
    const uint value = t.toUInt(nullptr, 16);
    return Rgb{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

// Rounds a measured size to the nearest size in the list: 494 lies 18 from 512 and 238 from 256,
// so it becomes "512 GB".
QString PanicIPhoneBridge::Exam::bucketGB(double size)
{
    // Written as a negation so that NaN is turned away together with zero and negative sizes.
    if (!(size > 0)) {
        return {};
    }
    static const std::array<double, 8> sizes{16, 32, 64, 128, 256, 512, 1024, 2048};
    double chosen = sizes[0];
    for (const double candidate : sizes) {
        // The strict comparison gives a tie to the smaller size: 48 is 16 away from both 32 and 64
        // and stays at 32.
        if (std::fabs(candidate - size) < std::fabs(chosen - size)) {
            chosen = candidate;
        }
    }
    if (chosen >= 1024) {
        return QString::asprintf("%.0f TB", chosen / 1024);
    }
    return QString::asprintf("%.0f GB", chosen);
}

QString PanicIPhoneBridge::Exam::prettyStorage(const QString& raw)
{
    const QString text = trimBlanks(raw);
    if (text.toUpper().contains(QLatin1String("GB"))) {
        QString run;
        bool inRun = false;
        QString firstRun;
        // Collects the first run of digits and dots, skipping what comes before it and stopping at
        // the first other character after it, so "128 GB de 256" yields "128".
        for (const QChar c : text) {
            if (c.isDigit() || c == QLatin1Char('.')) {
                run.append(c);
                inRun = true;
            } else if (inRun) {
                break;
            }
        }
        firstRun = run;
        // Zero stands for "no number found", and bucketGB() turns it into an empty string instead
        // of showing the raw text.
        double value = 0;
        if (!firstRun.isEmpty()) {
            value = parseNumber(firstRun).value_or(0);
        }
        return bucketGB(value);
    }
    if (const auto number = parseNumber(text)) {
        // Without a unit, only a number above one million is taken as a byte count: 127989493760
        // is about 127.99 decimal GB and becomes "128 GB". A smaller number is returned as the
        // text it was.
        if (*number > 1000000) {
            return bucketGB(*number / 1000000000.0);
        }
    }
    return text;
}
