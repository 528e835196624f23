/*
 * Joins the user's sentence and the parser's detail once, at construction, so that what() only
 * returns a pointer.
 */
#include "ReplyFormatError.h"

ReplyFormatError::ReplyFormatError(QString detail)
    : m_detail(std::move(detail))
{
    m_what = (message() + QStringLiteral(" (") + m_detail + QLatin1Char(')')).toUtf8();
}

QString ReplyFormatError::message() const
{
    return QStringLiteral("La respuesta del servidor no tiene un formato válido.");
}

const char* ReplyFormatError::what() const noexcept
{
    return m_what.constData();
}
