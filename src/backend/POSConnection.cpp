/*
 * Reduces an address to a bare origin and keeps it, with the last user name, in QSettings.
 * normalizeBaseURL() is the gate for typed text and again for what loadStored() reads back, so a
 * stored value gets no more credit than a typed one.
 */
#include "POSConnection.h"

#include <QHostAddress>
#include <QSettings>

namespace {
const QString kBaseURLKey = QStringLiteral("orbelpos_connection_base_url");
const QString kLastUserKey = QStringLiteral("orbelpos_connection_last_username");

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses literal addresses only and looks no name up; any other host name gives a null address
    // and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

std::optional<QUrl> POSConnection::normalizeBaseURL(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // For example, "tienda.example:8443/pos" gets https here and leaves as that scheme, host and
    // port 8443, without the path.
    if (!trimmed.contains(QLatin1String("://")))
        trimmed.prepend(QLatin1String("https://"));

    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;

    const QString scheme = url.scheme().toLower();
    // The bearer token travels to this origin: only an encrypted channel,
    // or plain http to this very machine.
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return std::nullopt;

    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    // port() is -1 when none was given, and setting -1 leaves the origin without one.
    origin.setPort(url.port());
    if (!origin.isValid() || origin.host().isEmpty())
        return std::nullopt;
    return origin;
}

std::optional<POSConnection> POSConnection::loadStored()
{
    QSettings settings;
    const QVariant stored = settings.value(kBaseURLKey);
    if (!stored.isValid())
        return std::nullopt;
    // A stored address that fails the rules, such as http to another machine, counts as no
    // connection.
    const std::optional<QUrl> url = normalizeBaseURL(stored.toString());
    if (!url)
        return std::nullopt;
    POSConnection connection;
    connection.baseURL = *url;
    const QVariant user = settings.value(kLastUserKey);
    if (user.isValid())
        connection.username = user.toString();
    return connection;
}

void POSConnection::save(const QUrl& baseURL, const std::optional<QString>& username)
{
    QSettings settings;
    settings.setValue(kBaseURLKey, baseURL.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash));
    // An absent or empty name leaves the one stored before in place.
    if (username && !username->isEmpty())
        settings.setValue(kLastUserKey, *username);
}

bool POSConnection::hasStoredServer()
{
    const QVariant stored = QSettings().value(kBaseURLKey);
    if (!stored.isValid())
        return false;
    // Looser than loadStored(): a host is enough, and the scheme is not checked.
    return !QUrl(stored.toString()).host().isEmpty();
}
