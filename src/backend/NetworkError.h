#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A request that got no usable HTTP reply: no connection, time limit
// reached, connection dropped, TLS failure, cancellation, or a redirect we
// refused to follow. Callers tell a cancelled request from a failed one by
// kind().
class NetworkError : public std::exception
{
public:
    enum class Kind {
        connectionRefused,
        hostNotFound,
        timedOut,
        connectionClosed,
        secureConnectionFailed,
        cancelled,
        redirectRefused,
        deadlinePassed, // bytes kept coming, but the whole reply never did in time
        replyTooLarge,  // the reply passed what a reply of its kind may hold
        other,
    };

    NetworkError(Kind kind, QString detail = QString());
    // The same failure of a write whose request had left: unless it never
    // reached a server, its sentence says it may have arrived, never to try
    // again.
    static NetworkError afterWrite(const NetworkError& error);
    // A request whose owner went: the transport's own words for it.
    static NetworkError cancelled();
    // Whether the request may have reached the server before it failed.
    bool mayHaveArrived() const noexcept;

    Kind kind() const noexcept { return m_kind; }
    bool isCancelled() const noexcept { return m_kind == Kind::cancelled; }
    // One Spanish sentence for the user.
    QString message() const;
    // The transport's own words, for the log.
    QString detail() const { return m_detail; }

    const char* what() const noexcept override;

private:
    Kind m_kind;
    QString m_detail;
    bool m_write = false;
    QByteArray m_what;
};
