/*
 * Turns one USB examination record into a score, a letter grade, a battery class, a list of
 * findings and a printed fingerprint. A missing record gives a fixed "no phone" verdict with score
 * 0. Otherwise the score starts at 12, gains points for each identity field that was read, then
 * moves up or down with Wi-Fi, baseband and battery, while findings are added in the same order.
 * The grade is cut from the finished score, so whatever changes the score must come before that
 * step. No state is kept between calls.
 */
#include "device/OrbelUSBVerdict.h"

#include <QStringList>

#include <algorithm>

namespace {

// The start value of the fingerprint hash: fixed for good, since
// fingerprints are printed and must stay the same for one phone.
constexpr quint64 kFingerprintStart = 0x4F5242454C504F53ULL;
// Multiplier of the 64-bit FNV hash. Like the start value, it cannot change without changing
// fingerprints already printed.
constexpr quint64 kFnvPrime = 1099511628211ULL;

const QString kDot = QStringLiteral(" \u00B7 ");
const QString kWifi = QStringLiteral("Wi\u2011Fi");

} // namespace

QString OrbelUSBVerdict::fingerprintOf(const QString& identity)
{
    // FNV-1a order: mix the byte in, then multiply, with overflow wrapping modulo 2^64. Swapping
    // the two steps gives other fingerprints.
    quint64 hash = kFingerprintStart;
    for (const char byte : identity.toUtf8()) {
        // The cast keeps bytes above 127 positive; a signed char would be sign-extended and flip
        // the upper bits of the hash as well.
        hash ^= static_cast<quint8>(byte);
        hash *= kFnvPrime;
    }
    // Takes the leading hex digits. The number is written without leading zeros, so a very small
    // hash can have fewer than eight digits and is filled up on the right: "ABC" becomes
    // "ABC00000".
    QString hex = QString::number(hash, 16).toUpper().left(8);
    while (hex.size() < 8) {
        hex.append(QLatin1Char('0'));
    }
    return QStringLiteral("ORBEL-") + hex.left(4) + QLatin1Char('-') + hex.mid(4, 4);
}

