/*
 * Answers HTTP/1.1 requests on the loopback address for tests and records what came in. Bytes from
 * a socket gather in that connection's buffer; processBuffer() cuts one request at a time out of
 * it, has dispatch() choose a reply, records the request, signals it, and hands the reply to
 * writeReply(), which also acts out the faults. The guard is asked first, then the routes from
 * newest to oldest, then the fallback. Replies to one connection stay in order because a busy
 * connection is not read further. Delays and slow bodies run on timers, so the owning thread must
 * keep its event loop turning.
 */
#include "support/FakeBackend.h"

#include "support/WriteRoutes.h"
#include "support/ReplyFilter.h"

#include <QHash>
#include <QHostAddress>
#include <QLocale>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace orbel::test {
namespace {

// The filters of setReplyFilter (ReplyFilter.h), by server; read and set on
// the thread that runs the servers (the main thread, or one server's own).
QHash<const FakeBackend*, ReplyFilter>& replyFilters()
{
    // Keyed by the server's address, so an entry must go when its server does, or a later server
    // at the same address would inherit the filter. setReplyFilter() sees to that.
    static QHash<const FakeBackend*, ReplyFilter> filters;
    return filters;
}
// Checked only while the blank line that ends the headers is still missing, so that a client that
// never sends it cannot grow the buffer without end.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 256 * 1024 * 1024;

// Empty parts are dropped, so "/sell//12/" and "sell/12" both give "sell", "12". Routes and
// lookups that go through here ignore leading, trailing and doubled slashes.
QStringList splitPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
} // namespace

// --- Request -------------------------------------------------------------

QByteArray FakeBackend::Request::header(const QByteArray& name) const
{
    // parseRequest() stores the names in lower case, so the lookup lowers its own. A header that
    // is absent and one that is empty both give an empty value.
    return headers.value(name.toLower());
}

// The first of repeated names wins, while query() keeps the last: for "id=1&id=2" this gives "1"
// and query() gives "2".
std::optional<QString> FakeBackend::Request::queryValue(const QString& name) const
{
    for (const auto& item : queryItems) {
        if (item.first == name)
            return item.second;
    }
    return std::nullopt;
}

QMap<QString, QString> FakeBackend::Request::query() const
{
    QMap<QString, QString> map;
    for (const auto& item : queryItems)
        map.insert(item.first, item.second);
    return map;
}

QJsonObject FakeBackend::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

std::optional<QString> FakeBackend::Request::bearerToken() const
{
    const QByteArray value = header("authorization");
    // The match is case-sensitive, and 7 is the length of "Bearer ". Header values arrive trimmed,
    // so a "Bearer " with nothing after it has lost its space and counts as no token.
    if (!value.startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(value.mid(7));
}

// --- Reply ---------------------------------------------------------------

FakeBackend::Reply FakeBackend::Reply::json(const QJsonObject& object, int status)
{
    return raw(QJsonDocument(object).toJson(QJsonDocument::Compact), status, "application/json");
}

FakeBackend::Reply FakeBackend::Reply::json(const QJsonArray& array, int status)
{
    return raw(QJsonDocument(array).toJson(QJsonDocument::Compact), status, "application/json");
}

// The json() and trickled() builders end up here. An empty contentType leaves the header out
// altogether.
FakeBackend::Reply FakeBackend::Reply::raw(const QByteArray& body, int status, const QByteArray& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.header("Content-Type", contentType);
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::empty(int status)
{
    Reply reply;
    reply.status = status;
    return reply;
}

// The status stays 200 and the body is valid JSON, so for the faults that do send a body, the
// fault is what the client meets and not a malformed document.
FakeBackend::Reply FakeBackend::Reply::withFault(Fault fault)
{
    Reply reply;
    reply.fault = fault;
    reply.body = "{\"data\":[]}";
    return reply;
}

FakeBackend::Reply FakeBackend::Reply::trickled(const QByteArray& body, int intervalMs)
{
    Reply reply = raw(body, 200, "application/json");
    reply.fault = Fault::trickle;
    reply.trickleMs = intervalMs;
    return reply;
}

FakeBackend::Reply& FakeBackend::Reply::delayed(int milliseconds)
{
    delayMs = milliseconds;
    return *this;
}

// Appends without replacing: a name given twice is sent twice. Like delayed(), it changes this
// reply and returns it for chaining.
FakeBackend::Reply& FakeBackend::Reply::header(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

// --- Server --------------------------------------------------------------

FakeBackend::FakeBackend(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_fallback = Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}}, 404);
    connect(m_server, &QTcpServer::newConnection, this, &FakeBackend::onNewConnection);
    // Port 0 lets the system pick a free port, so several servers can run side by side; port()
    // tells which one it was.
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeBackend::~FakeBackend()
{
    // The sockets belong to m_server and are deleted by the QObject base, after m_connections is
    // gone. Cutting their signals here keeps the handlers from reaching the destroyed map.
    for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it)
        (*it)->disconnect(this);
}

