// The phone bridge and the customer signature in the real window against the
// development shop: a new expense's panel receives a phone photo, then a job
// sheet of the shop is signed through its phone link.
#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "expenses/ExpenseEditorView.h"
#include "photos/MobilePhotoBridge.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "repair/RepairSignatureSheet.h"
#include "platform/SecretStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "support/TestHome.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/PhotoUploader.h"
#include "ui/RemoteImage.h"
#include "backend/APIClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

using PhotoSignatureEndToEndTest = apptest::ProgramTest;

TEST_F(PhotoSignatureEndToEndTest, APhonePhotoReachesTheExpenseAndAJobSheetIsSignedByPhone)
{
    apptest::DevShopSignIn dev;
    FakeBackend& server = dev.server;
    const QString token = dev.token;
    // With the loopback address given here, the panel shows a URL that the socket below can reach
    // from this same machine, whatever network it is on. It must be set before the editor opens
    // and the address is made.
    MobilePhotoBridge::shared().setAddressProvider([] { return QStringLiteral("127.0.0.1"); });

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));

    // Gastos → Nuevo: the editor's panel serves the phone.
    app.nav().setSection(AppSection::expenses);
    ORBEL_TRY_VERIFY(app.window().findChild<QPushButton*>(QStringLiteral("expenseCreate")));
    QTest::mouseClick(app.window().findChild<QPushButton*>(QStringLiteral("expenseCreate")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(app.window().findChild<ExpenseEditorView*>());
    // The panel is searched for under the editor and not in the whole window, so a photo panel of
    // another screen cannot be taken for it.
    auto* panel = app.window().findChild<ExpenseEditorView*>()->findChild<MobilePhotoUploadPanel*>();
    ASSERT_TRUE(panel);
    // The upload address stays empty until the bridge is serving, so the label is only compared
    // after this wait.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!MobilePhotoBridge::shared().uploadURL().isEmpty(), 15000);
    auto* address = panel->findChild<QLabel*>(QStringLiteral("photoPanelAddress"));
    EXPECT_EQ(address->text(), MobilePhotoBridge::shared().uploadURL().toString());
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("photoPanelTitle"))->text(), QStringLiteral("Fotos y documentos"));

    // The phone posts a photo to the address the panel shows.
    QImage picture(200, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The address is read from the label and not from the bridge, so the upload goes exactly where
    // a person following the screen would send it.
    const QUrl url(address->text());
    QTcpSocket phone;
    // Nothing waits for the connection: the socket keeps the written bytes and sends them once it
    // is connected, while the wait below runs the event loop.
    phone.connectToHost(url.host(), quint16(url.port()));
    // A complete request written by hand: the length is that of the PNG alone, and the blank line
    // parts it from the headers. The name travels percent-encoded, so "recibo%20luz.png" must come
    // out below as "recibo luz.png".
    phone.write("POST " + url.path().toLatin1() + " HTTP/1.1\r\nContent-Type: application/octet-stream\r\n"
                "X-OrbelPos-Upload: image\r\nX-File-Name: recibo%20luz.png\r\nContent-Length: "
                + QByteArray::number(png.size()) + "\r\n\r\n" + png);
    // Either an answer or a closed connection ends the exchange. Neither proves that the photo
    // arrived; the tile on the next line does.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(phone.state() == QAbstractSocket::UnconnectedState || phone.bytesAvailable() > 0, 15000);
    ORBEL_TRY_VERIFY(panel->findChild<QWidget*>(QStringLiteral("photoTile")));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("photoPanelCount"))->text(), QStringLiteral("1"));
    EXPECT_EQ(MobilePhotoBridge::shared().photos().first().originalName, QStringLiteral("recibo luz.png"));
    EXPECT_EQ(MobilePhotoBridge::shared().photos().first().entityType, QStringLiteral("expense"));

    // A job sheet of the shop, signed on the customer's phone.
    const APIClient::Query none;
    // The sheet is read from the shop and not built by hand, so the signature screen starts from a
    // record as the server gives it.
    const QJsonObject reply = awaitTask(APIClient::shared().getJSON(QStringLiteral("repair/job-sheets/71"), none, token));
    const std::optional<RepairJob> job = RepairJob::fromJSON(reply.value("data").toObject());
    ASSERT_TRUE(job);
    // Declared before the signature sheet, whose callback writes into it by reference, so it is
    // still there for as long as the callback can run. It stays empty until a signed job is handed
    // over.
    QJsonObject handed;
    RepairSignatureSheet sheet(*job, [&](const QJsonObject& signedJob) { handed = signedJob; }, app.session(), &app.window());
    sheet.show();
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("signatureJobNumber"))->text(), QStringLiteral("JS-0071"));
    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("signatureModeQR")), Qt::LeftButton);
    // The signing link is only there some time after the QR mode is chosen. The link and the code
    // are checked after it, once there is something to show.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!sheet.controller().signURL().isEmpty(), 15000);
    ASSERT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signatureOpenLink"))->isVisible());
    ASSERT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signatureQR"))->isVisible());

    // The customer opens the link on the phone.
    QNetworkAccessManager browser;
    // A plain GET of the link is all the phone does here: the development shop answers it with the
    // page that says the signature is registered.
    QNetworkReply* page = browser.get(QNetworkRequest(QUrl(sheet.controller().signURL())));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(page->isFinished(), 15000);
    EXPECT_TRUE(page->readAll().contains("Firma registrada"));
    // The caller of get() owns the reply. deleteLater leaves it to the event loop instead of
    // deleting it under its own signals.
    page->deleteLater();

    // The phone's page and the sheet share no direct path. The sheet finds out by asking the
    // server for the signature's status, and only then runs the callback that fills `handed`.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!handed.isEmpty(), 20000);
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("signatureReceived"))->isVisible());
    EXPECT_EQ(handed.value("job_sheet_no").toString(), QStringLiteral("JS-0071"));
    EXPECT_FALSE(handed.value("customer_signature").toString().isEmpty());
    // The sheet may ask several times before the signature is there, so the count has a lower
    // bound only.
    EXPECT_GE(server.requestCount("GET", QStringLiteral("job-sheet/71/signature-status")), 1);
}

