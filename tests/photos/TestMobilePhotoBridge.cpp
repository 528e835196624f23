// The live bridge over real sockets: answers byte for byte, rows and files,
// sessions, delete and pick, and the existing sync sending bound rows.
#include "PhotosFixture.h"

#include "photos/PhotoBridgeHttp.h"
#include "photos/PhotoFileStore.h"
#include "store/AppDatabase.h"
#include "store/LocalPhotoUpload.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace photostest;
using PhotoBridgeHttp::responseMessage;

namespace {

// Expected answers are built with the same responseMessage that the page and 404 cases use. A
// match therefore proves the status, content type and body the bridge chose, while the header
// layout itself is taken from PhotoBridgeHttp.
QByteArray json(int status, const QByteArray& body)
{
    return responseMessage(status, "application/json", body);
}

} // namespace

// All cases share one session and run in order, so each starts from the rows and files the earlier
// ones left behind.
TEST_F(PhotosFixture, AnswersAreByteExactAndOnlyStoredFilesLeaveRows)
{
    startSession();
    // The 3000 filler bytes give the PDF a known body, which is read back from disk at the end and
    // compared whole.
    const QByteArray pdf = "%PDF-1.4\n% recibo\n" + QByteArray(3000, 'p') + "\n%%EOF\n";
    struct Case
    {
        const char* what;
        QByteArray request;
        QByteArray answer;
        // A running total, not the change a case makes. It goes 0, 0, 1, 1, 2 and then stays at 2,
        // so a refused upload that left a row or a file behind would show at its own case.
        int rowsAfter;
        QString activity;
    };
    // Read only after startSession, because the path carries the token of the running session.
    const QByteArray path = uploadPath();
    // The refusals differ in where they are noticed. 70000000 is above 64 MiB (67108864) while
    // only three body bytes follow, so the 413 has to come from the declared length. In the bad
    // chunks the size line says 4, "Wiki" fills it, and "XX" stands where the line end belongs.
    // The empty chunked body is well formed and fails only later, as an image.
    const Case cases[] = {
        {"the page", "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n",
         responseMessage(200, "text/html; charset=utf-8", PhotoBridgeHttp::uploadPage(true)), 0,
         QStringLiteral("Teléfono conectado")},
        {"another token", "GET /upload/00000000000000000000000000000000 HTTP/1.1\r\n\r\n",
         responseMessage(404, "text/plain", "Not found"), 0, QStringLiteral("Solicitud rechazada")},
        {"a PNG", rawUpload(png(), "Puerta/trasera.png"), json(200, R"({"success":true,"uploaded":1,"message":"Foto recibida"})"),
         1, QStringLiteral("Foto recibida")},
        {"text named .jpg", rawUpload("no soy una foto", "falsa.jpg"),
         json(422, R"({"success":false,"uploaded":0,"message":"Imagen no válida"})"), 1,
         QStringLiteral("No se pudo guardar la foto")},
        {"a PDF", rawUpload(pdf, "recibo.pdf"), json(200, R"({"success":true,"uploaded":1,"message":"Foto recibida"})"), 2,
         QStringLiteral("Foto recibida")},
        {"negative length", "POST " + path + " HTTP/1.1\r\nContent-Length: -3\r\n\r\n",
         json(411, R"({"success":false,"message":"Longitud de carga no disponible"})"), 2, QStringLiteral("Teléfono conectado")},
        {"declared past 64 MiB", "POST " + path + " HTTP/1.1\r\nContent-Length: 70000000\r\n\r\nabc",
         json(413, R"({"success":false,"message":"La imagen es demasiado grande"})"), 2,
         QStringLiteral("La imagen supera el límite de 48 MB")},
        {"bad chunks", "POST " + path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-OrbelPos-Upload: image\r\n\r\n4\r\nWikiXX\r\n0\r\n\r\n",
         json(400, R"({"success":false,"message":"La carga llegó incompleta"})"), 2, QStringLiteral("Teléfono conectado")},
        {"empty chunked body", "POST " + path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-OrbelPos-Upload: image\r\n\r\n0\r\n\r\n",
         json(422, R"({"success":false,"uploaded":0,"message":"Imagen no válida"})"), 2,
         QStringLiteral("No se pudo guardar la foto")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange(c.request), c.answer);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto")), c.rowsAfter);
        // The table, the folder and the bridge's own list must agree after each case. A file
        // without a row, or a row the list does not show, fails here.
        EXPECT_EQ(storedFiles(), c.rowsAfter);
        EXPECT_EQ(bridge->photos().size(), c.rowsAfter);
        // The activity line is part of the contract too. After the 411 and the broken chunks it
        // reads "Teléfono conectado" again, so these do not show as a failed photo, while an
        // unreadable image does.
        EXPECT_EQ(bridge->activity(), c.activity);
    }

    // The rows as the sync engine reads them.
    const QList<LocalPhotoUpload> photos = bridge->photos();
    // ASSERT rather than EXPECT, since the lines below index both entries.
    ASSERT_EQ(photos.size(), 2);
    // canonicalFilePath resolves links and gives an empty string for a missing path. The folder
    // exists by now because two uploads were stored in it.
    const QString folder = QFileInfo(PhotoUploader::photoFolder() + "/sesion-1").canonicalFilePath();
    // Stored names are upper-case UUIDs, so nothing of the phone's file name reaches the disk.
    // Only two endings are possible here: a PNG ends up as .jpg and a PDF stays .pdf.
    const QRegularExpression uuidName("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(jpg|pdf)$");
    // The phone sent "Puerta/trasera.png"; only the part after the last slash is kept as the
    // original name.
    EXPECT_EQ(photos[0].originalName, QStringLiteral("trasera.png"));
    EXPECT_EQ(photos[0].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(photos[0].entityType, QStringLiteral("purchase"));
    // No server id yet: a row gets one when its session is bound to a saved record, as the
    // bindMobilePhotos test further down does.
    EXPECT_FALSE(photos[0].serverID);
    EXPECT_EQ(QFileInfo(photos[0].localPath).path(), folder);
    EXPECT_TRUE(uuidName.match(QFileInfo(photos[0].localPath).fileName()).hasMatch());
    EXPECT_TRUE(photos[0].localPath.endsWith(".jpg"));
    EXPECT_EQ(QImage(photos[0].localPath, "JPEG").size(), QSize(40, 20));
    EXPECT_EQ(photos[1].mimeType, QStringLiteral("application/pdf"));
    QFile stored(photos[1].localPath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Photos are converted to JPEG, but a document must come back exactly as it was sent.
    EXPECT_EQ(stored.readAll(), pdf);
    // The time is stored as UTC text in whole seconds with a trailing Z, so rows of this form sort
    // by time even as plain strings.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(text("SELECT created_at FROM ob_adjunto ORDER BY id LIMIT 1"))
                    .hasMatch());
    EXPECT_EQ(text("SELECT status FROM ob_adjunto ORDER BY id LIMIT 1"), QStringLiteral("queued"));
}

// The last argument of startSession is false here, which makes this session take photos only.
TEST_F(PhotosFixture, PhotosAreStoredUprightAndDocumentsOnlyWhereAllowed)
{
    startSession(QStringLiteral("rep-1"), QStringLiteral("repair"), false);
    // Orientation 6: the camera was turned a quarter; the stored photo stands up.
    EXPECT_EQ(exchange(rawUpload(jpegWithOrientation(60, 30, 6), "girada.jpg")),
              json(200, R"({"success":true,"uploaded":1,"message":"Foto recibida"})"));
    ASSERT_EQ(bridge->photos().size(), 1);
    // The JPEG holds 60 by 30 pixels plus the turn in its orientation tag. Stored upright it
    // measures 30 by 60, so the turn was applied to the pixels and not just copied along as a tag.
    EXPECT_EQ(QImage(bridge->photos()[0].localPath).size(), QSize(30, 60));

    // The same kind of file was accepted in the previous test. Here the session's flag makes it an
    // invalid image, and neither the list nor the folder grows.
    EXPECT_EQ(exchange(rawUpload("%PDF-1.4\n%%EOF\n", "doc.pdf")),
              json(422, R"({"success":false,"uploaded":0,"message":"Imagen no válida"})"));
    EXPECT_EQ(bridge->photos().size(), 1);
    EXPECT_EQ(storedFiles(), 1);

    // Sending the same photo twice gives two files and two rows.
    const QByteArray photo = png(10, 10, Qt::green);
    exchange(rawUpload(photo));
    exchange(rawUpload(photo));
    // One photo was there before, and the two identical sends add two more: content is not
    // compared with what is already stored.
    EXPECT_EQ(bridge->photos().size(), 3);
    EXPECT_EQ(storedFiles(), 3);
}

// Covers the two other body forms a client may send, a multipart form with several files and a
// JSON object holding a data URL.
TEST_F(PhotosFixture, MultipartAndJsonFormsGoThroughTheStoreStep)
{
    startSession();
    // The middle part is 16 MiB of plain text named b.png. It must be dropped without spoiling the
    // real pictures before and after it, and the whole request still stays under the 64 MiB bound.
    const QByteArray big(16 * 1024 * 1024, 'x');
    const QByteArray body = "--B\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.png\"\r\n\r\n" + png() + "\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"b\"; filename=\"b.png\"\r\n\r\n" + big + "\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"c\"; filename=\"c.png\"\r\n\r\n" + png(5, 5) + "\r\n--B--\r\n";
    const QByteArray multipart = "POST " + uploadPath() + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"B\"\r\n"
                                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // A partly usable form still succeeds: three parts came in, two were stored, and the answer
    // counts only those two.
    EXPECT_EQ(exchange(multipart), json(200, R"({"success":true,"uploaded":2,"message":"Fotos recibidas"})"));
    EXPECT_EQ(bridge->activity(), QStringLiteral("2 foto(s) recibida(s)"));

    // The JSON form has no file name at all, only the picture in base64 behind its media type.
    const QByteArray jpegUrl = R"({"image":"data:image/png;base64,)" + png().toBase64() + R"("})";
    EXPECT_EQ(exchange("POST " + uploadPath() + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
                       + QByteArray::number(jpegUrl.size()) + "\r\n\r\n" + jpegUrl),
              json(200, R"({"success":true,"uploaded":1,"message":"Foto recibida"})"));
    ASSERT_EQ(bridge->photos().size(), 3);
    // Only one of the three rows came from the JSON body, so finding "foto.jpg" at both ends of
    // the list shows that a name given in a multipart part is not kept either.
    EXPECT_EQ(bridge->photos()[0].originalName, QStringLiteral("foto.jpg"));
    EXPECT_EQ(bridge->photos()[2].originalName, QStringLiteral("foto.jpg"));
}

// Follows one bridge through a repeated start, a change of session, a stop and a retry, watching
// the published address at each step.
TEST_F(PhotosFixture, StartKeepsTheServerOfTheSameSessionAndReplacesAnother)
{
    startSession(QStringLiteral("s-a"), QStringLiteral("expense"), true);
    const QUrl first = bridge->uploadURL();
    // The address is made of the local host, a port and a token of 32 upper-case hex digits, which
    // is 128 bits.
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/upload/[0-9A-F]{32}$").match(first.toString()).hasMatch());

    // Same session id but other flags. The address has to stay, or a phone that already opened the
    // page would lose it.
    bridge->start(QStringLiteral("s-a"), QStringLiteral("repair"), false);
    EXPECT_EQ(bridge->uploadURL(), first);
    // The first call's flags still hold: the documents page is served.
    EXPECT_TRUE(exchange("GET " + uploadPath() + " HTTP/1.1\r\n\r\n").contains("Subir fotos o PDF"));

    startSession(QStringLiteral("s-b"), QStringLiteral("repair"), false);
    ASSERT_NE(bridge->uploadURL(), first);
    // The path is compared on its own because the system may hand the new server the old port. The
    // token must differ even then.
    EXPECT_NE(bridge->uploadURL().path(), first.path());
    // The old address answers no more.
    QTcpSocket old;
    old.connectToHost(QHostAddress::LocalHost, quint16(first.port()));
    // Two outcomes are right. Normally the connection is refused and the socket falls back to
    // unconnected. If the new server happened to get the same port, the connection succeeds, but
    // it reaches the new session's server.
    ORBEL_TRY_VERIFY(old.state() == QAbstractSocket::UnconnectedState
                     || (old.state() == QAbstractSocket::ConnectedState && first.port() == bridge->uploadURL().port()));

    // A stop that names another session is ignored, so a late stop from a session already replaced
    // cannot close the current one.
    bridge->stop(QStringLiteral("other"));
    EXPECT_FALSE(bridge->uploadURL().isEmpty());
    bridge->stop(QStringLiteral("s-b"));
    EXPECT_TRUE(bridge->uploadURL().isEmpty());
    // retry takes no session id, so the bridge has to remember the last session even after stop.
    // The address comes back with a delay, hence the wait.
    bridge->retry();
    ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty());
}

