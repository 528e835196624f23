#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orbel::test {

// A write the program makes to the server: its method and its route in the
// fake server's pattern form ("purchase/:id/payments", relative to the API).
struct WriteRoute
{
    QByteArray method;
    QString pattern;

    bool operator==(const WriteRoute&) const = default;
};

// Every write route of the program: the table the write-outcome test answers
// with refusals and with replies that may not have arrived. A write that any
// test makes to a route outside it (or outside sessionExchanges()) fails that
// test program, so a screen cannot start writing somewhere new unnoticed.
const QList<WriteRoute>& programWriteRoutes();
// The session's own exchanges (pairing, sign-in, sign-out): not a record's
// write, read by the session itself.
const QList<WriteRoute>& sessionExchanges();

// Whether `apiPath` ("purchase/12/payments") fits `pattern`.
bool routeMatches(const QString& pattern, const QString& apiPath);

// The writes every fake server of this program has received, in order
// ("POST purchase/12/payments"), and the forgetting of them by a test that
// probes the client with routes of its own.
void noteWriteReceived(const QByteArray& method, const QString& apiPath);
QStringList writesReceived();
void forgetWritesReceived();
// The writes received that fit no route of either list.
QStringList writesOutsideTheRoutes();

} // namespace orbel::test
