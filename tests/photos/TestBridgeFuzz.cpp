// Thousands of malformed requests against the live bridge, 20 at once: each
// gets one of the bridge's answers or a close, nothing is stored, memory stays
// bounded, and a valid upload still succeeds afterwards.
#include "PhotosFixture.h"

#include "photos/PhotoBridgeHttp.h"
#include "support/QtWait.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTimer>

#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        switch (pick(7)) {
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
        case 5: {
            // Pictures in formats the bridge refuses, under hostile names.
            static const char* const bodies[] = {
                R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)",
                "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {0xff};\n",
                "GIF89a\x01\x00\x01\x00\x00\x00\x00;",
            };
            static const char* const names[] = {"..%2F..%2F.x", "%00%00", "%E2%80%AE.svg", "....", "a%2F%5C%2E%2E"};
            const QByteArray b = bodies[pick(3)];
            return "POST " + m_path + " HTTP/1.1\r\nX-OrbelPos-Upload: image\r\nX-File-Name: " + names[pick(5)]
                   + "\r\nContent-Length: " + QByteArray::number(b.size()) + "\r\n\r\n" + b;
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
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.1 (200 OK|400 Error|404 Error|411 Error|413 Error|415 Error|422 Error)\r\n"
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

// ---- hostile peers ---------------------------------------------------------------

namespace {

QByteArray json(int status, const QByteArray& body)
{
    return PhotoBridgeHttp::responseMessage(status, "application/json", body);
}

const QByteArray refusedFormat = json(415, R"({"success":false,"uploaded":0,"message":"Formato de imagen no admitido"})");
const QByteArray stored = json(200, R"({"success":true,"uploaded":1,"message":"Foto recibida"})");

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The same bytes as gzip (an .svgz drawing).
QByteArray gzip(const QByteArray& bytes)
{
    const QByteArray zlib = qCompress(bytes).mid(4); // drop Qt's length prefix
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += zlib.mid(2, zlib.size() - 6); // raw deflate: no zlib header, no Adler-32
    const quint32 crc = crc32(bytes);
    const quint32 size = quint32(bytes.size());
    for (int i = 0; i < 4; ++i)
        out += char((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i)
        out += char((size >> (8 * i)) & 0xff);
    return out;
}

// One request on a POSIX socket whose sending side is closed after the
// request; everything the bridge answers until it closes. The socket works
// on a thread of its own: the bridge stores on this one.
QByteArray halfClosedExchangeOnThisThread(quint16 port, const QByteArray& request);

QByteArray halfClosedExchange(quint16 port, const QByteArray& request)
{
    QFuture<QByteArray> answer = QtConcurrent::run(&halfClosedExchangeOnThisThread, port, request);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 15000));
    return answer.result();
}

QByteArray halfClosedExchangeOnThisThread(quint16 port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

// A PNG that claims width x height pixels: signature and header chunk only.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr("IHDR");
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr += char((v >> shift) & 0xff);
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray("\x00\x00\x00\x0d", 4) + ihdr;
    const quint32 crc = crc32(ihdr);
    for (int shift = 24; shift >= 0; shift -= 8)
        png += char((crc >> shift) & 0xff);
    return png;
}

} // namespace

