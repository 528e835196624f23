#pragma once

#include <QObject>

// Process-wide notice that the server refused the bearer token (HTTP 401 on
// a REST call), known to the program as "orbelpos.session.invalid". The
// session listens and signs out locally.
class SessionNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* orbelPosSessionInvalid = "orbelpos.session.invalid";

    // Lives on the application's thread; never null.
    static SessionNotifier* shared();

    // Emits sessionInvalid() synchronously on the calling thread; listeners
    // that touch user-interface state connect with a main-thread context.
    void postSessionInvalid();

Q_SIGNALS:
    void sessionInvalid();

private:
    SessionNotifier() = default;
};
