#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

// USB access to iPhones: the examination record, the listed device and the
// entry points that talk to a phone. Every entry point that talks to a phone
// blocks (sockets, the device library, child processes): call it from a
// background thread. Nothing here reports an error: a source that fails
// contributes nothing.
class PanicIPhoneBridge final {
public:
    PanicIPhoneBridge() = delete;

    // One examination of a phone. A plain value; consumers only read it.
    struct Exam {
        // Labelled readings in the order they were added; the first value
        // offered for a label is kept (see putValue).
        QList<QPair<QString, QString>> values;
        QString deviceName;
        QString model;
        QString productType;
        QString ios;
        QString imei;
        QString serial;
        QString udid;
        std::optional<int> batteryPercent;
        std::optional<bool> charging;
        std::optional<int> cycles;
        std::optional<int> healthPercent;
        // Part key ("wifi", "cellular", "battery", "charge", "bluetooth",
        // "display", "nand", "cam_front", "cam_rear", "biometrics") to "good"
        // or "damaged".
        QMap<QString, QString> autoFlags;
        std::optional<QByteArray> screenshot;
        QString batteryNote;
        QString colorName;
        QString storageGB;

        // Adds (label, value) unless the value is absent or blank, or the
        // label is already present (exact comparison). Stored untrimmed.
        void putValue(const QString& label, const std::optional<QString>& value);
        // First value under exactly this label, if any.
        std::optional<QString> firstValue(const QString& label) const;
        // Fills colorName and storageGB from the "Color" and "Disco" readings
        // when they are still empty.
        void captureIdentity();
        // Sets the "wifi", "cellular" and "battery" flags, then captureIdentity().
        void inferPartFaults();

        // "Ana · iPhone 14 Pro"; "iPhone" when the phone has no name.
        QString title() const;
        // "512 ciclos (edad real) · salud 88%"; empty when nothing is known.
        QString batteryAgeText() const;
        // The plain-text block written into job-sheet comments; its labels
        // and ": " separators are a stored format, read back by the report.
        QString report() const;
        // The current local time as "yyyy-MM-dd HH:mm".
        static QString stamp();

        // Raw colour (vendor text, index or hex) to a Spanish colour name.
        static QString prettyColor(const QString& raw, const QString& productType);
        static QString colorIndexName(int index, const QString& productType);
        struct Rgb {
            double r = 0;
            double g = 0;
            double b = 0;
        };
        static std::optional<Rgb> parseHex(const QString& text);
        // Nearest standard size: "128 GB", "1 TB"; empty for 0 or less.
        static QString bucketGB(double size);
        static QString prettyStorage(const QString& raw);
    };

    // One connected iPhone as listed; udid is never empty.
    struct Device {
        QString udid;
        QString name;
        QString model;
        friend bool operator==(const Device&, const Device&) = default;
    };

    // One crash log pulled from a phone: its base name and whole text.
    struct CrashLog {
        QString name;
        QString content;
        friend bool operator==(const CrashLog&, const CrashLog&) = default;
    };

    // The phones known to any source (live device, usbmuxd, remembered
    // arrivals), each once; empty when none. Blocking.
    static QList<Device> listedDevices();
    // The examination built from the "ideviceinfo" tool; nothing when the
    // tool is missing or reads nothing. Blocking.
    static std::optional<Exam> ideviceInfoExam();
    // Panic and .ips logs written by the "idevicecrashreport" tool; empty when
    // the tool is missing or found nothing. Blocking.
    static QList<CrashLog> ideviceCrashReport();
};
