#include "FileReadError.h"

#include <QFileInfo>

// The user's sentence names only the file, while what() adds the detail.
FileReadError::FileReadError(QString path, QString detail)
    : m_path(std::move(path))
    , m_detail(std::move(detail))
{
    // Built here because what() returns a pointer into m_what.
    m_what = (message() + QStringLiteral(" (") + m_detail + QLatin1Char(')')).toUtf8();
}

QString FileReadError::message() const
{
    return QStringLiteral("No se pudo leer el archivo «%1».").arg(QFileInfo(m_path).fileName());
}

const char* FileReadError::what() const noexcept
{
    return m_what.constData();
}
