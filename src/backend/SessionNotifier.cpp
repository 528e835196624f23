/*
 * Builds one process-wide notifier on first use and raises its signal when a refusal is reported.
 */
#include "SessionNotifier.h"

#include <QCoreApplication>
#include <QThread>

SessionNotifier* SessionNotifier::shared()
{
    static SessionNotifier* instance = [] {
        auto* notifier = new SessionNotifier;
        // Before the application object exists, it stays on the creating thread.
        if (QCoreApplication::instance())
            notifier->moveToThread(QCoreApplication::instance()->thread());
        return notifier;
    }();
    return instance;
}

void SessionNotifier::postSessionInvalid()
{
    Q_EMIT sessionInvalid();
}
