#pragma once

#include <QString>
#include <QUrl>

// Forms every API address from the stored server origin. Stateless: the
// origin is read afresh on every use; thread-safe.
class APIConfig
{
public:
    static APIConfig& shared();

    // The stored origin, or a placeholder that reaches no business server.
    QUrl baseURL() const;
    // baseURL followed by the segments "zuradudir" and "api".
    QUrl apiBaseURL() const;
    // The address of a path relative to the API prefix ("sell/12"). Leading,
    // trailing and doubled slashes make no empty segment; "?" and "#" stay
    // inside their segment.
    QUrl api(const QString& path) const;

    static QUrl placeholderBaseURL();

    // True when `url` has the scheme, host and port of the stored server:
    // the only place the bearer token may be sent.
    bool isServerOrigin(const QUrl& url) const;

private:
    APIConfig() = default;
};
