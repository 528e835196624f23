/*
 * Holds the fixed list of hardware tests and picks the name shown for each one. A test's key links
 * its parts: it selects the translation here, and keys such as "wifi" and "battery" are the same
 * strings the USB examination writes into autoFlags. Renaming a key therefore breaks that match.
 */
#include "device/HardwareExamCatalog.h"

#include "ui/L10n.h"

const QList<HardwareExamCatalog::Test>& HardwareExamCatalog::tests()
{
    // Built once, on the first call, so the returned reference stays valid until the program ends.
    static const QList<Test> rows{
        {QStringLiteral("display"), QStringLiteral("Pantalla"), QStringLiteral("iphone")},
        {QStringLiteral("touch"), QStringLiteral("Táctil"), QStringLiteral("hand.tap")},
        {QStringLiteral("cam_front"), QStringLiteral("Cámara frontal"), QStringLiteral("camera")},
        {QStringLiteral("cam_rear"), QStringLiteral("Cámara trasera"), QStringLiteral("camera.fill")},
        {QStringLiteral("speaker"), QStringLiteral("Altavoz"), QStringLiteral("speaker.wave.2")},
        {QStringLiteral("earpiece"), QStringLiteral("Auricular"), QStringLiteral("ear")},
        {QStringLiteral("mic"), QStringLiteral("Micrófono"), QStringLiteral("mic")},
        {QStringLiteral("buttons"), QStringLiteral("Botones"), QStringLiteral("button.programmable")},
        {QStringLiteral("biometrics"), QStringLiteral("Face ID / Touch ID"), QStringLiteral("faceid")},
        {QStringLiteral("charge"), QStringLiteral("Carga"), QStringLiteral("battery.100.bolt")},
        {QStringLiteral("wifi"), QStringLiteral("Wi\u2011Fi"), QStringLiteral("wifi")},
        {QStringLiteral("bluetooth"), QStringLiteral("Bluetooth"), QStringLiteral("wave.3.right")},
        {QStringLiteral("proximity"), QStringLiteral("Proximidad"), QStringLiteral("sensor")},
        {QStringLiteral("haptic"), QStringLiteral("Vibración"), QStringLiteral("iphone.radiowaves.left.and.right")},
        {QStringLiteral("battery"), QStringLiteral("Batería (salud)"), QStringLiteral("battery.100")},
    };
    return rows;
}

// Looks up "hw." plus the key, for example "hw.touch", and falls back to the Spanish label when
// the translation table has no such row.
QString HardwareExamCatalog::shownTitle(const Test& test)
{
    const QString key = QStringLiteral("hw.") + test.key;
    return L10n::row(key) ? L10n::t(key) : test.label;
}
