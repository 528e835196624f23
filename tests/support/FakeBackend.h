#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace orbel::test {

// An in-process HTTP/1.1 server on 127.0.0.1 (random port) that plays the
// business system's REST API under "/zuradudir/api/". Tests (and the
// development server) add routes, read the recorded requests and ask for
// faults: any status, slow replies, dropped connections, bodies that are not
// JSON. Replies carry Content-Length (never chunked) and connections are kept
// alive. Runs on the thread that owns it, from its event loop.
class FakeBackend : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QString path;      // decoded path: "/zuradudir/api/sell/12"
        QString apiPath;   // relative to the API prefix: "sell/12"; empty outside it
        QString rawTarget; // the request target exactly as sent
        QList<QPair<QString, QString>> queryItems; // decoded, in order
        QMap<QByteArray, QByteArray> headers;     // names lower-cased
        QByteArray body;                           // raw (multipart included)
        QMap<QString, QString> params;             // ":name" segments of the matched route

        QByteArray header(const QByteArray& name) const;
        std::optional<QString> queryValue(const QString& name) const;
        QMap<QString, QString> query() const;
        // The body parsed as a JSON object (empty when it is not one).
        QJsonObject json() const;
        // The token after "Bearer " in the Authorization header, if any.
        std::optional<QString> bearerToken() const;
    };

    enum class Fault {
        none,
        dropConnection, // close the connection without a reply
        closeConnection, // close it gracefully, as a kept-alive connection timing out (no reply)
        truncateBody,   // promise more bytes than sent, then close
        hang,           // never answer (the client's time limit ends it)
        trickle,        // the headers at once, then the body one byte every trickleMs; closes after
        endless,        // no Content-Length, and a body that never ends (until the client hangs up)
    };

    struct Reply
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;
        Fault fault = Fault::none;
        int trickleMs = 1000;

        static Reply json(const QJsonObject& object, int status = 200);
        static Reply json(const QJsonArray& array, int status = 200);
        static Reply raw(const QByteArray& body, int status = 200, const QByteArray& contentType = "text/plain");
        static Reply empty(int status = 204);
        static Reply withFault(Fault fault);
        // `body` one byte every `intervalMs` (Content-Length states the whole).
        static Reply trickled(const QByteArray& body, int intervalMs = 1000);

        Reply& delayed(int milliseconds);
        Reply& header(const QByteArray& name, const QByteArray& value);
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit FakeBackend(QObject* parent = nullptr);
    ~FakeBackend() override;

    bool isListening() const;
    quint16 port() const;
    // Moves the server to a fixed port on 127.0.0.1 (the development server's
    // --port); false when that port cannot be taken.
    bool listenOn(quint16 port);
    // The server goes away: it stops listening and hangs up every open
    // connection, so a client's next request finds its address refusing.
    void goAway();
    // The origin to pair with: "http://127.0.0.1:<port>".
    QUrl baseUrl() const;
    // The absolute address of an API path ("sell" -> ".../zuradudir/api/sell").
    QUrl apiUrl(const QString& apiPath) const;

    // Routes. A pattern without a leading "/" is relative to the API prefix;
    // one with it is an absolute path. ":name" matches one segment (read it
    // from Request::params), a final "*" matches the rest. Method "*"
    // matches any method. The route added last wins.
    void on(const QByteArray& method, const QString& pattern, const Reply& reply);
    void on(const QByteArray& method, const QString& pattern, Handler handler);
    // A GET list paged the way the server pages: "page" and "per_page" from
    // the query, {"data": [...], "meta": {current_page, last_page, per_page,
    // total}}.
    void onPaged(const QString& pattern, const QList<QJsonObject>& records, int defaultPerPage = 25);

    // A paged list whose records change while it is read, as a shop's do
    // while a till downloads them (another till, the web store). Served like
    // onPaged(); changes planned with afterPage() happen right after the
    // server answers that page, before it reads the next request. With
    // `filterUpdatedAfter`, a request with "updated_after" gets the records
    // whose "updated_at" is at or after it (what an incremental contacts
    // download asks). Records are matched by their "id".
    class ShiftingList
    {
    public:
        QList<QJsonObject> records;
        bool filterUpdatedAfter = false;

        void afterPage(int page, std::function<void(ShiftingList&)> change);
        // The record goes: every record after it moves one place up.
        void remove(qint64 id);
        // A new record at `position` (0: first): the records after it move down.
        void insert(qsizetype position, const QJsonObject& record);
        // The record stays where it is with "not_for_selling": 1.
        void hideFromSale(qint64 id);
        // The record is edited: `fields` replace its own, and "updated_at"
        // takes the server's clock.
        void edit(qint64 id, const QJsonObject& fields);

        // The server's clock, for "updated_at" ("yyyy-MM-dd HH:mm:ss", local time).
        std::function<QDateTime()> now;

    private:
        friend class FakeBackend;
        Reply serve(const Request& request);
        QList<QPair<int, std::function<void(ShiftingList&)>>> m_planned;
    };
    std::shared_ptr<ShiftingList> onShiftingList(const QString& pattern, const QList<QJsonObject>& records,
                                                 int defaultPerPage = 25);

    // The server's clock, sent as the Date header of every reply (the
    // system clock by default), and how far it runs from it: a positive skew
    // puts the server ahead of the clock given.
    void setClock(std::function<QDateTime()> clock);
    void setClockSkew(qint64 seconds);
    QDateTime now() const;
    void clearRoutes();
    // Asked before any route and the fallback; a reply it gives answers the
    // request instead (the development server's token check). Empty: none.
    using Guard = std::function<std::optional<Reply>(const Request&)>;
    void setGuard(Guard guard);
    // What an unmatched request gets (404 with a JSON message by default).
    void setFallback(const Reply& reply);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray& method, const QString& apiPath) const;
    int requestCount(const QByteArray& method, const QString& apiPath) const;
    std::optional<Request> lastRequest() const;
    void clearRequests();
    // Connections accepted so far (keep-alive reuses one).
    int connectionCount() const;

    static QString apiPrefix();
    static QByteArray reasonPhrase(int status);
    static Reply pagedReply(const QList<QJsonObject>& records, const Request& request, int defaultPerPage);

Q_SIGNALS:
    // A complete request arrived and was recorded.
    void requestReceived();

private:
    struct Route
    {
        QByteArray method;
        QStringList segments;
        bool absolute = false;
        Handler handler;
    };
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;
    };

    void onNewConnection();
    void processBuffer(QTcpSocket* socket);
    bool parseRequest(QByteArray& buffer, Request& request, bool& bad);
    Reply dispatch(Request& request) const;
    void writeReply(QTcpSocket* socket, const Request& request, const Reply& reply);
    static bool matches(const Route& route, const Request& request, QMap<QString, QString>& params);

    QTcpServer* m_server = nullptr;
    QList<Route> m_routes;
    QList<Request> m_requests;
    QHash<QTcpSocket*, Connection> m_connections;
    Reply m_fallback;
    Guard m_guard;
    int m_connectionCount = 0;
    std::function<QDateTime()> m_clock;
    qint64 m_skewSeconds = 0;
};

} // namespace orbel::test
