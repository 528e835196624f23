// Thousands of malformed requests against the live bridge, 20 at once: each
// gets one of the bridge's answers or a close, nothing is stored, memory stays
// bounded, and a valid upload still succeeds afterwards.
#include "PhotosFixture.h"

#include "photos/PhotoBridgeHttp.h"
#include "support/QtWait.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTimer>

#include <random>

using namespace photostest;

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Plan
{
    QByteArray bytes;
    int drip = 0;          // send in pieces of this size, one per event-loop turn (0: at once)
    qsizetype closeAfter = -1; // abort after this many bytes (-1: never)
};

struct Outcome
{
    QByteArray answer;
    bool done = false;
};

// Plays one plan on its own socket.
void play(quint16 port, const Plan& plan, Outcome& outcome, QObject* context, std::function<void()> onDone = {})
{
    auto* socket = new QTcpSocket(context);
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &outcome] { outcome.answer += socket->readAll(); });
    auto finish = [socket, &outcome, onDone] {
        if (outcome.done)
            return;
        outcome.answer += socket->readAll();
        outcome.done = true;
        socket->deleteLater();
        if (onDone)
            onDone();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, finish);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket, finish](QAbstractSocket::SocketError) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    // The connection below owns the step; the step itself holds it weakly,
    // or the two would keep each other alive past the socket.
    auto step = std::make_shared<std::function<void()>>();
    const std::weak_ptr<std::function<void()>> weakStep = step;
    *step = [socket, plan, sent, weakStep] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        qsizetype piece = plan.drip > 0 ? plan.drip : plan.bytes.size() - *sent;
        if (plan.closeAfter >= 0)
            piece = qMin(piece, plan.closeAfter - *sent);
        piece = qMin(piece, plan.bytes.size() - *sent);
        if (piece > 0) {
            socket->write(plan.bytes.constData() + *sent, piece);
            *sent += piece;
        }
        if (plan.closeAfter >= 0 && *sent >= plan.closeAfter) {
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        if (*sent < plan.bytes.size()) {
            if (const auto next = weakStep.lock())
                QTimer::singleShot(0, socket, *next);
        }
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [step] { (*step)(); });
    socket->connectToHost(QHostAddress::LocalHost, port);
}

class Mutator
{
public:
    Mutator(quint32 seed, QByteArray path)
        : m_rng(seed)
        , m_path(std::move(path))
    {
    }

    Plan next()
    {
        Plan plan;
        plan.bytes = mutate(base());
        const int style = pick(10);
        if (style == 0)
            plan.drip = 1 + pick(7);
        else if (style == 1)
            plan.closeAfter = pick(int(plan.bytes.size()) + 1);
        return plan;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    QByteArray text(int n)
    {
        QByteArray t;
        for (int i = 0; i < n; ++i)
            t += char('a' + pick(26));
        return t;
    }

    // Requests that would be answered, but never with a stored file: the
    // bodies are text, never a picture or a PDF.
    QByteArray base()
    {
        const QByteArray body = text(1 + pick(300));
        switch (pick(6)) {
        case 0:
            return "GET " + m_path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        case 1:
            return "POST " + m_path + " HTTP/1.1\r\nContent-Type: application/octet-stream\r\nX-OrbelPos-Upload: image\r\n"
                   "X-File-Name: a%2Fb.jpg\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        case 2: {
            QByteArray chunks;
            for (qsizetype at = 0; at < body.size(); at += 50)
                chunks += QByteArray::number(qMin<qsizetype>(50, body.size() - at), 16) + "\r\n" + body.mid(at, 50) + "\r\n";
            return "POST " + m_path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-OrbelPos-Upload: image\r\n\r\n" + chunks
                   + "0\r\n\r\n";
        }
        case 3: {
            const QByteArray boundary = pick(2) ? text(1 + pick(20)) : QByteArray("\"\"");
            const QByteArray b = boundary.startsWith('"') ? QByteArray() : boundary;
            const QByteArray m = "--" + b + "\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\n" + body + "\r\n--" + b + "--";
            return "POST " + m_path + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary
                   + "\r\nContent-Length: " + QByteArray::number(m.size()) + "\r\n\r\n" + m;
        }
        case 4: {
            const QByteArray j = R"({"image":"data:image/jpeg;base64,)" + body + "\"}";
            return "POST " + m_path + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(j.size()) + "\r\n\r\n" + j;
        }
        default: {
            static const char* const lengths[] = {"-1", "abc", "99999999999999999999999", "67108865", "0", "+5", "", "5 5"};
            return "POST " + m_path + " HTTP/1.1\r\nX-OrbelPos-Upload: image\r\nContent-Length: " + lengths[pick(8)]
                   + "\r\n\r\n" + body;
        }
        }
    }

    QByteArray mutate(QByteArray r)
    {
        switch (pick(6)) {
        case 0: // flipped bytes
            for (int n = 1 + pick(4); n > 0 && !r.isEmpty(); --n)
                r[pick(int(r.size()))] = char(pick(256));
            break;
        case 1: { // a cut header block, closed by a blank line or not
            const qsizetype end = r.indexOf("\r\n\r\n");
            if (end > 0)
                r = r.left(pick(int(end))) + (pick(2) ? QByteArray("\r\n\r\n") : QByteArray());
            break;
        }
        case 2: { // a bad chunk size
            static const char* const sizes[] = {"zz", "-4", "0x10", "FFFFFFFFFFFFFFFFFFFF", "", "7;ext", "1A"};
            r = "POST " + m_path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-OrbelPos-Upload: image\r\n\r\n"
                + sizes[pick(7)] + "\r\n" + text(pick(40)) + "\r\n0\r\n\r\n";
            break;
        }
        case 3: // another target
            r.replace(m_path, pick(2) ? QByteArray("/upload/") + text(32) : m_path + "?x=1");
            break;
        default:
            break; // the base as it is
        }
        return r;
    }

    std::mt19937 m_rng;
    QByteArray m_path;
};

