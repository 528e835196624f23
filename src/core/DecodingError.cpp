/*
 * Stores the message as UTF-8 in std::runtime_error and decodes it again on request.
 */
#include "core/DecodingError.h"

DecodingError::DecodingError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString DecodingError::message() const
{
    return QString::fromUtf8(what());
}