// Only photo formats are taken: a drawing that names a local picture must
// neither store that picture nor anything else.
TEST_F(PhotosFixture, PicturesInOtherFormatsAreRefusedAndNothingIsStored)
{
    QTemporaryDir secretDir;
    const QString secret = secretDir.filePath(QStringLiteral("secreta.png"));
    {
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 255));
        ASSERT_TRUE(picture.save(secret, "PNG"));
    }
    const QByteArray svg = R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" )"
                           R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64">)"
                           R"(<image x="0" y="0" width="64" height="64" xlink:href=")" + secret.toUtf8() + R"("/></svg>)";
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        picture.save(&buffer, "BMP");
    }
    const QByteArray xbm = "#define x_width 8\n#define x_height 2\nstatic char x_bits[] = {0xff, 0x81};\n";
    startSession(QStringLiteral("formatos"), QStringLiteral("expense"), true);
    struct Case
    {
        const char* what;
        QByteArray request;
        QByteArray answer;
    };
    const QByteArray path = uploadPath();
    const QByteArray multipart = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.svg\"\r\n\r\n" + svg + "\r\n--B--";
    const Case cases[] = {
        {"SVG naming a local picture", rawUpload(svg, "foto.svg"), refusedFormat},
        {"compressed SVG", rawUpload(gzip(svg), "foto.svgz"), refusedFormat},
        {"XBM", rawUpload(xbm, "foto.xbm"), refusedFormat},
        {"BMP", rawUpload(bmp, "foto.bmp"), refusedFormat},
        {"SVG as a JSON image", [&] {
             const QByteArray body = R"({"image":"data:image/svg+xml;base64,)" + svg.toBase64() + "\"}";
             return "POST " + path + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body;
         }(),
         refusedFormat},
        {"SVG in a multipart form", "POST " + path + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                                    "Content-Length: " + QByteArray::number(multipart.size()) + "\r\n\r\n" + multipart,
         refusedFormat},
        {"a PNG that claims 100,000 x 100,000 pixels", rawUpload(pngHeaderOnly(100000, 100000), "bomba.png"),
         json(422, R"({"success":false,"uploaded":0,"message":"Imagen no válida"})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange(c.request), c.answer);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto")), 0);
        EXPECT_EQ(storedFiles(), 0);
    }
    // Photo formats still pass.
    EXPECT_EQ(exchange(rawUpload(png(), "real.png")), stored);
    EXPECT_EQ(exchange(rawUpload(jpegWithOrientation(8, 4, 1), "real.jpg")), stored);
    EXPECT_EQ(storedFiles(), 2);
}

// Silent, dripping and many connections from one peer, none of which has the
// upload path: a phone's upload is still answered at once, and the header
// time limit lets them all go.
TEST_F(PhotosFixture, SilentSlowOrManyConnectionsDoNotKeepAnUploadOut)
{
    startSession();
    QObject context;
    QList<QTcpSocket*> hostile;
    for (int i = 0; i < 64; ++i) {
        auto* socket = new QTcpSocket(&context);
        // Four of them send one byte now; the next would come in ten seconds.
        if (i < 4)
            QObject::connect(socket, &QTcpSocket::connected, socket, [socket] { socket->write("P"); });
        socket->connectToHost(QHostAddress::LocalHost, port());
        hostile.append(socket);
    }
    ORBEL_TRY_VERIFY(std::all_of(hostile.begin(), hostile.end(),
                                 [](QTcpSocket* s) { return s->state() == QAbstractSocket::ConnectedState; }));
    Outcome upload;
    play(port(), Plan{rawUpload(png(), "puerta.png"), 0, -1}, upload, &context);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(upload.done, 10000);
    EXPECT_EQ(upload.answer, stored);
    // No header block within five seconds: each is answered and let go.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(std::all_of(hostile.begin(), hostile.end(),
                                              [](QTcpSocket* s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                                  10000);
    EXPECT_EQ(bridge->photos().size(), 1);
}

// A request for another path is refused as soon as its request line is in,
// without waiting for a body that may never come.
TEST_F(PhotosFixture, AnotherPathIsRefusedAtItsRequestLine)
{
    startSession();
    const QByteArray answer =
        exchange("POST /upload/00000000000000000000000000000000 HTTP/1.1\r\nContent-Length: 40000000\r\n\r\nabc");
    EXPECT_EQ(answer, PhotoBridgeHttp::responseMessage(404, "text/plain", "Not found"));
    EXPECT_EQ(bridge->activity(), QStringLiteral("Solicitud rechazada"));
}

