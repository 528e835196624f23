// The photo bridge on loopback: 20 photos of 12 MP sent as the phone's page
// sends them, end to end, against decoding, re-encoding and writing the same
// photos bare (target: within 1.3x); a 48 MiB body in 64 KiB chunks against
// the same body with Content-Length (target: within 1.5x); and the longest
// stall of the main thread while photos arrive (target: under 16 ms).
#include "BenchProgram.h"
#include "StallProbe.h"
#include "photos/MobilePhotoBridge.h"
#include "photos/PhotoFileStore.h"
#include "store/AppDatabase.h"
#include "sync/PhotoUploader.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <pthread.h>
#include <sched.h>

namespace {

constexpr int photoCount = 20;

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// A 4000 x 3000 photo-like JPEG: gradients and noise, so the codec works as on a real picture.
QByteArray photo(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed + 1));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x / 16 + seed * 9 + noise) & 0xff, (y / 12 + noise) & 0xff, ((x + y) / 28 + noise) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

const QList<QByteArray>& photos()
{
    static const QList<QByteArray> all = [] {
        QList<QByteArray> list;
        for (int i = 0; i < photoCount; ++i)
            list.append(photo(i));
        return list;
    }();
    return all;
}

int storedFiles()
{
    int n = 0;
    QDirIterator it(PhotoUploader::photoFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The bridge of the run, serving on 127.0.0.1.
MobilePhotoBridge& bridge()
{
    static MobilePhotoBridge* b = [] {
        auto* made = new MobilePhotoBridge;
        made->setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
        made->start(QStringLiteral("bench"), QStringLiteral("repair"), false);
        QElapsedTimer waited;
        waited.start();
        while (made->uploadURL().isEmpty() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (made->uploadURL().isEmpty())
            fail("the bridge did not start");
        return made;
    }();
    return *b;
}

// Sends one request on a fresh connection (in pieces as a socket takes
// them) and returns the answer once the bridge closes.
QByteArray exchange(quint16 port, const QByteArray& head, const QList<QByteArray>& pieces)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray answer;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    qsizetype next = 0;
    auto feed = [&] {
        // Keep a few MiB queued, as a phone's stack would.
        while (next < pieces.size() && socket.bytesToWrite() < 4 * 1024 * 1024)
            socket.write(pieces[next++]);
    };
    QObject::connect(&socket, &QTcpSocket::bytesWritten, &loop, feed);
    socket.write(head);
    feed();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    answer += socket.readAll();
    return answer;
}

QByteArray rawHead(qsizetype length)
{
    return "POST " + bridge().uploadURL().path().toLatin1()
           + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\nX-OrbelPos-Upload: image\r\n"
             "X-File-Name: foto.jpg\r\nContent-Length: "
           + QByteArray::number(length) + "\r\n\r\n";
}

double bareSeconds = 0;

// The bare baseline: decode upright, re-encode at quality 86 and write.
void BM_BareDecodeEncodeWrite(benchmark::State& state)
{
    const QList<QByteArray>& all = photos();
    QString error;
    const QString folder = PhotoFileStore::sessionFolder(QStringLiteral("bare"), &error);
    if (folder.isEmpty())
        fail("no folder for the baseline");
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        int stored = 0;
        for (const QByteArray& bytes : all)
            stored += PhotoFileStore::store(bytes, folder, false).ok ? 1 : 0;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        if (stored != photoCount)
            fail("the baseline stored fewer photos than it was given");
    }
    bareSeconds = best;
    QDir(folder).removeRecursively();
    state.counters["seconds"] = best;
}
BENCHMARK(BM_BareDecodeEncodeWrite)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_TwentyPhotosEndToEnd(benchmark::State& state)
{
    const QList<QByteArray>& all = photos();
    double best = 1e9;
    double worstStallMs = 0;
    double rawStallMs = 0;
    // Cut in pieces before any timing; the phone sends them from a thread
    // of its own, so the stalls measured are the program's. The phone is
    // another device: its thread runs only on CPU time the program leaves.
    // At normal priority, a send of a few MiB into loopback (about 5 ms of
    // copying) held the main thread waiting on the same CPU until the next
    // scheduler tick, a stall of the bench's own making.
    const quint16 port = quint16(bridge().uploadURL().port());
    QList<QByteArray> heads;
    QList<QList<QByteArray>> sent;
    for (const QByteArray& bytes : all) {
        heads.append(rawHead(bytes.size()));
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < bytes.size(); at += 256 * 1024)
            pieces.append(bytes.mid(at, 256 * 1024));
        sent.append(pieces);
    }
    for (auto _ : state) {
        const int before = storedFiles();
        bool allAnswered = true;
        std::unique_ptr<QThread> phone(QThread::create([&] {
            const sched_param idle{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            for (qsizetype i = 0; i < sent.size(); ++i) {
                if (!exchange(port, heads.at(i), sent.at(i)).startsWith("HTTP/1.1 200 OK"))
                    allAnswered = false;
            }
        }));
        QEventLoop waiting;
        QObject::connect(phone.get(), &QThread::finished, &waiting, &QEventLoop::quit);
        orbel::bench::StallProbe probe;
        QElapsedTimer timer;
        timer.start();
        phone->start();
        waiting.exec();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        probe.stop();
        phone->wait();
        worstStallMs = std::max(worstStallMs, probe.longestOwnMs());
        rawStallMs = std::max(rawStallMs, probe.longestMs());
        if (!allAnswered)
            fail("a photo was not received");
        if (storedFiles() - before != photoCount)
            fail("the bridge stored fewer photos than it was sent");
    }
    const double ratio = bareSeconds > 0 ? best / bareSeconds : 0;
    const double stallMs = worstStallMs;
    state.counters["seconds"] = best;
    state.counters["ratio_to_bare"] = ratio;
    state.counters["longest_stall_ms"] = rawStallMs;
    state.counters["longest_own_stall_ms"] = stallMs;
    const bool ratioMet = orbel::bench::atMost("bridge: 20 photos vs the bare work", ratio > 0 ? ratio : 1e9, 1.3, "x");
    const bool stallMet = orbel::bench::atMost("bridge: 20 photos, longest main-thread stall", stallMs, 16, "ms");
    state.counters["target_met"] = ratioMet && stallMet ? 1 : 0;
}
BENCHMARK(BM_TwentyPhotosEndToEnd)->Iterations(2)->Unit(benchmark::kMillisecond);

// 48 MiB that no decoder takes: the bridge reads, parses and refuses it.
const QByteArray& bigBody()
{
    static const QByteArray body(48 * 1024 * 1024, 'x');
    return body;
}

double lengthSeconds = 0;

void BM_BodyWithContentLength(benchmark::State& state)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bigBody().size(); at += 64 * 1024)
        pieces.append(bigBody().mid(at, 64 * 1024));
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray answer = exchange(quint16(bridge().uploadURL().port()), rawHead(bigBody().size()), pieces);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        if (!answer.startsWith("HTTP/1.1 422 Error"))
            fail("the sized body was not read whole");
    }
    lengthSeconds = best;
    state.counters["seconds"] = best;
}
BENCHMARK(BM_BodyWithContentLength)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ChunkedBodyIn64KiBChunks(benchmark::State& state)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bigBody().size(); at += 64 * 1024)
        pieces.append("10000\r\n" + bigBody().mid(at, 64 * 1024) + "\r\n");
    pieces.append("0\r\n\r\n");
    const QByteArray head = "POST " + bridge().uploadURL().path().toLatin1()
                            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                              "X-OrbelPos-Upload: image\r\nTransfer-Encoding: chunked\r\n\r\n";
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray answer = exchange(quint16(bridge().uploadURL().port()), head, pieces);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        if (!answer.startsWith("HTTP/1.1 422 Error"))
            fail("the chunked body was not read whole");
    }
    const double ratio = lengthSeconds > 0 ? best / lengthSeconds : 0;
    state.counters["seconds"] = best;
    state.counters["ratio_to_sized"] = ratio;
    state.counters["target_met"] =
        orbel::bench::atMost("bridge: chunked body vs sized body", ratio > 0 ? ratio : 1e9, 1.5, "x") ? 1 : 0;
}
BENCHMARK(BM_ChunkedBodyIn64KiBChunks)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    // activateScope tells whether the store changed, not whether one is open.
    program.openShop(QUrl(QStringLiteral("http://127.0.0.1:1")));
    if (!AppDatabase::shared().store())
        fail("no store for the bench");
    photos(); // made before any timing
    return program.run();
}
