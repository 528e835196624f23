#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// The error of server calls. `server` carries the server's (or our) text;
// a text that begins with "busy:" marks an overloaded server (HTTP 429/503)
// whose work should be retried later.
class AuthError : public std::exception
{
public:
    enum class Kind { server, invalidCredentials, network, unknown };

    static AuthError server(const QString& message);
    // A 4xx whose body is not the server's own JSON: a proxy's or a
    // gateway's page. The request was not taken; it is worth sending later.
    static AuthError intermediaryPage(int httpStatus);
    static AuthError invalidCredentials();
    static AuthError network();
    static AuthError unknown();

    Kind kind() const noexcept { return m_kind; }
    // The carried text of a `server` error; empty for the other kinds.
    QString serverMessage() const { return m_message; }
    // The text shown to the user.
    QString errorDescription() const;
    // A `server` error produced for an overloaded server.
    bool isBusy() const;
    bool isIntermediaryPage() const noexcept { return m_intermediaryPage; }

    // The HTTP status of the reply that gave this error (0 when no reply
    // did) and the delay its "Retry-After" header asked for, in seconds.
    int httpStatus() const noexcept { return m_httpStatus; }
    std::optional<int> retryAfterSeconds() const noexcept { return m_retryAfter; }
    AuthError& withReply(int httpStatus, std::optional<int> retryAfterSeconds);

    const char* what() const noexcept override;

private:
    AuthError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
    QByteArray m_what;
    int m_httpStatus = 0;
    bool m_intermediaryPage = false;
    std::optional<int> m_retryAfter;
};
