/*
 * Sorts the errors a sync stage can meet into decisions and sentences, and holds small helpers for
 * names, dates, statements and settings. Errors arrive as std::exception_ptr; each classifier
 * rethrows the pointer inside its own try block and lets the catch clauses pick the type, so a
 * stage can put several questions to the same error. The pointer must not be null, since
 * rethrowing a null one is undefined. The helpers keep no state of their own; only runLogged and
 * keepSettings write anything, to the store and to the program's settings.
 */
#include "SyncSupport_p.h"

#include "SyncLogging.h"

#include "store/SQLiteStore.h"

#include "backend/AuthError.h"
#include "backend/ErrorText.h"
#include "backend/NetworkError.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QStringList>

namespace SyncSupport {

QString storeFailureText(const StoreNotWritten& failure)
{
    // What was not stored is asked for again: the sentence says so, so the
    // owner knows nothing is lost once the cause is gone.
    const QString again = QStringLiteral("Lo que falta se descargará en el próximo intento.");
    // Zero and negative codes are not SQLite errors and are dealt with before the switch. Zero
    // gives the same sentence as SyncCancelled does in describe(), without the promise of another
    // download.
    if (failure.code() == 0) {
        return QStringLiteral("Sincronización cancelada");
    }
    if (failure.code() < 0) {
        return QStringLiteral("No se pudo guardar en este equipo: los datos de la cuenta están cerrados. ") + again;
    }
    switch (SQLiteStore::fileFaultKind(failure.code())) {
    case SQLiteStore::FileFaultKind::fullDisk:
        return QStringLiteral("No se pudo guardar en este equipo: el disco está lleno. Libere espacio. ") + again;
    case SQLiteStore::FileFaultKind::busy:
        return QStringLiteral("No se pudo guardar en este equipo: los datos están ocupados por otro programa. ")
               + again;
    case SQLiteStore::FileFaultKind::readOnly:
        return QStringLiteral("No se pudo guardar en este equipo: no hay permiso para escribir los datos. ") + again;
    // Leaves the switch for the general sentence below. With no default label, the compiler can
    // warn when a new kind is added and not handled.
    case SQLiteStore::FileFaultKind::other:
        break;
    }
    return QStringLiteral("No se pudo guardar en este equipo: error del disco. ") + again;
}

void runLogged(SQLiteStore* store, const QString& sql, const QVariantList& binds, const char* what)
{
    if (!store) {
        return;
    }
    // Only std::exception and its subclasses are swallowed; anything else passes through to the
    // caller.
    try {
        store->run(sql, binds);
    } catch (const std::exception& e) {
        qCWarning(lcSync) << what << e.what();
    }
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncCancelled&) {
        return QStringLiteral("Sincronización cancelada");
    } catch (const StoreNotWritten& e) {
        return storeFailureText(e);
    } catch (...) {
        return errorText(std::current_exception());
    }
}

bool isRefusedToken(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.kind() == AuthError::Kind::invalidCredentials;
    } catch (...) {
        return false;
    }
}

bool isBusy(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.isBusy();
    } catch (...) {
        return false;
    }
}

QString serverText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.kind() == AuthError::Kind::server ? e.serverMessage() : QString();
    } catch (...) {
        return QString();
    }
}

