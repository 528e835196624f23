#include "UserAvatarStore.h"

#include "backend/APIConfig.h"
#include "backend/NetworkAccess.h"
#include "backend/UserProfile.h"
#include "ui/ImageDecoding.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QHash>
#include <QMutex>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>

namespace {

// The photos fetched in this run, by address (shared by every avatar).
QMutex g_cacheMutex;
QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images;
    return images;
}

QString trimSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

UserAvatarStore& UserAvatarStore::shared()
{
    static UserAvatarStore* instance = new UserAvatarStore();
    return *instance;
}

std::optional<QString> UserAvatarStore::photoAddress(const std::optional<QString>& stored, const QUrl& baseURL)
{
    if (!stored)
        return std::nullopt;
    QString value = stored->trimmed();
    if (value.isEmpty() || value.contains(QLatin1String("default.png")))
        return std::nullopt;
    if (value.startsWith(QLatin1String("file://")))
        return value;
    if (value.startsWith(QLatin1String("//")))
        value = QStringLiteral("https:") + value;
    if (value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://")))
        return value;
    const QString base = trimSlashes(baseURL.toString());
    if (!value.startsWith(QLatin1String("http"))) {
        if (value.startsWith(QLatin1Char('/')))
            return base + value;
        return base + QLatin1Char('/') + trimSlashes(value);
    }
    const QString last = value.section(QLatin1Char('/'), -1);
    const QByteArray encoded = QUrl::toPercentEncoding(last);
    const QString name = encoded.isEmpty() ? last : QString::fromLatin1(encoded);
    return base + QStringLiteral("/uploads/documents/") + name;
}

QImage UserAvatarStore::resized(const QImage& source)
{
    // Drawn at twice the size so the disc stays sharp on dense screens.
    const int side = avatarSize * 2;
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(0, 0, side, side), source);
    painter.end();
    out.setDevicePixelRatio(2.0);
    return out;
}

void UserAvatarStore::clearCache()
{
    QMutexLocker locker(&g_cacheMutex);
    cache().clear();
}

void UserAvatarStore::dropShown()
{
    if (m_image.isNull() && !m_loadedURL)
        return;
    m_image = QImage();
    m_loadedURL.reset();
    Q_EMIT imageChanged();
}

QCoro::Task<> UserAvatarStore::load(std::optional<UserProfile> profile, std::optional<QString> token)
{
    std::optional<QString> address;
    if (profile)
        address = photoAddress(profile->profileImageURL, APIConfig::shared().baseURL());
    const QUrl url = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    // Only web addresses: a photo value from the server must not make this
    // computer read its own files.
    const QString scheme = url.scheme().toLower();
    if (!address || !url.isValid() || url.isRelative()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        // A user without a photo (or nobody) never sees the previous user's.
        m_wantedURL.reset();
        dropShown();
        co_return;
    }
    m_wantedURL = *address;
    if (m_loadedURL != *address)
        dropShown();
    if (m_loadedURL == *address && !m_image.isNull())
        co_return;
    if (m_loadingURL == *address)
        co_return;
    m_loadingURL = *address;
    {
        QMutexLocker locker(&g_cacheMutex);
        const auto hit = cache().constFind(*address);
        if (hit != cache().constEnd()) {
            const QImage photo = *hit;
            locker.unlock();
            m_image = photo;
            m_loadedURL = *address;
            m_loadingURL.reset();
            Q_EMIT imageChanged();
            co_return;
        }
    }

    QNetworkRequest request(url);
    // The bearer token belongs to the paired server: a photo kept on another
    // host is fetched without it.
    if (token && !token->isEmpty() && APIConfig::shared().isServerOrigin(url))
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    NetworkAccess::limitReply(request, NetworkAccess::pictureReplyLimit);
    QPointer<UserAvatarStore> self(this);
    NetworkAccess::HttpReply reply;
    bool ok = true;
    try {
        reply = co_await NetworkAccess::send(request, "GET", QByteArray(), timeoutMs);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!self)
        co_return;
    // Asked for another user's photo (or none) meanwhile: this one is stale.
    if (m_wantedURL != *address) {
        if (m_loadingURL == *address)
            m_loadingURL.reset();
        co_return;
    }
    if (!ok || reply.status > 399) {
        m_loadingURL.reset();
        co_return;
    }
    // Decoded and scaled beside the window, and only in a picture format the
    // server's photos come in and within a picture's size: the body may be
    // 40 MB, or no picture at all.
    QFuture<QImage> decoding = QtConcurrent::run([body = std::move(reply.body)] {
        const QImage photo = ImageDecoding::decodeServerPicture(body);
        return photo.isNull() ? QImage() : resized(photo);
    });
    const QImage small = co_await decoding;
    if (!self)
        co_return;
    if (m_wantedURL != *address || small.isNull()) {
        if (m_loadingURL == *address)
            m_loadingURL.reset();
        co_return;
    }
    {
        QMutexLocker locker(&g_cacheMutex);
        cache().insert(*address, small);
    }
    m_image = small;
    m_loadedURL = *address;
    m_loadingURL.reset();
    Q_EMIT imageChanged();
}