bool isBridgeAnswer(const QByteArray& answer, QString* why)
{
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.1 (200 OK|400 Error|404 Error|411 Error|413 Error|422 Error)\r\n"
                                                              "Content-Type: [^\r\n]+\r\nContent-Length: (\\d+)\r\n"
                                                              "Cache-Control: no-store\r\nConnection: close\r\n\r\n"));
    const auto m = statusLine.match(QString::fromLatin1(answer.left(200)));
    if (!m.hasMatch()) {
        *why = QStringLiteral("not an answer of the bridge");
        return false;
    }
    const qsizetype head = answer.indexOf("\r\n\r\n") + 4;
    if (answer.size() - head != m.captured(2).toLongLong()) {
        *why = QStringLiteral("body length differs from Content-Length");
        return false;
    }
    if (answer.contains("\"success\":true")) {
        *why = QStringLiteral("a malformed request was stored");
        return false;
    }
    return true;
}

} // namespace

TEST_F(PhotosFixture, MalformedRequestsGetAnAnswerOrACloseAndStoreNothing)
{
    startSession(QStringLiteral("fuzz"), QStringLiteral("purchase"), true);
    // Requests that never end wait only this long for their next byte.
    bridge->setTimeouts(150, 60000);
    Mutator mutator(20241214, uploadPath());
    const int total = qEnvironmentVariableIntValue("FUZZ_TOTAL") ? qEnvironmentVariableIntValue("FUZZ_TOTAL") : 2000;
    constexpr int atOnce = 20;
    const qint64 rssBefore = residentKiB();
    QObject context;
    std::vector<Outcome> outcomes(total);
    std::vector<Plan> plans(total);
    int started = 0;
    int finished = 0;
    int answered = 0;
    QEventLoop loop;
    std::function<void()> startNext = [&] {
        while (started < total && started - finished < atOnce) {
            const int i = started++;
            plans[i] = mutator.next();
            play(port(), plans[i], outcomes[i], &context, [&] {
                ++finished;
                if (finished == total)
                    loop.quit();
                else
                    QTimer::singleShot(0, &context, startNext);
            });
        }
    };
    startNext();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(600000);
    loop.exec();
    ASSERT_EQ(finished, total) << "requests left hanging";
    for (int i = 0; i < total; ++i) {
        if (outcomes[i].answer.isEmpty())
            continue; // a close
        ++answered;
        QString why;
        ASSERT_TRUE(isBridgeAnswer(outcomes[i].answer, &why))
            << why.toStdString() << "\nrequest: " << plans[i].bytes.left(300).toStdString()
            << "\nanswer: " << outcomes[i].answer.left(300).toStdString();
    }
    EXPECT_GT(answered, total / 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto")), 0);
    EXPECT_EQ(storedFiles(), 0);
    // Bounded: four connections of at most 64 MiB each, and none of these is large.
    EXPECT_LT(residentKiB() - rssBefore, 256 * 1024);

    bridge->setTimeouts(30000, 300000);
    const QByteArray ok = exchange(rawUpload(png(), "despues.png"));
    EXPECT_TRUE(ok.endsWith(R"({"success":true,"uploaded":1,"message":"Foto recibida"})")) << ok.toStdString();
    EXPECT_EQ(bridge->photos().size(), 1);
}

// More than four at once: the others wait their turn and are all served.
TEST_F(PhotosFixture, ConnectionsBeyondFourWaitTheirTurn)
{
    startSession();
    QObject context;
    std::vector<Outcome> outcomes(12);
    // Eight slow uploads hold the four places while they drip.
    for (int i = 0; i < 12; ++i) {
        Plan plan{rawUpload(png(6 + i, 6)), i < 8 ? 97 : 0, -1};
        play(port(), plan, outcomes[i], &context);
    }
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; }), 60000);
    for (const Outcome& o : outcomes)
        EXPECT_TRUE(o.answer.endsWith(R"({"success":true,"uploaded":1,"message":"Foto recibida"})"));
    EXPECT_EQ(bridge->photos().size(), 12);
}

TEST_F(PhotosFixture, AnIdleOrEarlyClosedRequestIsAReadError)
{
    startSession();
    bridge->setTimeouts(300, 60000);
    const QByteArray half = "POST " + uploadPath() + " HTTP/1.1\r\nX-OrbelPos-Upload: image\r\nContent-Length: 100\r\n\r\nabc";
    EXPECT_EQ(exchange(half), PhotoBridgeHttp::responseMessage(400, "application/json",
                                                               R"({"success":false,"message":"La carga llegó incompleta"})"));
    EXPECT_EQ(bridge->activity(), QStringLiteral("Carga interrumpida: tiempo de espera agotado"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto")), 0);
}
