#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A local file that an upload needs could not be read; nothing was sent.
class FileReadError : public std::exception
{
public:
    FileReadError(QString path, QString detail);

    QString path() const { return m_path; }
    // One Spanish sentence for the user.
    QString message() const;

    const char* what() const noexcept override;

private:
    QString m_path;
    QString m_detail;
    QByteArray m_what;
};
