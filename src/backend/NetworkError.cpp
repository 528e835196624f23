/*
 * Turns a transport failure into one sentence for the user and a verdict on whether the request
 * may have reached the server. The constructor builds the sentence once as UTF-8, and what() hands
 * out those bytes. afterWrite() makes a marked copy, for which message() asks mayHaveArrived()
 * before choosing by kind.
 */
#include "NetworkError.h"

NetworkError::NetworkError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
{
    // message() reads m_kind and m_write, so both must be set by now; what() can then return a
    // pointer that lasts as long as this object.
    m_what = message().toUtf8();
}

NetworkError NetworkError::afterWrite(const NetworkError& error)
{
    NetworkError copy(error.m_kind, error.m_detail);
    copy.m_write = true;
    // The constructor built the text before m_write was set; without this second pass what() would
    // still tell the user to retry a write that timed out.
    copy.m_what = copy.message().toUtf8();
    return copy;
}

NetworkError NetworkError::cancelled()
{
    return NetworkError(Kind::cancelled, QStringLiteral("Operation canceled"));
}

bool NetworkError::mayHaveArrived() const noexcept
{
    switch (m_kind) {
    case Kind::connectionRefused:
    case Kind::hostNotFound:
    case Kind::secureConnectionFailed:
    case Kind::redirectRefused:
        return false;
    // Whatever does not rule out arrival counts as possible arrival, and a new Kind lands here
    // unless listed above.
    default:
        return true;
    }
}

QString NetworkError::message() const
{
    // Tested before the switch: a marked timeout or cancellation gets this sentence, a marked
    // hostNotFound keeps its own.
    if (m_write && mayHaveArrived())
        return QStringLiteral("El servidor no confirmó si lo guardó: puede haberlo recibido. "
                              "Revise en la web antes de repetirlo.");
    switch (m_kind) {
    case Kind::connectionRefused:
        return QStringLiteral("El servidor no aceptó la conexión: puede estar apagado o reiniciándose.");
    case Kind::hostNotFound:
        return QStringLiteral("No se encontró el servidor: sin conexión a internet o sin acceso a su nombre.");
    case Kind::timedOut:
        return QStringLiteral("El servidor no respondió a tiempo. Intente de nuevo.");
    case Kind::connectionClosed:
        return QStringLiteral("El servidor cerró la conexión antes de responder. Intente de nuevo.");
    case Kind::secureConnectionFailed:
        return QStringLiteral("No se pudo establecer una conexión segura con el servidor.");
    case Kind::cancelled:
        return QStringLiteral("La solicitud fue cancelada.");
    case Kind::redirectRefused:
        return QStringLiteral("El servidor redirigió la solicitud a otra dirección; no se siguió por seguridad.");
    case Kind::deadlinePassed:
        return QStringLiteral("El servidor tardó demasiado en enviar su respuesta y se dejó de esperar. Intente de nuevo.");
    case Kind::replyTooLarge:
        return QStringLiteral("El servidor envió una respuesta demasiado grande para lo pedido; se descartó.");
    case Kind::other:
        break;
    }
    return QStringLiteral("No se pudo conectar al servidor. Verifique su conexión.");
}

const char* NetworkError::what() const noexcept
{
    return m_what.constData();
}
