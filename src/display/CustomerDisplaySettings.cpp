/*
 * Keeps the display's choices in memory and mirrors them to QSettings as one map. The constructor
 * runs load(), which feeds the stored values through the ordinary setters; m_ready holds back
 * writing until that is done, and from then on a changed choice is signalled first and stored
 * after. addAds() and removeAd() look after the copied files and change the path list through
 * setAdPaths(). Copying and picture decoding run on worker threads, which get copies of their
 * input and touch no member.
 */
#include "display/CustomerDisplaySettings.h"

#include "ui/L10n.h"
#include "display/VideoFirstFrame.h"
#include "ui/ImageDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMetaType>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace {

CustomerDisplaySettings* g_shared = nullptr;
void (*g_follower)() = nullptr;

constexpr QSize kThumbnailBounds(480, 270);

bool isNumber(const QVariant& value)
{
    // Text is no number here even when it reads like one: a stored "12" fails the test and load()
    // falls back to 8.0.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<QStringList> stringList(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const QVariant& item : value.toList()) {
        // One item of another type rejects the whole list, and load() then starts with no
        // advertisements.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

QImage fitted(const QImage& image)
{
    // Only shrinks, never enlarges: 300x200 stays as it is, 1920x1080 becomes 480x270 and
    // 1000x1000 becomes 270x270. A null image passes through as null.
    if (image.isNull() || (image.width() <= kThumbnailBounds.width() && image.height() <= kThumbnailBounds.height()))
        return image;
    return image.scaled(kThumbnailBounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The directory holding `path` is the advertisement folder itself (after
// resolving "..", symbolic links and the like).
bool liesInAdsFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = QFileInfo(CustomerDisplaySettings::adsFolder()).canonicalFilePath();
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so without the first test two
    // missing folders would compare equal. Only the parent is resolved, not the file: a link
    // inside the folder is judged by where the link lies, and removing it leaves its target alone.
    return !folder.isEmpty() && parent == folder && file.fileName() != QLatin1String("..")
        && file.fileName() != QLatin1String(".");
}

} // namespace

CustomerDisplaySettings::CustomerDisplaySettings(QObject* parent)
    : QObject(parent)
{
    load();
}

CustomerDisplaySettings::~CustomerDisplaySettings()
{
    // An instance made apart from shared() must leave the shared pointer alone when it goes.
    if (g_shared == this)
        g_shared = nullptr;
}

CustomerDisplaySettings& CustomerDisplaySettings::shared()
{
    if (!g_shared)
        g_shared = new CustomerDisplaySettings();
    return *g_shared;
}

void CustomerDisplaySettings::setFollower(void (*follow)())
{
    g_follower = follow;
}

void CustomerDisplaySettings::load()
{
    const QVariant stored = QSettings().value(QLatin1String(settingsKey));
    const QVariantMap map = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    // A value of the wrong type falls back for its own key only.
    const QVariant enabled = map.value(QStringLiteral("enabled"));
    setEnabled(enabled.typeId() == QMetaType::Bool ? enabled.toBool() : false);
    const QVariant welcome = map.value(QStringLiteral("welcome"));
    setWelcome(welcome.typeId() == QMetaType::QString ? welcome.toString() : QStringLiteral("Bienvenido"));
    const QVariant interval = map.value(QStringLiteral("interval"));
    setInterval(isNumber(interval) ? interval.toDouble() : 8.0);
    setAdPaths(stringList(map.value(QStringLiteral("adPaths"))).value_or(QStringList()));
    // Set last: were it true earlier, a setter could overwrite the stored map while later keys
    // were still at their defaults.
    m_ready = true;
}

void CustomerDisplaySettings::setEnabled(bool value)
{
    if (m_enabled == value)
        return;
    m_enabled = value;
    Q_EMIT enabledChanged();
    if (!m_ready)
        return;
    persist();
    if (g_shared == this && g_follower) {
        // Queued, and reading the value when it runs: two quick changes both
        // act on the latest one.
        QMetaObject::invokeMethod(this, g_follower, Qt::QueuedConnection);
    }
}

void CustomerDisplaySettings::setShopName(const QString& name)
{
    if (m_shopName == name.trimmed())
        return;
    m_shopName = name.trimmed();
    // greeting() depends on the name, so its listeners are told although welcome() itself is
    // unchanged.
    Q_EMIT welcomeChanged();
}

QString CustomerDisplaySettings::greeting() const
{
    // The default text doubles as the mark of an untouched greeting, so a user who types exactly
    // this word also gets the translated one.
    if (m_welcome != QLatin1String("Bienvenido"))
        return m_welcome;
    return m_shopName.isEmpty() ? L10n::t(QStringLiteral("display.welcome"))
                                : L10n::t(QStringLiteral("display.welcomeTo")).arg(m_shopName);
}

void CustomerDisplaySettings::setWelcome(const QString& value)
{
    if (m_welcome == value)
        return;
    m_welcome = value;
    Q_EMIT welcomeChanged();
    persist();
}

void CustomerDisplaySettings::setInterval(double value)
{
    if (m_interval == value)
        return;
    m_interval = value;
    Q_EMIT intervalChanged();
    persist();
}

void CustomerDisplaySettings::setAdPaths(const QStringList& value)
{
    // Assigned and stored even when unchanged: a removal that matched nothing
    // still rewrites the stored form.
    const bool changed = m_adPaths != value;
    m_adPaths = value;
    if (changed)
        Q_EMIT adPathsChanged();
    persist();
}

void CustomerDisplaySettings::persist()
{
    if (!m_ready)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("enabled"), m_enabled);
    map.insert(QStringLiteral("welcome"), m_welcome);
    map.insert(QStringLiteral("interval"), m_interval);
    map.insert(QStringLiteral("adPaths"), m_adPaths);
    QSettings settings;
    settings.setValue(QLatin1String(settingsKey), map);
    settings.sync();
}

QString CustomerDisplaySettings::adsFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString folder = base + QStringLiteral("/OrbelPos/CustomerAds");
    // A folder that cannot be made shows up later as copies that fail.
    QDir().mkpath(folder);
    return folder;
}