// Without a local address the phone could not reach the server, so the bridge must report that
// instead of showing an address.
TEST_F(PhotosFixture, WithoutAnAddressNoQRAddressIsPublished)
{
    bridge->setAddressProvider([] { return std::nullopt; });
    bridge->start(QStringLiteral("s"), QStringLiteral("repair"), false);
    ORBEL_TRY_COMPARE(bridge->errorText(), QStringLiteral("No se encontró una dirección Wi-Fi local."));
    EXPECT_TRUE(bridge->uploadURL().isEmpty());
    // Activity and error are separate texts: the failure appears in errorText while the activity
    // stays at the preparing step.
    EXPECT_EQ(bridge->activity(), QStringLiteral("Preparando red local…"));
}

// chooseIPv4 is tested on lists made by hand, so the result does not depend on the network cards
// of the machine running the tests.
TEST(MobilePhotoBridgeAddress, ChoosesWifiThenEthernetNeverLoopbackOrBridges)
{
    using A = MobilePhotoBridge::InterfaceAddress;
    using K = A::Kind;
    struct Case
    {
        const char* what;
        QList<A> list;
        // nullopt means that no entry of the list is usable.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"Wi-Fi wins over an earlier Ethernet",
         {{"eth0", K::ethernet, "192.168.1.5"}, {"wlan0", K::wifi, "192.168.1.9"}}, QStringLiteral("192.168.1.9")},
        {"Ethernet over another kind", {{"tun0", K::other, "10.8.0.2"}, {"enp3s0", K::ethernet, "10.0.0.4"}},
         QStringLiteral("10.0.0.4")},
        {"never loopback, link-local or container bridges",
         {{"lo", K::other, "127.0.0.1"}, {"wlan0", K::wifi, "169.254.3.3"}, {"docker0", K::ethernet, "172.17.0.1"},
          {"veth12", K::ethernet, "172.18.0.1"}, {"br-1a2b", K::ethernet, "172.19.0.1"}},
         std::nullopt},
        {"first other address as the fallback", {{"tun0", K::other, "10.8.0.2"}, {"tun1", K::other, "10.9.0.2"}},
         QStringLiteral("10.8.0.2")},
        {"IPv6 is not considered", {{"wlan0", K::wifi, "fe80::1"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MobilePhotoBridge::chooseIPv4(c.list), c.expected);
    }
}

// Four rows take the four ways a removal can go: a normal one, one already synced, one whose file
// is gone, and one whose file lies elsewhere.
TEST_F(PhotosFixture, DeleteRemovesOnlyUnsyncedRowsAndFilesInsideMobilePhotos)
{
    startSession();
    // The widths 8, 9 and 10 make three different pictures.
    for (int n = 0; n < 3; ++n)
        exchange(rawUpload(png(8 + n, 8)));
    ASSERT_EQ(bridge->photos().size(), 3);
    // Kept as a copy, because its path is still needed after the row has left the bridge's list.
    const LocalPhotoUpload first = bridge->photos()[0];
    bridge->remove(first);
    EXPECT_FALSE(QFile::exists(first.localPath));
    EXPECT_EQ(bridge->photos().size(), 2);
    EXPECT_EQ(bridge->activity(), QStringLiteral("Foto eliminada"));

    // A synced row stays, whatever is asked.
    const LocalPhotoUpload synced = bridge->photos()[0];
    // The status is changed directly in the table, after the copy above was taken. The refusal
    // therefore has to rest on the stored row and not on what the caller passes in.
    run(QStringLiteral("UPDATE ob_adjunto SET status='synced' WHERE id=?"), {synced.id});
    bridge->remove(synced);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto WHERE id=?"), {synced.id}), 1);

    // A row whose file is gone is removed; the last one brings back the waiting line.
    const LocalPhotoUpload last = bridge->photos()[0];
    QFile::remove(last.localPath);
    bridge->remove(last);
    EXPECT_TRUE(bridge->photos().isEmpty());
    EXPECT_EQ(bridge->activity(), QStringLiteral("Esperando al teléfono"));

    // A row naming a file outside MobilePhotos loses its row, never the file.
    QTemporaryDir elsewhere;
    const QString foreign = elsewhere.filePath("mio.jpg");
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // Written straight to the table, since no upload could produce a path outside the photo
    // folder.
    run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,status,created_at) VALUES('sesion-1',?,'queued','x')"),
        {foreign});
    // Starting the running session again reads its rows afresh, which is how the inserted row gets
    // into the list.
    bridge->start(QStringLiteral("sesion-1"), QStringLiteral("purchase"), true);
    ASSERT_EQ(bridge->photos().size(), 1);
    bridge->remove(bridge->photos()[0]);
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(bridge->photos().isEmpty());
}