// A phone that closes its sending side before the request is whole still
// reads the answer.
TEST_F(PhotosFixture, AHalfClosedPeerStillGetsItsAnswer)
{
    startSession();
    const QByteArray incomplete = json(400, R"({"success":false,"message":"La carga llegó incompleta"})");
    const QByteArray path = uploadPath();
    EXPECT_EQ(halfClosedExchange(port(), "POST " + path + " HTTP/1.1\r\nX-OrbelPos-Upload: image\r\nContent-Length: 1e3\r\n\r\nabc"),
              incomplete);
    EXPECT_EQ(halfClosedExchange(port(), "POST " + path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
                                         "X-OrbelPos-Upload: image\r\n\r\n4\r\nWiki\r\n"),
              incomplete);
    EXPECT_EQ(halfClosedExchange(port(), "POST " + path + " HTTP/1.1\r\nX-OrbelPos-Upload: image\r\n"), incomplete);
    // A whole request followed by the half-close is stored and answered.
    EXPECT_EQ(halfClosedExchange(port(), rawUpload(png(), "entera.png")), stored);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto")), 1);
}

// A chunked upload ends when its framing says so, not where the picture's own
// bytes happen to look like the last chunk.
TEST_F(PhotosFixture, ChunkedUploadEndsOnlyAtItsLastChunk)
{
    startSession();
    // A PNG whose text chunk, right after the header chunk, holds the bytes
    // of a last chunk.
    QByteArray picture = png(16, 16, Qt::blue);
    {
        const QByteArray text = QByteArray("tEXtComment") + '\0' + "a\r\n0\r\n\r\nb";
        QByteArray chunk;
        const quint32 length = quint32(text.size() - 4);
        const quint32 crc = crc32(text);
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += char((length >> shift) & 0xff);
        chunk += text;
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += char((crc >> shift) & 0xff);
        picture.insert(8 + 25, chunk); // after the signature and the header chunk
    }
    const qsizetype cut = picture.indexOf("\r\n0\r\n\r\n") + 7;
    ASSERT_GT(cut, 7);
    const QByteArray request = "POST " + uploadPath() + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n"
                               "X-OrbelPos-Upload: image\r\nX-File-Name: trozos.png\r\n\r\n"
                               + QByteArray::number(picture.size(), 16) + "\r\n" + picture + "\r\n0\r\n\r\n";
    const qsizetype split = request.indexOf(picture) + cut;
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(request.left(split));
    socket.flush();
    QTest::qWait(300); // the bridge has read the first piece on its own
    socket.write(request.mid(split));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 10000);
    answer += socket.readAll();
    EXPECT_EQ(answer, stored);
    ASSERT_EQ(bridge->photos().size(), 1);
    EXPECT_EQ(bridge->photos()[0].originalName, QStringLiteral("trozos.png"));
}

// Names from outside are stored under a safe name: no dot in front, no
// folders, no control or direction characters, at most 200 characters.
TEST_F(PhotosFixture, HostileNamesAreStoredSafe)
{
    startSession();
    struct Case
    {
        QByteArray header; // as the phone sends it, percent-encoded
        QString stored;
    };
    const QString longName = QString(10000, QLatin1Char('n')) + QStringLiteral(".png");
    const Case cases[] = {
        {"..evil.png", QStringLiteral("evil.png")},
        {"%2E%2E%2F.bashrc", QStringLiteral("bashrc")},
        {"....", QStringLiteral("archivo")},
        {"a%2Fb%5Cc.png", QStringLiteral("c.png")},
        {"nul%00o.png", QStringLiteral("nulo.png")},
        {"%E2%80%AEgnp.exe", QStringLiteral("gnp.exe")},
        {longName.toUtf8(), QString(196, QLatin1Char('n')) + QStringLiteral(".png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.left(40).toStdString());
        const QByteArray request = "POST " + uploadPath() + " HTTP/1.1\r\nX-OrbelPos-Upload: image\r\nX-File-Name: " + c.header
                                   + "\r\nContent-Length: " + QByteArray::number(png().size()) + "\r\n\r\n" + png();
        EXPECT_EQ(exchange(request), stored);
        EXPECT_EQ(text(QStringLiteral("SELECT original_name FROM ob_adjunto ORDER BY id DESC LIMIT 1")), c.stored);
    }
}
