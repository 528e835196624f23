#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What one examination says at a glance: score, grade, battery class,
// identity fingerprint and one finding per part. Computed from the record
// alone; pure and cheap, any thread.
struct OrbelUSBVerdict {
    struct Finding {
        QString component;
        QString status;         // "VERIFIED", "DETECTED", "INFERRED", "UNAVAILABLE"
        QString functionalTest; // "USB", "USB · parcial", "UNAVAILABLE"
        int confidence = 0;
        QString evidence;
        QString possibleCause;
        friend bool operator==(const Finding&, const Finding&) = default;
    };

    int score = 0;
    QString grade;
    QString headline; // Spanish, as printed
    QString fingerprint;
    QString batteryClass; // Spanish, as printed
    // Keys of the translation table for the two texts on screen.
    QString headlineKey;
    QString batteryClassKey;
    QList<Finding> findings;

    // `hardware` (the caller's test map) does not change the result.
    static OrbelUSBVerdict build(const std::optional<PanicIPhoneBridge::Exam>& exam,
                                 const QHash<QString, QString>& hardware = {});
    // "ORBEL-XXXX-XXXX" of an identity text.
    static QString fingerprintOf(const QString& identity);

    friend bool operator==(const OrbelUSBVerdict&, const OrbelUSBVerdict&) = default;
};