// A session id is free text but also names a folder, so it must never act as a path.
TEST_F(PhotosFixture, SessionIdsBecomeOneSafeFolder)
{
    startSession(QStringLiteral("../../fuera"), QStringLiteral("expense"), true);
    exchange(rawUpload(png()));
    ASSERT_EQ(bridge->photos().size(), 1);
    const QString root = QFileInfo(PhotoUploader::photoFolder()).canonicalFilePath();
    // Each slash becomes an underscore and the dots stay: "../../fuera" turns into ".._.._fuera",
    // a single folder directly under the root.
    EXPECT_EQ(QFileInfo(bridge->photos()[0].localPath).path(), root + "/.._.._fuera");
    // Only the folder name is changed. The row keeps the id as given, so looking rows up by
    // session still works.
    EXPECT_EQ(bridge->photos()[0].sessionID, QStringLiteral("../../fuera"));

    // A link planted in MobilePhotos does not lead files out.
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), PhotoUploader::photoFolder() + "/enlace"));
    QString error;
    // The name itself is harmless and passes unchanged, so the refusal has to come from where the
    // link leads. An empty path together with an error text is how the failure is reported.
    EXPECT_TRUE(PhotoFileStore::sessionFolder(QStringLiteral("enlace"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The picker is swapped for a function, so the files run through the bridge's storing step without
// a dialog.
TEST_F(PhotosFixture, ChoosingOnThisComputerStoresOnlyReadablePhotosUnderTheLimit)
{
    startSession();
    QTemporaryDir dir;
    const QString big = dir.filePath("enorme.jpg");
    const QString small = dir.filePath("Mi foto.webp");
    const QString missing = dir.filePath("no-existe.jpg");
    QFile b(big);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // resize gives the file its length without writing content. 60000000 bytes is over 48 MB
    // however it is counted, as 48000000 or as 50331648.
    b.resize(60 * 1000 * 1000);
    b.close();
    QFile s(small);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    // PNG data under a .webp name: the type must be read from the content, not from the ending.
    s.write(png());
    s.close();

    // An empty list stands for a cancelled dialog. It must not announce a change, and the spy is
    // created after the session start so that only signals from here on count.
    MobilePhotoBridge::setFilePicker([](bool) { return QStringList(); });
    QSignalSpy changes(bridge.get(), &MobilePhotoBridge::photosChanged);
    orbel::test::awaitTask(bridge->chooseFromComputer());
    EXPECT_EQ(changes.size(), 0);

    MobilePhotoBridge::setFilePicker([&](bool documents) {
        // The picker is told whether documents may be offered, which follows the flag the session
        // was started with.
        EXPECT_TRUE(documents);
        return QStringList{big, small, missing};
    });
    orbel::test::awaitTask(bridge->chooseFromComputer());
    // The picker is static and the lambda above refers to this test's local variables, so it has
    // to be reset before they go out of scope.
    MobilePhotoBridge::setFilePicker({});
    // One of three files remains. The oversized one and the missing one are skipped without
    // stopping the readable one that stands between them.
    ASSERT_EQ(bridge->photos().size(), 1);
    EXPECT_EQ(bridge->photos()[0].originalName, QStringLiteral("Mi foto.webp"));
    EXPECT_EQ(bridge->photos()[0].mimeType, QStringLiteral("image/jpeg"));
}

// Rows bound to a purchase reach the server through the sync engine's photo
// stage, under their safe name.
TEST_F(PhotosFixture, BoundRowsReachTheServerUnderTheirSafeName)
{
    startSession(QStringLiteral("compra-1"), QStringLiteral("purchase"), true);
    // The hex escape ends at the dot, so the name holds one control character before ".png". Both
    // the folders and that character must be gone by the time the name is sent.
    exchange(rawUpload(png(), "../../etc/factura\x01.png"));
    ASSERT_EQ(bridge->photos().size(), 1);
    // Gives the session's rows the purchase number 321, which the uploader then puts into the
    // request path.
    AppDatabase::shared().bindMobilePhotos(QStringLiteral("compra-1"), 321);
    server.on("POST", "purchase/:id/attachments", orbel::test::FakeBackend::Reply::json(QJsonObject{{"success", true}}));

    SyncEngine engine(AppDatabase::shared());
    PhotoUploader uploader(engine);
    orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));

    const auto uploads = server.requests("POST", "purchase/321/attachments");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].body.contains("name=\"attachments[]\"; filename=\"factura.png\"")) << uploads[0].body.left(200).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto WHERE status='synced'")), 1);
    // After a confirmed upload the local file is deleted, while the row stays behind as synced.
    EXPECT_EQ(storedFiles(), 0);
}

