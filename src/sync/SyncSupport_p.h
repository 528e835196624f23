#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

#include <chrono>
#include <exception>
#include <optional>

class QDateTime;
class SQLiteStore;
class QJsonObject;

// Internals shared by the engine's stage files.
namespace SyncSupport {

// Thrown inside a run when it was asked to stop (account switch).
// Contact display name: business name, name, or first and last name;
// "Contacto <id>" when all are empty.
QString contactDisplayName(const QJsonObject& row, std::int64_t id);
// "yyyy-MM-dd HH:mm:ss", POSIX locale, of `now`.
QString sqlNow(const QDateTime& now);
// January 1 of the year of `now` (minus `years`), "yyyy-01-01".
QString yearStart(const QDateTime& now);
QString yearsAgo(const QDateTime& now, int years);
// The day before a "yyyy-MM-dd" date; other text unchanged.
QString dayBefore(const QString& date);

class SyncCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "sync cancelled"; }
};

// A download's page or key that did not reach the store: the store's
// result code (SQLite's primary code; 0 when the account changed under the
// write, -1 when the store was closed) and its message.
class StoreNotWritten : public std::exception
{
public:
    StoreNotWritten(int code, const QString& why)
        : m_code(code)
        , m_why(why.toUtf8())
    {
    }
    int code() const noexcept { return m_code; }
    const char* what() const noexcept override { return m_why.constData(); }

private:
    int m_code;
    QByteArray m_why;
};
// The sentence the window shows for it.
QString storeFailureText(const StoreNotWritten& failure);

// The user-facing text of any error a stage may meet: the AuthError text,
// the Spanish sentence of a transport, reply-format or file error, the
// store's message, else the exception's own text.
QString describe(std::exception_ptr error);
// Runs one statement on `store` (none: nothing); a failure is logged with
// `what` and the caller goes on (the store counts a refusal of its file,
// which fails the commit around it).
void runLogged(SQLiteStore* store, const QString& sql, const QVariantList& binds, const char* what);
// Sets program settings, only those that change, in one write of the
// settings file, which rewrites and flushes it on the calling thread: a
// download calls it on its ingest queue, never on the main thread, where a
// busy disk makes it a stall of tens of milliseconds.
void keepSettings(const QVariantMap& values);

// True for AuthError::invalidCredentials: the server ended the session. A
// step that tolerates its own failure passes this one on, so the download
// stops instead of going on without rights.
bool isRefusedToken(std::exception_ptr error);

// True for AuthError::server("busy:...").
bool isBusy(std::exception_ptr error);

// The text of AuthError::server(text), else empty.
QString serverText(std::exception_ptr error);

// A transport failure that says the server could not be reached (not a
// cancelled request).
bool isUnreachable(std::exception_ptr error);

// Tries of one download request after the first.
constexpr int kMaxRetries = 4;
// The longest "Retry-After" honoured.
constexpr std::chrono::seconds kMaxRetryAfter{60};

// How long to wait before trying a failed download request again, or none
// when it must not be tried again. `retry` counts from 0 (the first retry):
// 1, 2, 4, 8 s after a 5xx, a 429 or 503 (their "Retry-After" instead, up to
// 60 s), an idle time-out or a dropped connection. Refused tokens, missing
// rights, client errors, unreadable replies and an unreachable host are not
// tried again.
std::optional<std::chrono::milliseconds> retryDelay(std::exception_ptr error, int retry);

} // namespace SyncSupport
