/*
 * Gives each photo test a signed-in account on a fake backend, emptied attachment tables and its
 * own bridge on the loopback address. A test calls startSession() first, because the port, the
 * upload path and the requests built from them come from the bridge's upload URL. The other
 * helpers build requests, pictures and PDFs in memory and read the results back from the database
 * and the photo folder.
 */
#include "PhotosFixture.h"

#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/PhotoUploader.h"
#include "support/QtWait.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImageWriter>
#include <QSettings>
#include <QTcpSocket>
#include <QtEndian>

namespace {
// Evaluated during static initialisation, so the variable is set before main() starts and before a
// test can touch the stored secrets.
const bool g_fileSecrets = [] {
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

namespace photostest {

// The order matters: the settings are cleared before the account is saved, and the scope is
// activated before its store is used. A failed assertion here skips the test body.
void PhotosFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    QSettings().clear();
    POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    AppDatabase::shared().activateScope(server.baseUrl(), QStringLiteral("cajero"), 1);
    ASSERT_TRUE(AppDatabase::shared().store());
    run(QStringLiteral("DELETE FROM ob_adjunto"));
    run(QStringLiteral("DELETE FROM ob_spool"));
    QDir(PhotoUploader::photoFolder()).removeRecursively();
    bridge = std::make_unique<MobilePhotoBridge>();
    // A fixed address keeps the upload URL independent of the machine's network interfaces.
    bridge->setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
}

void PhotosFixture::TearDown()
{
    bridge.reset();
}

void PhotosFixture::startSession(const QString& session, const QString& entity, bool documents)
{
    bridge->start(session, entity, documents);
    ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty());
}

// Needs a started session: a URL without a port reports -1, which would become 65535 here.
quint16 PhotosFixture::port() const
{
    return quint16(bridge->uploadURL().port());
}

QByteArray PhotosFixture::uploadPath() const
{
    return bridge->uploadURL().path().toLatin1();
}

QByteArray PhotosFixture::exchange(const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port());
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.write(request);
    // Waits by running the event loop, because the bridge is served from this same thread and a
    // blocking wait would stop it from answering.
    const bool closed = QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 60000);
    // Picks up bytes still buffered when the connection closed. After a timeout the partial answer
    // is returned along with the recorded failure.
    answer += socket.readAll();
    EXPECT_TRUE(closed) << "the bridge kept the connection open";
    return answer;
}

// The length is taken from the body, and the name is percent-encoded so it cannot break the
// header: "a b.png" is sent as a%20b.png.
QByteArray PhotosFixture::rawUpload(const QByteArray& body, const QByteArray& fileName) const
{
    return "POST " + uploadPath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
           "X-OrbelPos-Upload: image\r\nX-File-Name: " + fileName.toPercentEncoding() + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray PhotosFixture::png(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A JPEG whose pixels are width x height, carrying an EXIF orientation tag.
QByteArray PhotosFixture::jpegWithOrientation(int width, int height, quint16 orientation)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // APP1 "Exif": a big-endian TIFF header with one IFD entry, Orientation (0x0112, SHORT).
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    // A SHORT fills the first two bytes of the four-byte value field, high byte first, and two
    // zeros pad the rest. Orientation 6 becomes 00 06 00 00.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 for the Exif prefix, 26
    // for the TIFF part and 2 make 34.
    const quint16 length = quint16(payload.size() + 2);
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    // The segment goes right behind the two-byte start marker, ahead of what the encoder wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A PDF of one empty page `width` by `height` points.
QByteArray PhotosFixture::pdfPage(int width, int height)
{
    // Objects are numbered by their position, from 1, so the references 2 0 R and 3 0 R depend on
    // this order.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " + QByteArray::number(height)
            + "] >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is appended, as the table needs where it begins. The first is 9,
        // the length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Table entries must be exactly 20 bytes, hence the ten padded digits and the space before the
    // newline.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

int PhotosFixture::count(const QString& sql, const QVariantList& binds) const
{
    // Stays -1 when no row arrives, which keeps a failed query apart from a count of zero.
    int n = -1;
    AppDatabase::shared().store()->query(sql, binds, [&](const SQLiteRow& row) { n = int(row.int64(0)); });
    return n;
}

QString PhotosFixture::text(const QString& sql, const QVariantList& binds) const
{
    QString value;
    AppDatabase::shared().store()->query(sql, binds, [&](const SQLiteRow& row) { value = row.text(0); });
    return value;
}

void PhotosFixture::run(const QString& sql, const QVariantList& binds) const
{
    AppDatabase::shared().store()->run(sql, binds);
}

// Searches subfolders too, and gives 0 when the folder does not exist, as after SetUp(). Hidden
// files are not counted.
int PhotosFixture::storedFiles()
{
    int n = 0;
    QDirIterator it(PhotoUploader::photoFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace photostest