void FakeBackend::goAway()
{
    m_server->close();
    // Works on a copy of the keys, because abort() emits disconnected at once and that handler
    // removes the socket from m_connections during the loop.
    const QList<QTcpSocket*> open = m_connections.keys();
    for (QTcpSocket* socket : open)
        socket->abort();
}

bool FakeBackend::listenOn(quint16 port)
{
    // The old port is given up before the new one is tried, so after a false return the server
    // listens nowhere. Connections already accepted stay open.
    m_server->close();
    return m_server->listen(QHostAddress::LocalHost, port);
}

bool FakeBackend::isListening() const
{
    return m_server->isListening();
}

quint16 FakeBackend::port() const
{
    return m_server->serverPort();
}

QUrl FakeBackend::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

QUrl FakeBackend::apiUrl(const QString& apiPath) const
{
    QUrl url = baseUrl();
    // setPath() takes decoded text, so a "?" in apiPath becomes part of the path; add a query to
    // the returned URL instead. The prefix ends in a slash, so apiPath needs none in front.
    url.setPath(apiPrefix() + apiPath);
    return url;
}

QString FakeBackend::apiPrefix()
{
    return QStringLiteral("/zuradudir/api/");
}

void FakeBackend::on(const QByteArray& method, const QString& pattern, const Reply& reply)
{
    // The handler holds its own copy of the reply, so changing the caller's object later does not
    // alter the route.
    on(method, pattern, [reply](const Request&) { return reply; });
}

void FakeBackend::on(const QByteArray& method, const QString& pattern, Handler handler)
{
    Route route;
    route.method = method.toUpper();
    // Must be read from the pattern itself, since splitPath() drops the leading slash that tells
    // the two kinds of route apart.
    route.absolute = pattern.startsWith(QLatin1Char('/'));
    route.segments = splitPath(pattern);
    route.handler = std::move(handler);
    m_routes.append(std::move(route));
}

void FakeBackend::onPaged(const QString& pattern, const QList<QJsonObject>& records, int defaultPerPage)
{
    on("GET", pattern, [records, defaultPerPage](const Request& request) {
        return pagedReply(records, request, defaultPerPage);
    });
}

// Text that is not a number reads as 0, so a bad "per_page" falls back to the default and a bad
// "page" to 1. With 60 records and 25 a page, the last page is (60 + 24) / 25 = 3 and holds
// indexes 50 to 59. Page 4 would start at 75, so its data is empty, with the same totals. An empty
// list still reports one page.
FakeBackend::Reply FakeBackend::pagedReply(const QList<QJsonObject>& records, const Request& request, int defaultPerPage)
{
    const int askedPerPage = request.queryValue(QStringLiteral("per_page")).value_or(QString()).toInt();
    const int perPage = std::max(1, askedPerPage > 0 ? askedPerPage : defaultPerPage);
    const int page = std::max(1, request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt());
    const int total = int(records.size());
    const int lastPage = std::max(1, (total + perPage - 1) / perPage);
    QJsonArray data;
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
        data.append(records.at(i));
    QJsonObject meta{{QStringLiteral("current_page"), page},
                     {QStringLiteral("last_page"), lastPage},
                     {QStringLiteral("per_page"), perPage},
                     {QStringLiteral("total"), total}};
    return Reply::json(QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("meta"), meta}});
}

// --- Shifting lists -------------------------------------------------------

