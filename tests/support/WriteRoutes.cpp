/*
 * Logs the writes noted by the fake servers and holds them against two fixed route tables.
 * noteWriteReceived() adds an entry as method, space and path; writesOutsideTheRoutes() splits the
 * entries again and returns those that no pattern fits. The log is shared by the whole program and
 * is reached under one mutex.
 */
#include "support/WriteRoutes.h"

#include <QMutex>

namespace orbel::test {

const QList<WriteRoute>& programWriteRoutes()
{
    static const QList<WriteRoute> routes{
        // The products hub.
        {"POST", "unit"}, {"PUT", "unit/:id"}, {"DELETE", "unit/:id"},
        {"POST", "taxonomy"}, {"PUT", "taxonomy/:id"}, {"DELETE", "taxonomy/:id"},
        {"POST", "brand"}, {"PUT", "brand/:id"}, {"DELETE", "brand/:id"},
        {"POST", "warranty"}, {"PUT", "warranty/:id"}, {"DELETE", "warranty/:id"},
        {"POST", "variation-template"}, {"PUT", "variation-template/:id"}, {"DELETE", "variation-template/:id"},
        {"POST", "selling-price-group"},
        {"POST", "product"}, {"PUT", "product/:id"}, {"DELETE", "product/:id"},
        {"POST", "product/:id/opening-stock"},
        {"POST", "device-model"},
        // Purchases.
        {"POST", "purchase"}, {"PUT", "purchase/:id"},
        {"POST", "purchase/:id/payments"}, {"PUT", "purchase/:id/payments/:payment"},
        {"DELETE", "purchase/:id/payments/:payment"}, {"PUT", "purchase/:id/status"},
        {"POST", "purchase/:id/attachments"},
        // Sales and their documents.
        {"POST", "sell"}, {"PUT", "sell/:id"}, {"POST", "sell/:id/notify"}, {"POST", "sell/:id/fiscal-refresh"},
        // Expenses.
        {"POST", "expense"}, {"PUT", "expense/:id"}, {"POST", "expense/:id/attachments"},
        // Contacts.
        {"POST", "contactapi"}, {"PUT", "contactapi/:id"},
        // The repair workshop.
        {"POST", "repair/job-sheets"}, {"PUT", "job-sheet/:id"},
        {"POST", "job-sheet/:id/signature"}, {"DELETE", "job-sheet/:id/signature"},
        {"POST", "job-sheet/:id/signature-token"}, {"DELETE", "job-sheet/:id/media/:media"},
        {"POST", "job-sheet/:id/upload-images"},
        // The panic analyzer.
        {"POST", "panic-analyzer/analyze"}, {"POST", "panic-analyzer/history/:id/link-job-sheet"},
        {"POST", "panic-analyzer/history/:id/unlink-job-sheet"},
    };
    return routes;
}

const QList<WriteRoute>& sessionExchanges()
{
    static const QList<WriteRoute> routes{
        {"POST", "mobile/pairing/start"},
        {"POST", "mobile/pairing/cancel"},
        {"POST", "mobile/login"},
        {"POST", "mobile/logout"},
    };
    return routes;
}

bool routeMatches(const QString& pattern, const QString& apiPath)
{
    const QStringList wanted = pattern.split(u'/');
    const QStringList segments = apiPath.split(u'/');
    // A pattern does not match by prefix: "purchase/:id" fits "purchase/12" but not
    // "purchase/12/payments".
    if (wanted.size() != segments.size())
        return false;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        // A segment with a leading colon takes any text except an empty one, so "unit/" does not
        // fit "unit/:id". Other segments must be equal, case included.
        if (wanted[i].startsWith(u':') ? segments[i].isEmpty() : wanted[i] != segments[i])
            return false;
    }
    return true;
}

namespace {

QMutex& writesLock()
{
    // Made on first use, so the lock is ready for whichever caller comes first.
    static QMutex lock;
    return lock;
}

QStringList& writesLog()
{
    static QStringList log;
    return log;
}

bool fitsOneOf(const QList<WriteRoute>& routes, const QByteArray& method, const QString& apiPath)
{
    for (const WriteRoute& route : routes) {
        if (route.method == method && routeMatches(route.pattern, apiPath))
            return true;
    }
    return false;
}

} // namespace

void noteWriteReceived(const QByteArray& method, const QString& apiPath)
{
    // Requests that only read are left out of the log.
    if (method == "GET" || method == "HEAD" || method == "OPTIONS")
        return;
    const QMutexLocker locker(&writesLock());
    writesLog().append(QString::fromLatin1(method) + u' ' + apiPath);
}

QStringList writesReceived()
{
    const QMutexLocker locker(&writesLock());
    // Returns a copy made under the lock, so the caller can walk it while more writes come in.
    return writesLog();
}

void forgetWritesReceived()
{
    const QMutexLocker locker(&writesLock());
    writesLog().clear();
}

QStringList writesOutsideTheRoutes()
{
    QStringList outside;
    // writesReceived() takes the lock itself. Holding it here as well would deadlock, as a QMutex
    // is not recursive.
    for (const QString& write : writesReceived()) {
        // The first space ends the method: "POST purchase/12/payments" gives "POST" and
        // "purchase/12/payments". A later space stays part of the path.
        const qsizetype space = write.indexOf(u' ');
        const QByteArray method = write.left(space).toLatin1();
        const QString apiPath = write.mid(space + 1);
        // A write that was made several times is reported once.
        if (!fitsOneOf(programWriteRoutes(), method, apiPath) && !fitsOneOf(sessionExchanges(), method, apiPath)
            && !outside.contains(write))
            outside.append(write);
    }
    return outside;
}

} // namespace orbel::test
