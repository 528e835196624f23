/*
 * Makes the exceptions thrown for failed server calls and words them for the user. The named
 * factories fix the kind, and only server errors carry their own text; the other kinds get a fixed
 * sentence from errorDescription().
 */
#include "AuthError.h"

AuthError::AuthError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
    // what() returns a bare pointer, so the UTF-8 bytes must live in the object. They are formed
    // once here, after kind and message are set.
    m_what = errorDescription().toUtf8();
}

AuthError AuthError::server(const QString& message)
{
    return AuthError(Kind::server, message);
}

AuthError AuthError::intermediaryPage(int httpStatus)
{
    AuthError error(Kind::server,
                    QStringLiteral("Un equipo intermedio de la red respondió HTTP %1 en lugar del servidor: no se tomó "
                                   "nada.")
                        .arg(httpStatus));
    error.m_intermediaryPage = true;
    error.m_httpStatus = httpStatus;
    return error;
}

AuthError AuthError::invalidCredentials()
{
    return AuthError(Kind::invalidCredentials, QString());
}

AuthError AuthError::network()
{
    return AuthError(Kind::network, QString());
}

AuthError AuthError::unknown()
{
    return AuthError(Kind::unknown, QString());
}

QString AuthError::errorDescription() const
{
    switch (m_kind) {
    case Kind::server:
        return m_message;
    case Kind::invalidCredentials:
        return QStringLiteral("Usuario o contraseña API incorrectos.");
    case Kind::network:
        return QStringLiteral("No se pudo conectar al servidor. Verifique su conexión.");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("Ocurrió un error desconocido.");
}

bool AuthError::isBusy() const
{
    // The prefix counts only for the server kind and is case-sensitive.
    return m_kind == Kind::server && m_message.startsWith(QLatin1String("busy:"));
}

AuthError& AuthError::withReply(int httpStatus, std::optional<int> retryAfterSeconds)
{
    // Changes this error in place and returns it for chaining; both values replace any set
    // earlier.
    m_httpStatus = httpStatus;
    m_retryAfter = retryAfterSeconds;
    return *this;
}

const char* AuthError::what() const noexcept
{
    return m_what.constData();
}
