/*
 * Makes the counter's short sounds: a beep computed sample by sample and played from a cached WAVE
 * file, and named sounds loaded from resources. Both play functions ask the sink first and, when
 * one is set, hand it the name and play nothing. Otherwise they fetch an effect and restart it, or
 * fall back to the system beep. Each effect belongs to the application object; the statics here
 * only borrow it.
 */
#include "pos/POSFeedbackSound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace POSFeedbackSound {
namespace {

// A function-local static is built at the first call, so the sink can be set whatever the order of
// static initialisation.
std::function<void(const QString&)>& sinkSlot()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

void appendLE32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendLE16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

// The beep file in this user's private cache folder (0700), written once.
QString beepFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/sounds");
    if (!QDir().mkpath(folder))
        return {};
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = folder + QStringLiteral("/scanner-beep.wav");
    const QByteArray bytes = makeScannerBeep();
    QFile existing(path);
    // The stored file is reused only when it matches byte for byte, so a truncated file or a
    // changed synthesis leads to a rewrite.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    // QSaveFile replaces the target only at commit, so a failed write leaves no half-written beep
    // under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return path;
}

// Expects a lower-case key: "basso" is looked for at ":/pos/sounds/basso.wav" and loaded through
// the same path as a qrc URL. A missing sound gives null and is not cached.
QSoundEffect* namedEffect(const QString& key)
{
    static QHash<QString, QSoundEffect*> effects;
    if (QSoundEffect* effect = effects.value(key))
        return effect;
    const QString resource = QStringLiteral(":/pos/sounds/%1.wav").arg(key);
    if (!QFile::exists(resource))
        return nullptr;
    auto* effect = new QSoundEffect(qApp);
    effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    effects.insert(key, effect);
    return effect;
}

bool usable(const QSoundEffect* effect)
{
    return effect && effect->status() != QSoundEffect::Error;
}

} // namespace

QByteArray makeScannerBeep()
{
    constexpr int sampleCount = 3616;
    constexpr double rate = 44100.0;
    QByteArray samples;
    samples.reserve(sampleCount * 2);
    for (int i = 0; i < sampleCount; ++i) {
        const double t = i / rate;
        const double attack = std::min(t / 0.003, 1.0);
        // The fade-out takes over after 0.064 s, where this drops below 1; at 0.073 s it is 0.5.
        // The mixed signal cannot exceed 1.28 × 0.58 = 0.7424.
        const double release = (0.082 - t) / 0.018;
        const double envelope = release < 1 ? std::max(std::min(attack, release), 0.0) : attack;
        double signal = (std::sin(2 * M_PI * 2150 * t) + 0.28 * std::sin(2 * M_PI * 3225 * t)) * envelope * 0.58;
        signal = std::clamp(signal, -1.0, 1.0);
        appendLE16(samples, quint16(qint16(signal * 32767)));
    }
    QByteArray out;
    out.reserve(44 + samples.size());
    out.append("RIFF", 4);
    // The 3616 samples make 7232 bytes, so this field holds 7268: the whole 7276-byte file less
    // its first 8.
    appendLE32(out, quint32(samples.size() + 36));
    out.append("WAVEfmt ", 8);
    appendLE32(out, 16);
    appendLE16(out, 1);
    appendLE16(out, 1);
    appendLE32(out, 44100);
    appendLE32(out, 88200);
    appendLE16(out, 2);
    appendLE16(out, 16);
    out.append("data", 4);
    appendLE32(out, quint32(samples.size()));
    out.append(samples);
    return out;
}

QSoundEffect* scannerBeep()
{
    // The first call's result is kept for the whole run, null included, so a failure is not
    // retried.
    static QSoundEffect* beep = [] () -> QSoundEffect* {
        const QString path = beepFile();
        if (path.isEmpty() || !qApp)
            return nullptr;
        auto* effect = new QSoundEffect(qApp);
        effect->setSource(QUrl::fromLocalFile(path));
        return effect;
    }();
    return beep;
}

void playScannerBeep()
{
    if (const auto& sink = sinkSlot()) {
        sink(QStringLiteral("beep"));
        return;
    }
    QSoundEffect* beep = scannerBeep();
    if (!usable(beep)) {
        QApplication::beep();
        return;
    }
    beep->stop();
    beep->play();
}

void play(const QString& name)
{
    if (const auto& sink = sinkSlot()) {
        sink(name);
        return;
    }
    QSoundEffect* effect = namedEffect(name.toLower());
    if (!usable(effect)) {
        QApplication::beep();
        return;
    }
    effect->stop();
    effect->play();
}

void setSink(std::function<void(const QString&)> sink)
{
    sinkSlot() = std::move(sink);
}

} // namespace POSFeedbackSound