// An upload whose reply was lost is looked for among the record's photos in
// a later run, once the server can no longer be storing it: there, it is not
// sent again; found nowhere, it goes again. Where the record's photos cannot
// be read, the sync pane offers it with what to look for, and "Enviar de
// nuevo" sends it.
TEST_F(PhotosFixture, AnUploadThatMayHaveArrivedIsLookedForThenSentOrLeftToTheUser)
{
    struct Case {
        const char* name;
        const char* storedAs; // the lost upload was stored under this name
        bool listable;        // the purchase's photos can be read
        int uploads;
    } cases[] = {
        {"stored, found among the purchase's photos", "1734429600_image.png", true, 1},
        {"not stored, sent again", nullptr, true, 2},
        {"stored under a name of the server's, left to the user who sends it again", "a81f.png", true, 2},
        {"photos unreadable, left to the user who sends it again", nullptr, false, 2},
    };
    // Time moves only when the test advances it, so the waiting period needs no real waiting. The
    // clock is shared by all cases and simply runs on.
    auto clock = std::make_shared<ManualSyncClock>();
    clock->setNow(QDateTime::currentDateTime());
    SyncEngine engine(AppDatabase::shared());
    engine.setClock(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DELETE FROM ob_adjunto"));
        // No session has stored anything in this test, so the folder may not exist yet.
        QDir().mkpath(PhotoUploader::photoFolder());
        const QString file = PhotoUploader::photoFolder() + QStringLiteral("/lost.png");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png());
        out.close();
        run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                           "original_name,mime_type) VALUES('s',?,321,'queued','2026-12-17T10:00:00Z','purchase',"
                           "'image.png','image/png')"),
            {file});
        // The purchase already holds a photo of that name, from another day.
        QJsonArray media{QJsonObject{{"id", 1}, {"display_name", "image.png"}}};
        int uploads = 0;
        // Both handlers are registered anew in each pass because they refer to that pass's own
        // variables.
        server.on("GET", "purchase/321", [&](const orbel::test::FakeBackend::Request&) {
            if (!c.listable)
                return orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500);
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 321}, {"media", media}}}});
        });
        server.on("POST", "purchase/:id/attachments", [&](const orbel::test::FakeBackend::Request&) {
            ++uploads;
            // The first upload is stored only when the case names what it was stored as; any later
            // one is always stored. The list is extended before the reply is dropped, so the
            // server has the photo and the till does not know it.
            if (uploads > 1 || c.storedAs)
                media.append(QJsonObject{{"id", 1 + uploads}, {"display_name", c.storedAs ? c.storedAs : "image.png"}});
            if (uploads == 1)
                return orbel::test::FakeBackend::Reply::withFault(orbel::test::FakeBackend::Fault::dropConnection);
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"success", true}});
        });
        PhotoUploader uploader(engine);
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        // A lost reply proves neither outcome, so the row is neither queued nor synced.
        ASSERT_EQ(text(QStringLiteral("SELECT status FROM ob_adjunto")), QStringLiteral("unsure"));
        // Right after, not listed proves nothing.
        clock->advance(std::chrono::seconds(60));
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        EXPECT_EQ(uploads, 1);
        // Together with the 60 seconds before, 180 have now passed, and from here a photo missing
        // from the list counts as not stored.
        clock->advance(std::chrono::seconds(120));
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        // True for the last two cases only. The plain "not stored" case also expects two uploads,
        // but there the list is readable and shows nothing new, so the run above has already sent
        // the photo again by itself.
        if (c.uploads == 2 && (!c.listable || c.storedAs)) {
            EXPECT_EQ(uploads, 1);
            const QList<AppDatabase::PendingSyncItem> items = AppDatabase::shared().pendingSyncItems();
            ASSERT_EQ(items.size(), 1);
            EXPECT_TRUE(items[0].id.startsWith(AppDatabase::photoItemPrefix()));
            // confirmRetry asks the user first, because sending again may create a second copy on
            // the server.
            EXPECT_TRUE(items[0].canRetry && items[0].canDiscard && items[0].confirmRetry);
            EXPECT_TRUE(items[0].checkOnWeb.contains(QStringLiteral("image.png"))) << items[0].checkOnWeb.toStdString();
            EXPECT_TRUE(items[0].checkOnWeb.contains(QStringLiteral("la compra #321"))) << items[0].checkOnWeb.toStdString();
            // For a photo item the uuid field carries the row's number as text, hence the
            // conversion.
            AppDatabase::shared().retryPhotoUpload(items[0].uuid.toLongLong());
            orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        }
        EXPECT_EQ(uploads, c.uploads);
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_adjunto")), QStringLiteral("synced"));
        EXPECT_FALSE(QFileInfo::exists(file));
        // Whichever way it was settled, nothing may be left for the user to decide.
        EXPECT_TRUE(AppDatabase::shared().pendingSyncItems().isEmpty());
    }
}