namespace {

// Returns the first match, or -1. A record without a numeric "id" reads as 0, so do not use 0 as a
// real id.
qsizetype indexOfId(const QList<QJsonObject>& records, qint64 id)
{
    for (qsizetype n = 0; n < records.size(); ++n) {
        if (records.at(n).value(QStringLiteral("id")).toInteger() == id)
            return n;
    }
    return -1;
}

} // namespace

void FakeBackend::ShiftingList::afterPage(int page, std::function<void(ShiftingList&)> change)
{
    m_planned.append({page, std::move(change)});
}

void FakeBackend::ShiftingList::remove(qint64 id)
{
    const qsizetype n = indexOfId(records, id);
    if (n >= 0)
        records.removeAt(n);
}

void FakeBackend::ShiftingList::insert(qsizetype position, const QJsonObject& record)
{
    // A position outside the list is pulled to its nearest end, so a negative one inserts first
    // and a large one appends.
    records.insert(std::clamp<qsizetype>(position, 0, records.size()), record);
}

void FakeBackend::ShiftingList::hideFromSale(qint64 id)
{
    // Goes through edit() so that "updated_at" moves too, and a client asking for changes since
    // its last download sees the record again.
    edit(id, QJsonObject{{QStringLiteral("not_for_selling"), 1}});
}

