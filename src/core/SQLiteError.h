#pragma once

#include <QString>

#include <exception>

// The one error every SQLiteStore call throws: `open` when the database file
// cannot be opened, `exec` for a failed statement ("closed" once the store is
// closed, "vault" when sealing produced nothing).
class SQLiteError : public std::exception
{
public:
    enum class Kind { open, exec };

    static SQLiteError open(const QString& message) { return SQLiteError(Kind::open, message); }
    static SQLiteError exec(const QString& message) { return SQLiteError(Kind::exec, message); }

    Kind kind() const noexcept { return m_kind; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    SQLiteError(Kind kind, const QString& message)
        : m_kind(kind)
        , m_message(message)
        , m_utf8(message.toUtf8())
    {
    }

    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};