// An upload is marked "may have arrived" before it leaves. A mark that
// cannot be stored keeps the photo here; an outcome that cannot be written
// after the reply leaves the mark, so the next run looks for the photo
// instead of sending a second copy, and the file goes only once the row
// says the server has it.
TEST_F(PhotosFixture, AnUploadIsMarkedBeforeItLeavesAndItsFileKeptUntilItsOutcomeIsStored)
{
    struct Case {
        const char* name;
        bool refuseMark; // the row cannot be written before the upload
        bool loseReply;  // stored, then the reply lost
    } cases[] = {
        {"the mark cannot be stored", true, false},
        {"stored and answered, the outcome cannot be stored", false, false},
        {"stored and the reply lost, the outcome cannot be stored", false, true},
    };
    auto clock = std::make_shared<ManualSyncClock>();
    clock->setNow(QDateTime::currentDateTime());
    SyncEngine engine(AppDatabase::shared());
    engine.setClock(clock);
    // While this trigger exists every UPDATE on the table fails, but INSERT and DELETE still work,
    // so the rows can be prepared. A TEMP trigger is seen only by the connection that created it,
    // so this relies on run() and the uploader sharing one.
    const QString refuse =
        QStringLiteral("CREATE TEMP TRIGGER refuse_photo BEFORE UPDATE ON ob_adjunto BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DELETE FROM ob_adjunto"));
        QDir().mkpath(PhotoUploader::photoFolder());
        const QString file = PhotoUploader::photoFolder() + QStringLiteral("/marked.png");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png());
        out.close();
        run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                           "original_name,mime_type) VALUES('s',?,321,'queued','2026-12-17T10:00:00Z','purchase',"
                           "'image.png','image/png')"),
            {file});
        QJsonArray media;
        int uploads = 0;
        server.on("GET", "purchase/321", [&](const orbel::test::FakeBackend::Request&) {
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 321}, {"media", media}}}});
        });
        server.on("POST", "purchase/:id/attachments", [&](const orbel::test::FakeBackend::Request&) {
            ++uploads;
            media.append(QJsonObject{{"id", uploads}, {"display_name", "image.png"}});
            // Set up while the request is being answered: the mark has been written by then and
            // the outcome has not, so only the second write fails.
            if (!c.refuseMark)
                run(refuse);
            if (c.loseReply)
                return orbel::test::FakeBackend::Reply::withFault(orbel::test::FakeBackend::Fault::dropConnection);
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"success", true}});
        });
        // In this case the trigger is there before the run starts, so the very first write, the
        // mark, is the one that fails.
        if (c.refuseMark)
            run(refuse);
        PhotoUploader uploader(engine);
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        // Storage works again from here on, as the second run must be able to write its result.
        run(QStringLiteral("DROP TRIGGER IF EXISTS refuse_photo"));
        // Without a mark nothing may leave: no upload, and the row stays queued. In the other two
        // cases the photo did leave, and the earlier mark is what remains.
        EXPECT_EQ(uploads, c.refuseMark ? 0 : 1);
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_adjunto")),
                  c.refuseMark ? QStringLiteral("queued") : QStringLiteral("unsure"));
        EXPECT_TRUE(QFileInfo::exists(file));

        clock->advance(std::chrono::seconds(180));
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        // One upload in total for every case. The unmarked photo is sent now for the first time;
        // the other two are found in the purchase's list and are not sent again.
        EXPECT_EQ(uploads, 1);
        EXPECT_EQ(media.size(), 1);
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_adjunto")), QStringLiteral("synced"));
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