OrbelUSBVerdict OrbelUSBVerdict::build(const std::optional<PanicIPhoneBridge::Exam>& record, const QHash<QString, QString>&)
{
    OrbelUSBVerdict v;
    if (!record) {
        v.score = 0;
        v.grade = QStringLiteral("\u2014");
        v.headline = QStringLiteral("Sin iPhone USB");
        v.headlineKey = QStringLiteral("verdict.noPhone");
        v.fingerprint = QStringLiteral("ORBEL-\u2014\u2014\u2014\u2014-\u2014\u2014\u2014\u2014");
        // No key is set for this dash, so the banner shows it as it stands instead of looking up a
        // translation.
        v.batteryClass = QStringLiteral("\u2014");
        return v;
    }
    const PanicIPhoneBridge::Exam& e = *record;

    // With every identity field read this block reaches 12 + 8 + 6 + 6 + 6 + 4 + 3 = 45.
    int score = 12;
    score += e.imei.isEmpty() ? 0 : 8;
    score += e.serial.isEmpty() ? 0 : 6;
    score += e.udid.isEmpty() ? 0 : 6;
    score += (e.model.isEmpty() && e.productType.isEmpty()) ? 0 : 6;
    score += e.ios.isEmpty() ? 0 : 4;
    score += e.storageGB.isEmpty() ? 0 : 3;

    QStringList evidence;
    if (!e.imei.isEmpty()) {
        evidence.append(QStringLiteral("IMEI"));
    }
    if (!e.serial.isEmpty()) {
        evidence.append(QStringLiteral("Serie"));
    }
    if (!e.udid.isEmpty()) {
        evidence.append(QStringLiteral("UDID"));
    }
    // Confidence 96 needs IMEI, serial and UDID together; otherwise it is 70. A UDID alone is only
    // "DETECTED", since the status asks for an IMEI or a serial.
    const bool full = !e.imei.isEmpty() && !e.serial.isEmpty() && !e.udid.isEmpty();
    v.findings.append({QStringLiteral("Identidad"),
                       (!e.imei.isEmpty() || !e.serial.isEmpty()) ? QStringLiteral("VERIFIED") : QStringLiteral("DETECTED"),
                       QStringLiteral("USB"), full ? 96 : 70, evidence.join(kDot), QString()});

    QString wifiValue;
    // The first entry whose name contains "wifi" decides, even when its value is empty; later ones
    // are not looked at.
    for (const auto& pair : e.values) {
        if (pair.first.toLower().contains(QLatin1String("wifi"))) {
            wifiValue = pair.second;
            break;
        }
    }
    const QString wifiFlag = e.autoFlags.value(QStringLiteral("wifi"));
    // An address that was read outweighs a "damaged" flag, because this branch is tested first.
    // With neither an address nor a flag there is no finding and no change of score.
    if (wifiFlag == QLatin1String("good") || !wifiValue.isEmpty()) {
        v.findings.append({kWifi, QStringLiteral("VERIFIED"), QStringLiteral("USB"), 88,
                           wifiValue.isEmpty() ? QStringLiteral("Servicio Wi\u2011Fi responde") : QStringLiteral("MAC ") + wifiValue,
                           QString()});
        score += 8;
    } else if (wifiFlag == QLatin1String("damaged")) {
        v.findings.append({kWifi, QStringLiteral("INFERRED"), QStringLiteral("USB"), 62,
                           QStringLiteral("Sin dirección Wi\u2011Fi en lockdown"), QStringLiteral("Antena / flex Wi\u2011Fi o NVRAM")});
        score -= 12;
    }

    // The owner's device name may identify an iPhone but is left out of the iPad test: product
    // type "iPad8,1" named "my iPhone" is not an iPhone, while an iPhone named "iPad" still is.
    const bool iphone = (e.model + e.productType + e.deviceName).toLower().contains(QLatin1String("iphone"))
        && !(e.model + e.productType).toLower().contains(QLatin1String("ipad"));
    if (iphone) {
        const QString cellFlag = e.autoFlags.value(QStringLiteral("cellular"));
        // An IMEI settles the matter even if the flag says "damaged".
        if (cellFlag == QLatin1String("good") || !e.imei.isEmpty()) {
            v.findings.append({QStringLiteral("Banda base"), QStringLiteral("DETECTED"), QStringLiteral("USB"), 74,
                               e.imei.isEmpty() ? QStringLiteral("Baseband responde") : QStringLiteral("IMEI presente"), QString()});
            score += 8;
        } else if (cellFlag == QLatin1String("damaged")) {
            v.findings.append({QStringLiteral("Banda base"), QStringLiteral("INFERRED"), QStringLiteral("USB"), 58,
                               QStringLiteral("Sin IMEI ni baseband"), QStringLiteral("Módem / flex de señal")});
            score -= 14;
        }
    }

    // Cycles are the gate: a health reading without a cycle count yields no battery finding and no
    // points.
    if (!e.cycles) {
        v.batteryClass = QStringLiteral("Sin dato de batería");
        v.batteryClassKey = QStringLiteral("verdict.noBattery");
    } else if (!e.healthPercent) {
        v.batteryClass = *e.cycles > 800 ? QStringLiteral("Batería con edad alta") : QStringLiteral("Ciclos leídos");
        v.batteryClassKey = *e.cycles > 800 ? QStringLiteral("verdict.oldBattery") : QStringLiteral("verdict.cyclesRead");
        v.findings.append({QStringLiteral("Batería"), QStringLiteral("DETECTED"), QStringLiteral("USB \u00B7 parcial"), 70,
                           QString::number(*e.cycles) + QStringLiteral(" ciclos"), QString()});
        score += 6;
    } else {
        const int cycles = *e.cycles;
        const int health = *e.healthPercent;
        // The order of the tests matters. 300 cycles at 85 % is useful, not young; 900 cycles at
        // 85 % is useful too, because health is asked before age; 900 at 65 % calls for
        // replacement, and 900 at 75 % is merely tired.
        if (cycles < 350 && health >= 90) {
            v.batteryClass = QStringLiteral("Batería joven");
            v.batteryClassKey = QStringLiteral("verdict.youngBattery");
            score += 20;
        } else if (health >= 80) {
            v.batteryClass = QStringLiteral("Batería útil");
            v.batteryClassKey = QStringLiteral("verdict.usefulBattery");
            score += 16;
        } else if (cycles >= 800 && health < 70) {
            v.batteryClass = QStringLiteral("Sustituir batería");
            v.batteryClassKey = QStringLiteral("verdict.replaceBattery");
            score -= 6;
        } else {
            v.batteryClass = QStringLiteral("Batería cansada");
            v.batteryClassKey = QStringLiteral("verdict.tiredBattery");
            score += 2;
        }
        v.findings.append({QStringLiteral("Batería"), QStringLiteral("VERIFIED"), QStringLiteral("USB \u00B7 parcial"), 90,
                           QString::number(cycles) + QStringLiteral(" ciclos \u00B7 salud ") + QString::number(health) + QLatin1Char('%'),
                           health < 80 ? QStringLiteral("Celdas gastadas \u00B7 recambio recomendado") : QString()});
    }

    // These two findings are added to each verdict with a record; they carry confidence 0 and
    // leave the score alone.
    v.findings.append({QStringLiteral("Pantalla / cámara / audio"), QStringLiteral("UNAVAILABLE"), QStringLiteral("UNAVAILABLE"), 0,
                       QStringLiteral("USB no captura imagen ni audio"), QStringLiteral("Confirmación visual del técnico")});
    v.findings.append({QStringLiteral("Face ID / Touch ID"), QStringLiteral("UNAVAILABLE"), QStringLiteral("UNAVAILABLE"), 0,
                       QStringLiteral("Sin API biométrica por USB"), QStringLiteral("No se prueba el hardware TrueDepth / huella")});

    // Penalties can push the sum below zero. The floor of 8 keeps an examined phone apart from the
    // 0 of no phone.
    v.score = std::max(score, 8);
    // Full identity, Wi-Fi and baseband give 45 + 8 + 8 = 61, a C; a young battery lifts that to
    // 81, a B, and a worn-out one lowers it to 55, a D.
    if (v.score >= 74) {
        v.grade = QStringLiteral("B");
        v.headline = QStringLiteral("Equipo leído \u00B7 revisar desgaste");
        v.headlineKey = QStringLiteral("verdict.read");
    } else if (v.score >= 58) {
        v.grade = QStringLiteral("C");
        v.headline = QStringLiteral("Señales mixtas en USB");
        v.headlineKey = QStringLiteral("verdict.mixed");
    } else {
        v.grade = QStringLiteral("D");
        v.headline = QStringLiteral("Lectura USB incompleta o con fallos");
        v.headlineKey = QStringLiteral("verdict.incomplete");
    }
    // The bars keep neighbouring fields apart, so "ab" then "c" differs from "a" then "bc".
    // Changing the fields or their order would change fingerprints already printed.
    v.fingerprint = fingerprintOf(e.udid + QLatin1Char('|') + e.serial + QLatin1Char('|') + e.imei + QLatin1Char('|') + e.productType);
    return v;
}
