/*
 * Builds server addresses on the origin that POSConnection has stored and checks whether a given
 * address belongs to it. With nothing stored, addresses are still formed, on the placeholder host,
 * so callers need no separate case.
 */
#include "APIConfig.h"

#include "POSConnection.h"

#include <QStringList>

namespace {
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}
} // namespace

APIConfig& APIConfig::shared()
{
    static APIConfig instance;
    return instance;
}

QUrl APIConfig::placeholderBaseURL()
{
    // ".invalid" never resolves, so requests sent here fail fast.
    return QUrl(QStringLiteral("https://orbelpos-server.invalid"));
}

QUrl APIConfig::baseURL() const
{
    if (const auto stored = POSConnection::loadStored())
        return stored->baseURL;
    return placeholderBaseURL();
}

QUrl APIConfig::apiBaseURL() const
{
    return api(QString());
}

QUrl APIConfig::api(const QString& path) const
{
    QUrl url = baseURL();
    QString encodedPath = QStringLiteral("/zuradudir/api");
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        encodedPath += QLatin1Char('/');
        // Encoding each piece alone keeps "a?b" as "a%3Fb"; TolerantMode below then accepts these
        // escapes as already encoded.
        encodedPath += QString::fromLatin1(QUrl::toPercentEncoding(piece));
    }
    url.setPath(encodedPath, QUrl::TolerantMode);
    return url;
}

bool APIConfig::isServerOrigin(const QUrl& url) const
{
    const QUrl base = baseURL();
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
        && effectivePort(url) == effectivePort(base);
}