// Phones name every camera shot alike. Two shots "image.png" for one
// purchase: the first answered 500 (nothing stored), the second stored.
// The later look-up tells the listed "image.png" for this till's own second
// shot and sends the first again; neither picture is lost. A photo another
// desk added as "x_image.png" is not this one under a stamp: the sync pane
// asks, the picture stays.
TEST_F(PhotosFixture, AnUnsureUploadIsNotTakenForAnotherPhotoOfItsName)
{
    auto clock = std::make_shared<ManualSyncClock>();
    clock->setNow(QDateTime::currentDateTime());
    SyncEngine engine(AppDatabase::shared());
    engine.setClock(clock);
    QDir().mkpath(PhotoUploader::photoFolder());
    // Each call adds a file of its own but the same original name and purchase, so the rows can be
    // told apart only by id and path.
    const auto addShot = [this](const QString& file) {
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png());
        out.close();
        run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                           "original_name,mime_type) VALUES('s',?,321,'queued','2026-12-17T10:00:00Z','purchase',"
                           "'image.png','image/png')"),
            {file});
    };
    for (const bool ownSecondShot : {true, false}) {
        SCOPED_TRACE(ownSecondShot ? "this till's second shot of that name" : "another desk's x_image.png");
        run(QStringLiteral("DELETE FROM ob_adjunto"));
        const QString first = PhotoUploader::photoFolder() + QStringLiteral("/first.png");
        const QString second = PhotoUploader::photoFolder() + QStringLiteral("/second.png");
        addShot(first);
        if (ownSecondShot)
            addShot(second);
        QJsonArray media;
        int uploads = 0;
        server.on("GET", "purchase/321", [&](const orbel::test::FakeBackend::Request&) {
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 321}, {"media", media}}}});
        });
        server.on("POST", "purchase/:id/attachments", [&](const orbel::test::FakeBackend::Request&) {
            // A 500 does not tell whether the photo was stored, so the row becomes unsure, just as
            // after a lost reply.
            if (++uploads == 1)
                return orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500);
            media.append(QJsonObject{{"id", uploads}, {"display_name", "image.png"}});
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"success", true}});
        });
        PhotoUploader uploader(engine);
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        // Added after the failed upload, so it is new to the list and its name ends in
        // "image.png". Only the part before the underscore, which is not a number, speaks against
        // a match.
        if (!ownSecondShot)
            media.append(QJsonObject{{"id", 90}, {"display_name", "x_image.png"}});
        clock->advance(std::chrono::seconds(180));
        orbel::test::awaitTask(uploader.push(QStringLiteral("tok")));
        if (ownSecondShot) {
            // Upload 1 fails, upload 2 stores the second shot, and upload 3 sends the first shot
            // again. The server then holds two photos and both rows are synced.
            EXPECT_EQ(uploads, 3);
            EXPECT_EQ(media.size(), 2);
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto WHERE status='synced'")), 2);
        } else {
            // No second upload, and no claim that the photo arrived. The file has to stay, as it
            // may be the only copy.
            EXPECT_EQ(uploads, 1);
            EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_adjunto")), QStringLiteral("unsure"));
            EXPECT_TRUE(QFileInfo::exists(first));
        }
        // The second pass leaves its file on disk by design, so it is cleared here. Removing a
        // file that is already gone just returns false.
        QFile::remove(first);
        QFile::remove(second);
    }
}
