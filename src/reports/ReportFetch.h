#pragma once

#include "backend/NetworkAccess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

class QObject;

// The GET of a report: the REST client's request and error rules, but the
// 2xx body comes back undecoded and, when large, uncopied, so that a year of
// rows is copied and decoded off the main thread (bodyBytes(), decode()). Other statuses throw here, on the main thread, as
// the REST client throws them (401 also signs the session out).
namespace ReportFetch {

// `cancelWith`: the owner whose destruction aborts the request still under way.
QCoro::Task<NetworkAccess::HttpReply> get(QString path, QMap<QString, QString> query, QString token, const QObject* cancelWith);
// The body of a 2xx reply as the REST client reads it: an array comes under
// "data", an empty body or anything but JSON throws ReplyFormatError, and a
// refusal inside the 2xx throws AuthError with the server's words.
// Thread-safe.
QJsonObject decode(const QByteArray& body);

} // namespace ReportFetch
