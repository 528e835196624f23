#include "PublicFile.h"

#include "ImageCache.h"
#include "ImageDecoding.h"
#include "UiLogging.h"

#include "backend/NetworkAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <atomic>

namespace PublicFile {

namespace {

const char* const kFolders[] = {
    "uploads/documents", "uploads/expenses", "uploads/expense_documents", "uploads/media",
    "uploads/img",       "public/uploads/documents", "storage/uploads/documents",
};
constexpr int kTimeoutMs = 18000;
constexpr int kMaxRedirects = 5;

// Main thread only, like every load.
int g_loadsUnderWay = 0;

struct LoadUnderWay
{
    LoadUnderWay() { ++g_loadsUnderWay; }
    ~LoadUnderWay() { --g_loadsUnderWay; }
    LoadUnderWay(const LoadUnderWay&) = delete;
    LoadUnderWay& operator=(const LoadUnderWay&) = delete;
};

QMutex g_providerLock;
std::function<QUrl()> g_base;
std::function<std::optional<QString>()> g_token;
std::function<bool(const QString&)> g_localPhotoCheck;
std::atomic<qint64> g_pictureLimitOverride = -1;

// The local file a reference names (an absolute path or a "file:"
// address), when it may be read: a regular file the program's check
// owns. Decided before anything is opened.
std::optional<QString> ownLocalPhoto(const QString& reference)
{
    QString path;
    if (reference.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        path = QUrl(reference).toLocalFile();
    else if (QDir::isAbsolutePath(reference))
        path = reference;
    if (path.isEmpty())
        return std::nullopt;
    // The program's check decides by the path's name before anything on
    // disk is looked at; only a path it owns is then looked at.
    {
        QMutexLocker lock(&g_providerLock);
        if (!g_localPhotoCheck || !g_localPhotoCheck(path))
            return std::nullopt;
    }
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QNetworkAccessManager& network()
{
    // Lives on the main thread until the application ends.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam)
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return *nam;
}

std::optional<QString> currentToken()
{
    QMutexLocker lock(&g_providerLock);
    if (!g_token)
        return std::nullopt;
    std::optional<QString> t = g_token();
    if (t && t->isEmpty())
        return std::nullopt;
    return t;
}

QString trimSlashes(QString s)
{
    while (s.startsWith(QLatin1Char('/')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// Spaces and tabs only: line breaks are kept (they then fail to parse).
QString trimBlanks(const QString& s)
{
    int start = 0;
    int end = int(s.size());
    while (start < end && (s.at(start) == QLatin1Char(' ') || s.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (s.at(end - 1) == QLatin1Char(' ') || s.at(end - 1) == QLatin1Char('\t')))
        --end;
    return s.mid(start, end - start);
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The body of `url`, following up to five redirects; the token goes only to
// addresses that may carry it, so a redirect to another origin goes without.
// The destruction of `cancelWith` aborts the reply under way. `dropped` is
// set when the picture was there but past its size or its deadline.
QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, std::optional<QString> token, QUrl serverBase, bool accept,
                                             const QObject* cancelWith = nullptr, bool* dropped = nullptr)
{
    const QPointer<const QObject> owner(cancelWith);
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (cancelWith && !owner)
            co_return std::nullopt;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(kTimeoutMs);
        if (accept)
            request.setRawHeader("Accept", "image/*,*/*");
        if (token && mayCarryToken(url, serverBase))
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        QNetworkReply* reply = network().get(request);
        // Queued, so the awaiting code resumes after its owner is gone, not
        // in the middle of its destruction.
        if (cancelWith)
            QObject::connect(cancelWith, &QObject::destroyed, reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
        // A picture past what a photo can be is dropped as soon as its stated
        // length or its bytes pass the limit, before it is held whole; a
        // peer that trickles it ends at the total deadline.
        const qint64 limitOverride = g_pictureLimitOverride.load();
        const qint64 limit = limitOverride >= 0 ? limitOverride : NetworkAccess::pictureReplyLimit;
        NetworkAccess::ReplyWatch watch(reply, limit, NetworkAccess::defaultTotalDeadlineMs(kTimeoutMs));
        co_await reply;
        watch.stop();
        reply->deleteLater();
        if (watch.tooLarge() || watch.deadlinePassed()) {
            qCInfo(lcUi) << "picture dropped: over" << limit << "bytes or its deadline:"
                         << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
            if (dropped)
                *dropped = true;
            co_return std::nullopt;
        }
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid()) {
            qCDebug(lcUi) << "image fetch failed:" << url.toDisplayString(QUrl::RemoveUserInfo) << reply->errorString();
            co_return std::nullopt;
        }
        const int status = statusAttr.toInt();
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (status >= 300 && status <= 399 && location.isValid()) {
            const QUrl next = url.resolved(location.toUrl());
            // Never to a non-web scheme, never from https down to http.
            if (!isWeb(next) || (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")))
                co_return std::nullopt;
            url = next;
            continue;
        }
        if (status < 200 || status > 399)
            co_return std::nullopt;
        co_return reply->readAll();
    }
    co_return std::nullopt;
}

// Decoding (HEIC photos especially) runs off the main thread, and only in
// the formats a picture may be in.
QFuture<QImage> decodeOffThread(const QByteArray& body)
{
    return QtConcurrent::run(&ImageDecoding::decodeServerPicture, body);
}

} // namespace

void setServerProvider(std::function<QUrl()> baseURL)
{
    QMutexLocker lock(&g_providerLock);
    g_base = std::move(baseURL);
}

void setLocalPhotoCheck(std::function<bool(const QString& path)> check)
{
    QMutexLocker lock(&g_providerLock);
    g_localPhotoCheck = std::move(check);
}

void setTokenProvider(std::function<std::optional<QString>()> token)
{
    QMutexLocker lock(&g_providerLock);
    g_token = std::move(token);
}

QUrl serverBaseURL()
{
    QMutexLocker lock(&g_providerLock);
    return g_base ? g_base() : QUrl();
}

bool mayCarryToken(const QUrl& url, const QUrl& serverBase)
{
    if (!isWeb(url) || !isWeb(serverBase))
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != serverBase.scheme().toLower())
        return false;
    if (url.host().compare(serverBase.host(), Qt::CaseInsensitive) != 0)
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != serverBase.port(defaultPort))
        return false;
    return scheme == QLatin1String("https") || isLoopback(url.host());
}

QStringList candidates(const std::optional<QString>& reference)
{
    return candidates(reference, serverBaseURL());
}

QStringList candidates(const std::optional<QString>& reference, const QUrl& base)
{
    if (!reference)
        return {};
    QString s = reference->trimmed();
    if (s.isEmpty() || s.contains(QLatin1String("default.png")))
        return {};
    if (s.startsWith(QLatin1String("file://")))
        return {s};
    if (s.startsWith(QLatin1String("//")))
        s.prepend(QLatin1String("https:"));

    QStringList list;
    auto add = [&list](const QString& candidate) {
        const QString c = trimBlanks(candidate);
        if (!c.isEmpty() && !list.contains(c))
            list.append(c);
    };
    const bool absolute = s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://"));
    if (absolute)
        add(s);
    // Without a known server only absolute addresses can be tried.
    if (!base.isValid() || base.isEmpty())
        return list;
    const QString b = trimSlashes(base.toString(QUrl::FullyEncoded));
    QString last = s;
    while (last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    const QString f = QString::fromLatin1(QUrl::toPercentEncoding(last, "!$&'()*+,;=:@"));
    const QString r = trimSlashes(s);
    const bool http = s.startsWith(QLatin1String("http"));
    if (s.startsWith(QLatin1Char('/')))
        add(b + s);
    else if (!http)
        add(b + QLatin1Char('/') + r);
    if (!http && s.contains(QLatin1String("uploads/")))
        add(b + QLatin1Char('/') + r);
    for (const char* folder : kFolders)
        add(b + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + f);
    return list;
}

QCoro::Task<std::optional<QImage>> loadImage(std::optional<QString> reference, const QObject* cancelWith)
{
    const LoadUnderWay underWay;
    const QPointer<const QObject> owner(cancelWith);
    if (!reference || reference->isEmpty())
        co_return std::nullopt;
    // A photo taken on this computer and not yet uploaded: read in place,
    // off the main thread. Any other local file a reference names (a
    // server's path, a pipe, a drawing that names further files) is never
    // opened; a rooted path then goes to the server as its address.
    if (const std::optional<QString> local = ownLocalPhoto(*reference)) {
        QFuture<QImage> reading =
            QtConcurrent::run(&ImageDecoding::readPhotoFile, *local, NetworkAccess::pictureReplyLimit);
        const QImage image = co_await reading;
        if (cancelWith && !owner)
            co_return std::nullopt;
        if (ImageCache::acceptable(image))
            co_return image;
    }
    const std::optional<QString> token = currentToken();
    const QUrl serverBase = serverBaseURL();
    for (const QString& candidate : candidates(reference, serverBase)) {
        if (std::optional<QImage> cached = ImageCache::shared().image(candidate))
            co_return cached;
        const QUrl url(candidate, QUrl::StrictMode);
        // "file:" and other non-web addresses from server data are never read.
        if (!url.isValid() || !isWeb(url))
            continue;
        bool dropped = false;
        const std::optional<QByteArray> body = co_await fetch(url, token, serverBase, true, cancelWith, &dropped);
        if (cancelWith && !owner)
            co_return std::nullopt;
        // Found but too large or too slow: another address of the same
        // picture would only fetch it again.
        if (dropped)
            co_return std::nullopt;
        if (!body || body->size() < 32 || ImageDecoding::looksLikeHtml(*body))
            continue;
        QFuture<QImage> decoding = decodeOffThread(*body);
        const QImage image = co_await decoding;
        if (!ImageCache::shared().store(image, candidate))
            continue;
        co_return image;
    }
    co_return std::nullopt;
}

int loadsUnderWay()
{
    return g_loadsUnderWay;
}

void setPictureLimitOverride(std::optional<qint64> bytes)
{
    g_pictureLimitOverride = bytes.value_or(-1);
}

QCoro::Task<std::optional<QImage>> fetchPlain(QUrl url)
{
    const LoadUnderWay underWay;
    if (!url.isValid() || !isWeb(url))
        co_return std::nullopt;
    const std::optional<QByteArray> body = co_await fetch(url, std::nullopt, QUrl(), false);
    if (!body)
        co_return std::nullopt;
    QFuture<QImage> decoding = decodeOffThread(*body);
    const QImage image = co_await decoding;
    if (!ImageCache::shared().store(image, url.toString()))
        co_return std::nullopt;
    co_return image;
}

} // namespace PublicFile