void FakeBackend::ShiftingList::edit(qint64 id, const QJsonObject& fields)
{
    const qsizetype n = indexOfId(records, id);
    if (n < 0)
        return;
    QJsonObject& record = records[n];
    for (auto it = fields.begin(); it != fields.end(); ++it)
        record.insert(it.key(), it.value());
    const QDateTime at = now ? now() : QDateTime::currentDateTime();
    // Written after the given fields, so an "updated_at" among them is overwritten by the clock.
    // An unknown id returns earlier and changes nothing.
    record.insert(QStringLiteral("updated_at"),
                  QLocale::c().toString(at.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// The reply is built before the planned changes run, so they show only from the next request on.
// With 50 records and 25 a page, removing a record of page 1 after it is served moves index 25 to
// 24; page 2 starts at index 25 again, and the client never sees that record.
FakeBackend::Reply FakeBackend::ShiftingList::serve(const Request& request)
{
    QList<QJsonObject> listed = records;
    const std::optional<QString> after = request.queryValue(QStringLiteral("updated_after"));
    if (filterUpdatedAfter && after) {
        listed.removeIf([&after](const QJsonObject& record) {
            // Comparing text works because the format has fixed widths with the largest unit
            // first: on the same day "09:59:59" sorts before "10:00:00". An equal time is kept,
            // and a record without the field counts as older than any non-empty value.
            return record.value(QStringLiteral("updated_at")).toString() < *after;
        });
    }
    Reply reply = pagedReply(listed, request, 25);
    const int page = std::max(1, request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt());
    // Taken out first: a change may plan another.
    QList<std::function<void(ShiftingList&)>> due;
    // The index moves on only when nothing was removed, since removeAt() shifts the next entry
    // into place. Each planned change runs once; a repeated request for the page does not run it
    // again.
    for (qsizetype n = 0; n < m_planned.size();) {
        if (m_planned.at(n).first == page) {
            due.append(std::move(m_planned[n].second));
            m_planned.removeAt(n);
        } else {
            ++n;
        }
    }
    for (auto& change : due)
        change(*this);
    return reply;
}

std::shared_ptr<FakeBackend::ShiftingList> FakeBackend::onShiftingList(const QString& pattern,
                                                                       const QList<QJsonObject>& records,
                                                                       int defaultPerPage)
{
    // Shared by the route and the caller, so a test can change the records between requests, and
    // the list outlives clearRoutes() while the caller holds it. Its clock points back to this
    // server, so edit() needs the server to be alive.
    auto list = std::make_shared<ShiftingList>();
    list->records = records;
    list->now = [this] { return now(); };
    on("GET", pattern, [list, defaultPerPage](const Request& request) {
        // Works on a copy, so the added "per_page" does not show up in the recorded request.
        Request asked = request;
        if (!asked.queryValue(QStringLiteral("per_page")))
            asked.queryItems.append({QStringLiteral("per_page"), QString::number(defaultPerPage)});
        return list->serve(asked);
    });
    return list;
}

// --- Clock ------------------------------------------------------------------

void FakeBackend::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void FakeBackend::setClockSkew(qint64 seconds)
{
    m_skewSeconds = seconds;
}

QDateTime FakeBackend::now() const
{
    // The skew applies to a given clock as well as to the system's: a clock at 12:00:00 with a
    // skew of 90 gives 12:01:30.
    return (m_clock ? m_clock() : QDateTime::currentDateTime()).addSecs(m_skewSeconds);
}

// Only the routes go. The guard, the fallback, the reply filter and the recorded requests stay.
void FakeBackend::clearRoutes()
{
    m_routes.clear();
}

void FakeBackend::setFallback(const Reply& reply)
{
    m_fallback = reply;
}

QList<FakeBackend::Request> FakeBackend::requests() const
{
    return m_requests;
}

// Gives copies in order of arrival. Requests outside the API prefix have an empty apiPath, so an
// empty path here finds those too, besides the bare prefix.
QList<FakeBackend::Request> FakeBackend::requests(const QByteArray& method, const QString& apiPath) const
{
    QList<Request> found;
    const QString wanted = splitPath(apiPath).join(QLatin1Char('/'));
    for (const Request& request : m_requests) {
        if ((method == "*" || request.method == method.toUpper()) && request.apiPath == wanted)
            found.append(request);
    }
    return found;
}

int FakeBackend::requestCount(const QByteArray& method, const QString& apiPath) const
{
    return int(requests(method, apiPath).size());
}

std::optional<FakeBackend::Request> FakeBackend::lastRequest() const
{
    if (m_requests.isEmpty())
        return std::nullopt;
    return m_requests.last();
}

void FakeBackend::clearRequests()
{
    m_requests.clear();
}

int FakeBackend::connectionCount() const
{
    return m_connectionCount;
}

void FakeBackend::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { processBuffer(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // Deleted later, not here, because the socket is still in the middle of emitting this
            // signal.
            socket->deleteLater();
        });
    }
}

// Has three outcomes: true takes exactly one request off the front of the buffer; false with bad
// unset means more bytes are needed and leaves the buffer as it was; false with bad set means the
// bytes cannot be accepted. Bytes after the request stay for the next call.
bool FakeBackend::parseRequest(QByteArray& buffer, Request& request, bool& bad)
{
    bad = false;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        bad = buffer.size() > kMaxHeaderBytes;
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        bad = true;
        return false;
    }
    QMap<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // Only the first colon splits, so "X-Time: 10:30" gives "x-time" and "10:30". A repeated
        // header keeps its last value.
        headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (headers.contains("transfer-encoding")) {
        // Our client never streams request bodies; refuse rather than guess.
        bad = true;
        return false;
    }
    bool ok = true;
    const qsizetype length = headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        bad = true;
        return false;
    }
    // The 4 is the blank line's "\r\n\r\n". Until the whole body is in, nothing is consumed, and
    // the headers are parsed afresh when more bytes arrive.
    if (buffer.size() < headerEnd + 4 + length)
        return false;

    request = Request();
    request.method = requestLine.at(0).toUpper();
    request.rawTarget = QString::fromLatin1(requestLine.at(1));
    request.headers = headers;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);

    const qsizetype question = request.rawTarget.indexOf(QLatin1Char('?'));
    const QString rawPath = question < 0 ? request.rawTarget : request.rawTarget.left(question);
    const QString rawQuery = question < 0 ? QString() : request.rawTarget.mid(question + 1);
    QStringList decodedSegments;
    for (const QString& segment : splitPath(rawPath))
        decodedSegments.append(QUrl::fromPercentEncoding(segment.toLatin1()));
    request.path = QUrl::fromPercentEncoding(rawPath.toLatin1());
    const QStringList prefix = splitPath(apiPrefix());
    // "/zuradudir/api/sell/12" splits into four segments; the first two equal the prefix, which
    // leaves "sell/12".
    if (decodedSegments.mid(0, prefix.size()) == prefix)
        request.apiPath = decodedSegments.mid(prefix.size()).join(QLatin1Char('/'));
    if (!rawQuery.isEmpty()) {
        const QUrlQuery query(rawQuery);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded))
            request.queryItems.append(item);
    }
    return true;
}