namespace {

QByteArray pngBytes(QColor colour)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // write() returns -1 on failure and may return fewer bytes than given, so comparing with the
    // full size catches both. The file is closed on return, before anyone reads it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A picture reference that names a local file (a path or a "file:" address)
// is read only for this account's own photos that wait to be uploaded,
// inside the photo folder: never a file the server names, never a pipe
// (which would block the window for good), never a drawing that names
// further files.
TEST_F(PhotoSignatureEndToEndTest, APictureReferenceReadsOnlyTheProgramsOwnUnsentPhotos)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));

    const QString folder = PhotoUploader::photoFolder() + QStringLiteral("/sesion-1");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString outsideFolder = orbel::test::homePath() + QStringLiteral("/fuera");
    ASSERT_TRUE(QDir().mkpath(outsideFolder));
    const QString own = folder + QStringLiteral("/propia.png");
    // Inside the folder but without a row in the table, while `outside` has a row but lies
    // elsewhere. Each file breaks one rule only, so a check that looked at just the folder or just
    // the table would let one of them through.
    const QString notListed = folder + QStringLiteral("/ajena.png");
    const QString outside = outsideFolder + QStringLiteral("/secreto.png");
    const QString drawing = folder + QStringLiteral("/dibujo.png");
    const QString pipeOutside = outsideFolder + QStringLiteral("/tuberia");
    const QString pipeInside = folder + QStringLiteral("/tuberia.png");
    ASSERT_TRUE(writeFile(own, pngBytes(Qt::darkGreen)));
    ASSERT_TRUE(writeFile(notListed, pngBytes(Qt::darkRed)));
    ASSERT_TRUE(writeFile(outside, pngBytes(Qt::magenta)));
    // An SVG under a .png name that draws the file outside the folder. It is listed and in the
    // right place, so only its content can rule it out: a reader that goes by content would show
    // the other picture.
    ASSERT_TRUE(writeFile(drawing, R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" )"
                                   R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64">)"
                                   R"(<image x="0" y="0" width="64" height="64" xlink:href=")"
                                       + outside.toUtf8() + R"("/></svg>)"));
    // A pipe that nobody writes to blocks whoever opens it for reading in the usual way, so these
    // two cases would hang and not merely fail.
    ASSERT_EQ(::mkfifo(pipeOutside.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(pipeInside.toLocal8Bit().constData(), 0600), 0);
    // The account's own rows: the photo, the drawing, the pipe inside the
    // folder, and a row naming the file outside it.
    for (const QString& path : {own, drawing, pipeInside, outside}) {
        // The row describes every path as a queued PNG of this session, so the table gives no hint
        // that the drawing and the pipe are something else. `notListed` and `pipeOutside` get no
        // row.
        AppDatabase::shared().store()->run(
            QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,status,created_at,entity_type,original_name,"
                           "mime_type) VALUES('sesion-1',?,'queued','2026-12-16T09:00:00Z','expense','x.png','image/png')"),
            {path});
    }

    struct Case
    {
        QString reference;
        bool shown;
    };
    // The own photo and the outside file are tried both as a path and as a "file:" address, since
    // both forms must lead to the same decision.
    const Case cases[] = {
        {own, true},
        {QUrl::fromLocalFile(own).toString(), true},
        {notListed, false},
        {outside, false},
        {QUrl::fromLocalFile(outside).toString(), false},
        {drawing, false},
        {pipeOutside, false},
        {pipeInside, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.reference.toStdString());
        RemoteImage view(44, &app.window());
        // The spy is connected before the reference is set, so a signal sent during setUrlString
        // itself is counted too.
        QSignalSpy loaded(&view, &RemoteImage::loaded);
        view.setUrlString(test.reference);
        view.show();
        // A pipe opened on the main thread would never let this wait end.
        ASSERT_TRUE(!loaded.isEmpty() || loaded.wait(10000));
        EXPECT_EQ(view.hasImage(), test.shown);
    }
}
