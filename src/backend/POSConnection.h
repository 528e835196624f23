#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The one business server this computer talks to: its origin and the last
// user name used with it, kept in the settings store. No password is kept.
struct POSConnection
{
    QUrl baseURL;
    std::optional<QString> username;

    bool operator==(const POSConnection& other) const = default;

    // The origin of a typed or received address: https added when no scheme
    // is given; path, query, fragment and any user:password part dropped.
    // Only https is accepted, and http for a loopback host (development).
    static std::optional<QUrl> normalizeBaseURL(const QString& text);

    static std::optional<POSConnection> loadStored();
    // Stores the origin always; the user name only when one is given.
    static void save(const QUrl& baseURL, const std::optional<QString>& username);
    static bool hasStoredServer();
};