bool FakeBackend::matches(const Route& route, const Request& request, QMap<QString, QString>& params)
{
    if (route.method != "*" && route.method != request.method)
        return false;
    QStringList segments;
    if (route.absolute) {
        segments = splitPath(request.path);
    } else {
        // Requests outside the prefix have an empty apiPath, which a relative "*" would otherwise
        // match. The chopped form also admits the prefix without its final slash.
        if (!request.path.startsWith(apiPrefix()) && request.path != apiPrefix().chopped(1))
            return false;
        segments = splitPath(request.apiPath);
    }
    params.clear();
    for (qsizetype i = 0; i < route.segments.size(); ++i) {
        const QString& want = route.segments.at(i);
        if (want == QLatin1String("*") && i == route.segments.size() - 1)
            return true;
        if (i >= segments.size())
            return false;
        if (want.startsWith(QLatin1Char(':')))
            params.insert(want.mid(1), segments.at(i));
        else if (want != segments.at(i))
            return false;
    }
    // The pattern is used up here, so a longer path must fail: "sell" does not match "sell/12".
    return segments.size() == route.segments.size();
}

void FakeBackend::setGuard(Guard guard)
{
    m_guard = std::move(guard);
}

// Takes the request by reference so that the params of the matched route end up in the recorded
// request. The guard runs before they are set. The reply filter applies to route replies, not to a
// guard's refusal or the fallback.
FakeBackend::Reply FakeBackend::dispatch(Request& request) const
{
    if (m_guard) {
        if (std::optional<Reply> refusal = m_guard(request))
            return *refusal;
    }
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        QMap<QString, QString> params;
        if (matches(*it, request, params)) {
            request.params = params;
            Reply reply = it->handler(request);
            if (const auto filter = replyFilters().constFind(this); filter != replyFilters().cend())
                (*filter)(request, reply);
            return reply;
        }
    }
    return m_fallback;
}

void setReplyFilter(FakeBackend& server, ReplyFilter filter)
{
    if (!filter) {
        replyFilters().remove(&server);
        return;
    }
    // Replacing a filter adds no second connection. By the time destroyed is emitted the
    // FakeBackend part is already gone, so the lambda uses the address purely as a key.
    if (!replyFilters().contains(&server))
        QObject::connect(&server, &QObject::destroyed, [key = &server] { replyFilters().remove(key); });
    replyFilters().insert(&server, std::move(filter));
}

// Calls change on each object from the outside in: {"data":[{"id":1},{"id":2}]} gives three calls,
// the outer object first. Objects that change adds are visited as well, so it must not add a
// nested object to every object it is given, or the walk would not end. A body that is not JSON
// stays untouched. Content-Length is worked out later, in writeReply(), so the body may change
// size.
void changeEveryObject(FakeBackend::Reply& reply, const std::function<void(QJsonObject&)>& change)
{
    const std::function<QJsonValue(const QJsonValue&)> walk = [&](const QJsonValue& value) -> QJsonValue {
        if (value.isArray()) {
            QJsonArray out;
            for (const QJsonValue& v : value.toArray())
                out.append(walk(v));
            return out;
        }
        if (!value.isObject())
            return value;
        QJsonObject out = value.toObject();
        change(out);
        for (auto it = out.begin(); it != out.end(); ++it) {
            if (it.value().isObject() || it.value().isArray())
                it.value() = walk(it.value());
        }
        return out;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonValue changed = walk(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    reply.body = (changed.isArray() ? QJsonDocument(changed.toArray()) : QJsonDocument(changed.toObject()))
                     .toJson(QJsonDocument::Compact);
}

void FakeBackend::processBuffer(QTcpSocket* socket)
{
    auto found = m_connections.find(socket);
    // While busy, new bytes are left unread in the socket. The delayed reply calls back here once
    // it is written and picks them up.
    if (found == m_connections.end() || found->busy)
        return;
    found->buffer += socket->readAll();

    Request request;
    bool bad = false;
    if (!parseRequest(found->buffer, request, bad)) {
        if (bad) {
            Reply refusal = Reply::raw("bad request", 400);
            refusal.header("Connection", "close");
            writeReply(socket, request, refusal);
            socket->disconnectFromHost();
        }
        return;
    }

    Reply reply = dispatch(request);
    // Recorded after dispatch() so that params are filled in; a handler that asks for requests()
    // therefore does not find its own yet. The signal below comes before the reply is written.
    m_requests.append(request);
    noteWriteReceived(request.method, request.apiPath.isEmpty() ? request.path : request.apiPath);
    Q_EMIT requestReceived();

    // Busy is never cleared for this one, so the connection stays silent until either side closes
    // it. Tested before the delay, which therefore has no effect on a hang.
    if (reply.fault == Fault::hang) {
        found->busy = true;
        return;
    }
    if (reply.delayMs > 0) {
        found->busy = true;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, request, reply] {
            // Both checks are needed: the socket may be deleted during the delay, or be
            // disconnected and out of the map but not yet deleted.
            if (!guard || !m_connections.contains(guard))
                return;
            m_connections[guard].busy = false;
            writeReply(guard, request, reply);
            // Checked again because writeReply() may have aborted the socket, which removes it
            // from the map at once.
            if (guard && m_connections.contains(guard))
                processBuffer(guard);
        });
        return;
    }
    writeReply(socket, request, reply);
    // A client may send its next request without waiting. Those bytes are already in the buffer
    // and no further readyRead is due for them, so they are handled now.
    if (m_connections.contains(socket) && !m_connections.value(socket).buffer.isEmpty())
        processBuffer(socket);
}

