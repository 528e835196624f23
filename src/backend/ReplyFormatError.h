#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A reply the server accepted (2xx) whose body is not the JSON we can read:
// HTML from a proxy, a truncated document, a value of the wrong type.
class ReplyFormatError : public std::exception
{
public:
    explicit ReplyFormatError(QString detail);

    // One Spanish sentence for the user.
    QString message() const;
    // The parser's own words, for the log.
    QString detail() const { return m_detail; }

    const char* what() const noexcept override;

private:
    QString m_detail;
    QByteArray m_what;
};