// Not the same set as the errors retryDelay() tries again: a refused connection or an unknown host
// counts as unreachable but is not retried, while time-outs and closed connections are both.
bool isUnreachable(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError& e) {
        switch (e.kind()) {
        case NetworkError::Kind::connectionRefused:
        case NetworkError::Kind::hostNotFound:
        case NetworkError::Kind::timedOut:
        case NetworkError::Kind::deadlinePassed:
        case NetworkError::Kind::connectionClosed:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

std::optional<std::chrono::milliseconds> retryDelay(std::exception_ptr error, int retry)
{
    // Also keeps the shift below within 0 to 3, as shifting by a negative count is undefined.
    // Retry 0 gives 1 s, retry 3 gives 1 << 3 = 8 s, and retry 4 gives up.
    if (retry < 0 || retry >= kMaxRetries) {
        return std::nullopt;
    }
    const std::chrono::milliseconds growing = std::chrono::seconds(1) * (1 << retry);
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        if (e.kind() != AuthError::Kind::server) {
            return std::nullopt;
        }
        const int status = e.httpStatus();
        const bool busy = e.isBusy() || status == 429 || status == 503;
        if (busy) {
            // The server's wish replaces the growing delay whatever the retry number: 15 waits 15
            // s, 120 is cut to 60 s. Status 503 has to be handled here, ahead of the 5xx range,
            // which ignores "Retry-After".
            if (const auto after = e.retryAfterSeconds()) {
                return std::min<std::chrono::milliseconds>(std::chrono::seconds(*after), kMaxRetryAfter);
            }
            return growing;
        }
        if (status >= 500 && status <= 599) {
            return growing;
        }
        return std::nullopt;
    } catch (const NetworkError& e) {
        switch (e.kind()) {
        case NetworkError::Kind::timedOut:
        case NetworkError::Kind::deadlinePassed:
        case NetworkError::Kind::connectionClosed:
            return growing;
        default:
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

QString contactDisplayName(const QJsonObject& row, std::int64_t id)
{
    auto field = [&](const char* key) {
        return JSONValue::toString(row.value(QLatin1String(key))).value_or(QString()).trimmed();
    };
    QStringList parts;
    for (const char* key : {"first_name", "last_name"}) {
        if (const QString part = field(key); !part.isEmpty()) {
            parts << part;
        }
    }
    // The first candidate that is not empty wins. They were trimmed beforehand, so a business name
    // of blanks is passed over: with no "name" either, "Ana" and "Paz" give "Ana Paz". With
    // nothing at all, id 8 becomes "Contacto 8".
    for (const QString& candidate : {field("supplier_business_name"), field("name"), parts.join(u' ')}) {
        if (!candidate.isEmpty()) {
            return DisplayFormat::outsideName(candidate);
        }
    }
    return QStringLiteral("Contacto %1").arg(id);
}

QString sqlNow(const QDateTime& now)
{
    return QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString yearStart(const QDateTime& now)
{
    return yearsAgo(now, 0);
}

QString yearsAgo(const QDateTime& now, int years)
{
    // For a date in 2024 and `years` 2 this gives "2022-01-01". The year is padded to four digits
    // so that the texts sort in date order.
    return QStringLiteral("%1-01-01").arg(now.date().year() - years, 4, 10, QLatin1Char('0'));
}

// Calendar arithmetic, so month and year ends come out right: "2024-03-01" gives "2024-02-29" and
// "2024-01-01" gives "2023-12-31".
QString dayBefore(const QString& date)
{
    const QDate parsed = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid()) {
        return date;
    }
    return QLocale::c().toString(parsed.addDays(-1), QStringLiteral("yyyy-MM-dd"));
}

namespace {

// A stored "true" equals a wanted true, because both read "true" as text. Lists and maps are left
// out of the text comparison and match only when the variants are equal. A key not stored yet
// reads as an invalid variant, so a real value is written.
bool sameSetting(const QVariant& stored, const QVariant& wanted)
{
    if (stored == wanted)
        return true;
    // Read back from the file, a flag or a number is text.
    return stored.typeId() == QMetaType::QString && wanted.typeId() != QMetaType::QVariantList
           && wanted.typeId() != QMetaType::QVariantMap && wanted.canConvert<QString>()
           && stored.toString() == wanted.toString();
}

} // namespace

void keepSettings(const QVariantMap& values)
{
    // One QSettings object serves the whole loop and writes its changes out when it is destroyed.
    // If no value differs, setValue is not called and there is nothing to write.
    QSettings settings;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!sameSetting(settings.value(it.key()), it.value()))
            settings.setValue(it.key(), it.value());
    }
}

} // namespace SyncSupport