QByteArray FakeBackend::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void FakeBackend::writeReply(QTcpSocket* socket, const Request& request, const Reply& reply)
{
    // abort() drops the connection at once along with unsent data, while disconnectFromHost()
    // sends what is queued and then closes in order.
    if (reply.fault == Fault::dropConnection) {
        socket->abort();
        return;
    }
    if (reply.fault == Fault::closeConnection) {
        socket->disconnectFromHost();
        return;
    }
    bool closeAfter = request.header("connection").toLower() == "close";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& header : reply.headers) {
        if (header.first.compare("Connection", Qt::CaseInsensitive) == 0 && header.second.toLower() == "close")
            closeAfter = true;
        out += header.first + ": " + header.second + "\r\n";
    }
    // A Date set by the route wins over the server's clock, so a test can fix it for one reply.
    const bool dated = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& header) {
        return header.first.compare("Date", Qt::CaseInsensitive) == 0;
    });
    if (!dated) {
        out += "Date: "
               + QLocale::c().toString(now().toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1()
               + " GMT\r\n";
    }
    const bool noBody = reply.status == 204 || reply.status == 304 || request.method == "HEAD";
    // Truncating claims 1024 bytes more than are sent: the 11-byte body of withFault() is
    // announced as 1035. The close at the end is what tells the client that the rest will not
    // come.
    const qsizetype promised = reply.fault == Fault::truncateBody ? reply.body.size() + 1024 : reply.body.size();
    if (reply.fault == Fault::trickle || reply.fault == Fault::endless)
        closeAfter = true;
    if (!noBody && reply.fault != Fault::endless)
        out += "Content-Length: " + QByteArray::number(promised) + "\r\n";
    out += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (reply.fault == Fault::trickle && !noBody) {
        socket->write(out);
        // One byte per tick; the timer goes with the socket.
        auto* tick = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // The close takes a tick of its own: a 3-byte body at 1000 ms sends its bytes after 1, 2
        // and 3 seconds and hangs up after 4.
        QObject::connect(tick, &QTimer::timeout, socket, [socket, tick, sent, body = reply.body] {
            if (*sent >= body.size()) {
                tick->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(*sent, 1));
            ++*sent;
        });
        tick->start(reply.trickleMs);
        return;
    }
    if (reply.fault == Fault::endless) {
        socket->write(out + reply.body);
        // Another 8 MB whenever the last is nearly gone: few turns of the
        // event loop (which the test shares) reach a client's limit, even
        // when each turn is slow (a sanitized build under load).
        const QByteArray more(8 * 1024 * 1024, ' ');
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, more] {
            // Refills only when less than one block is waiting, so a refill leaves under 16 MB
            // queued however slowly the client reads.
            if (socket->bytesToWrite() < more.size())
                socket->write(more);
        });
        return;
    }
    if (!noBody)
        out += reply.body;
    socket->write(out);
    // Bytes still queued are sent before the socket closes, so the reply just written is not cut
    // short.
    if (closeAfter || reply.fault == Fault::truncateBody)
        socket->disconnectFromHost();
}

} // namespace orbel::test