bool CustomerDisplaySettings::isVideo(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") || suffix == QLatin1String("m4v");
}

QCoro::Task<QStringList> CustomerDisplaySettings::addAds(QList<QUrl> files)
{
    // The object may be destroyed while the copies run; the coroutine then still resumes and must
    // check this pointer before it touches a member.
    QPointer<CustomerDisplaySettings> self(this);
    const QString folder = adsFolder();
    // A count, not a flag, because calls can overlap: two of them go 1, 2, 1, 0, and
    // copyingChanged is emitted only at the first 1 and at 0.
    ++m_copying;
    if (m_copying == 1)
        Q_EMIT copyingChanged();
    QFuture<QStringList> copies = QtConcurrent::run([folder, files] {
        QStringList made;
        for (const QUrl& url : files) {
            // A URL without the file scheme is used as its text, so a bare path such as /tmp/a.png
            // still works as a source.
            const QString source = url.isLocalFile() ? url.toLocalFile() : url.toString();
            const QString name = QFileInfo(source).fileName();
            if (name.isEmpty())
                continue;
            const QString target =
                folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                + QLatin1Char('-') + name;
            if (QFile::copy(source, target) || QFileInfo::exists(target))
                made.append(target);
        }
        return made;
    });
    QStringList made = co_await copies;
    if (!self)
        co_return made;
    --m_copying;
    if (m_copying == 0)
        Q_EMIT copyingChanged();
    // Appends to the list as it is now, so changes made to it during the copying are kept.
    if (!made.isEmpty())
        setAdPaths(m_adPaths + made);
    co_return made;
}

void CustomerDisplaySettings::removeAd(const QString& path)
{
    // The shortened list is stored before the file goes, so the settings do not name a file this
    // call has deleted.
    QStringList kept = m_adPaths;
    kept.removeAll(path);
    setAdPaths(kept);
    if (liesInAdsFolder(path))
        QFile::remove(path);
}

QCoro::Task<QImage> CustomerDisplaySettings::thumbnail(QString path)
{
    if (isVideo(path)) {
        auto* grabber = new VideoFirstFrame(path, kThumbnailBounds);
        const QImage frame = co_await qCoro(grabber, &VideoFirstFrame::finished);
        // Not deleted at once: the coroutine can resume from inside the grabber's own finished
        // signal.
        grabber->deleteLater();
        co_return frame;
    }
    QFuture<QImage> decoded = QtConcurrent::run([path] { return fitted(ImageDecoding::readFile(path)); });
    co_return co_await decoded;
}
