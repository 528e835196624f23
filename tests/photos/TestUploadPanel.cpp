// The upload panel over a live bridge: its waiting and ready faces, tiles for
// photos and PDFs, the large preview, delete, and the same address when shown
// again for the same session.
#include "PhotosFixture.h"

#include "photos/MobilePhotoUploadPanel.h"
#include "support/QtWait.h"
#include "ui/RepairLargeImage.h"
#include "ui/RepairPhotoLightbox.h"

#include <QBuffer>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace photostest;

namespace {

// Draws a one-page A6 document with a blue rectangle into memory, so that the tests have a real
// PDF the loader can draw, without a file on disk.
QByteArray pdfBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, 400, 300), Qt::blue);
    // Ending the painter is what completes the PDF; the bytes must not be returned before it.
    painter.end();
    return bytes;
}

// Puts real panels over the fixture's bridge and looks at them from outside, by object name. The
// usual path is to make a panel, show it so that its session starts, send uploads with exchange(),
// and wait until the bridge and then the tiles have caught up.
class PanelTest : public PhotosFixture
{
protected:
    // The panel comes back sized but hidden; the test's show() is what starts the session.
    // `documents` also decides the title: "Fotos y documentos" when true, "Fotos del equipo" when
    // false.
    std::unique_ptr<MobilePhotoUploadPanel> panel(const QString& session = QStringLiteral("sesion-1"), bool documents = true)
    {
        auto p = std::make_unique<MobilePhotoUploadPanel>(*bridge, session, QStringLiteral("expense"), documents);
        p->resize(760, 420);
        return p;
    }

    template<typename T = QWidget>
    static T* child(QWidget& root, const char* name)
    {
        // Searches at any depth below `root`, and a child must match both the type and the name.
        return root.findChild<T*>(QLatin1String(name));
    }

    static int tiles(QWidget& root, const char* name)
    {
        // Counts the tiles on screen and not those that merely exist, since findChildren() also
        // returns hidden ones.
        int shown = 0;
        for (QWidget* tile : root.findChildren<QWidget*>(QLatin1String(name)))
            shown += tile->isVisible() ? 1 : 0;
        return shown;
    }
};

TEST_F(PanelTest, WaitingThenReadyFaces)
{
    // No address yet: the waiting face and "Reintentar".
    bridge->setAddressProvider([] { return std::optional<QString>(); });
    auto p = panel(QStringLiteral("sesion-1"), false);
    p->show();
    // The faces are checked only after the bridge has given up on an address, as the error text
    // and the retry button depend on it.
    ORBEL_TRY_VERIFY(bridge->error().has_value());
    EXPECT_EQ(child<QLabel>(*p, "photoPanelTitle")->text(), QStringLiteral("Fotos del equipo"));
    EXPECT_EQ(child<QLabel>(*p, "photoPanelNetwork")->text(), QStringLiteral("Iniciando red local…"));
    EXPECT_TRUE(child(*p, "photoPanelQRWaiting")->isVisible());
    EXPECT_FALSE(child(*p, "photoPanelQR")->isVisible());
    EXPECT_FALSE(child(*p, "photoPanelAddress")->isVisible());
    EXPECT_TRUE(child(*p, "photoPanelRetry")->isVisible());
    EXPECT_EQ(child<QLabel>(*p, "photoPanelError")->text(), QStringLiteral("No se encontró una dirección Wi-Fi local."));
    EXPECT_FALSE(child(*p, "photoPanelReceived")->isVisible());
    EXPECT_FALSE(child(*p, "photoPanelActivityIcon")->property("received").toBool());

    // "Reintentar" with an address: ready.
    bridge->setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
    child<QPushButton>(*p, "photoPanelRetry")->click();
    ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty());
    EXPECT_EQ(child<QLabel>(*p, "photoPanelNetwork")->text(), QStringLiteral("Red local activa"));
    EXPECT_TRUE(child(*p, "photoPanelQR")->isVisible());
    EXPECT_FALSE(child(*p, "photoPanelQRWaiting")->isVisible());
    EXPECT_FALSE(child(*p, "photoPanelRetry")->isVisible());
    // The address label must show the same link as the bridge.
    EXPECT_EQ(child<QLabel>(*p, "photoPanelAddress")->text(), bridge->uploadURL().toString());
    EXPECT_FALSE(child(*p, "photoPanelError")->isVisible());
    EXPECT_EQ(child<QLabel>(*p, "photoPanelQR")->pixmap().size(), QSize(142, 142));
}

TEST_F(PanelTest, TilesPreviewAndDelete)
{
    auto p = panel();
    p->show();
    // Uploads need the session's address, so nothing is sent before it exists.
    ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty());
    EXPECT_EQ(child<QLabel>(*p, "photoPanelTitle")->text(), QStringLiteral("Fotos y documentos"));
    exchange(rawUpload(png(60, 40, Qt::red), "puerta.png"));
    exchange(rawUpload(pdfBytes(), "factura.pdf"));
    // The order of the three uploads fixes their indexes, and this one has no name on purpose, to
    // see which title it gets.
    exchange(rawUpload(png(60, 40, Qt::green), ""));
    // The bridge's list and the tiles are awaited one after the other: a photo can be listed
    // before its thumbnail is drawn.
    ORBEL_TRY_COMPARE(bridge->photos().size(), 3);
    ORBEL_TRY_COMPARE(tiles(*p, "photoTile"), 3); // QtPdf draws the PDF's first page
    EXPECT_EQ(child<QLabel>(*p, "photoPanelCount")->text(), QStringLiteral("3"));
    EXPECT_TRUE(child(*p, "photoPanelReceived")->isVisible());
    EXPECT_TRUE(child(*p, "photoPanelActivityIcon")->property("received").toBool());
    EXPECT_EQ(child<QLabel>(*p, "photoPanelActivity")->text(), QStringLiteral("Foto recibida"));

    // The third tile opens the preview at index 2 with every title.
    QList<QWidget*> shown;
    for (QWidget* tile : p->findChildren<QWidget*>(QStringLiteral("photoTile")))
        if (tile->isVisible())
            shown.append(tile);
    // The order of findChildren() need not be the order on screen, so the tiles are sorted from
    // left to right; shown[i] then belongs to photos()[i].
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    ASSERT_EQ(shown.size(), 3);
    QWidget* third = shown[2];
    // The point lies away from the corner that holds the delete button, so the click reaches the
    // tile itself.
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(30, 40));
    ASSERT_TRUE(p->lightbox());
    EXPECT_EQ(p->previewIndex(), std::optional<int>(2));
    EXPECT_TRUE(p->lightbox()->isVisible());
    EXPECT_EQ(p->lightbox()->title(0), QStringLiteral("puerta.png"));
    EXPECT_EQ(p->lightbox()->title(1), QStringLiteral("factura.pdf"));
    // An upload without a name gets this title.
    EXPECT_EQ(p->lightbox()->title(2), QStringLiteral("archivo"));
    // The index counts from 0 and the counter from 1, so index 2 reads as 3 of 3.
    EXPECT_EQ(p->lightbox()->counterText(), QStringLiteral("3 / 3"));
    EXPECT_EQ(p->lightbox()->largeImage()->source(), bridge->photos()[2].localPath);
    p->lightbox()->close();
    // Closing the preview must also clear the index, or the panel would still hold a photo as
    // open.
    EXPECT_FALSE(p->previewIndex());

    // The corner button deletes at once.
    QPushButton* remove = shown[0]->findChild<QPushButton*>(QStringLiteral("tileDelete"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Eliminar foto"));
    remove->click();
    ORBEL_TRY_COMPARE(bridge->photos().size(), 2);
    ORBEL_TRY_COMPARE(tiles(*p, "photoTile"), 2);
    EXPECT_EQ(child<QLabel>(*p, "photoPanelCount")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QLabel>(*p, "photoPanelActivity")->text(), QStringLiteral("Foto eliminada"));
}

// A stored PDF the loader cannot draw becomes a document tile; a photo whose
// file is gone gets no tile but still counts.
TEST_F(PanelTest, UndrawableFilesAreDocumentTilesOrOnlyCounted)
{
    // The session starts before there is a panel, so both files are already in the bridge when the
    // panel first shows. It must be the same session that panel() asks for by default.
    startSession();
    // The opening marker is enough for the upload to be accepted as a PDF, but there is no page
    // behind it to draw.
    exchange(rawUpload("%PDF-1.4\nno es un pdf de verdad\n", "roto.pdf"));
    exchange(rawUpload(png(), "perdida.png"));
    ORBEL_TRY_COMPARE(bridge->photos().size(), 2);
    // The file goes away after the bridge has listed it and before the panel exists, so the panel
    // meets an entry without a file.
    QFile::remove(bridge->photos()[1].localPath);
    auto p = panel();
    p->show();
    ORBEL_TRY_COMPARE(tiles(*p, "documentTile"), 1);
    EXPECT_EQ(tiles(*p, "photoTile"), 0);
    // The count comes from the received uploads and not from the tiles: two uploads, one tile.
    EXPECT_EQ(child<QLabel>(*p, "photoPanelCount")->text(), QStringLiteral("2"));
    EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("documentTile"))->findChild<QPushButton*>(QStringLiteral("tileDelete"))->toolTip(),
              QStringLiteral("Eliminar documento"));
}

TEST_F(PanelTest, ShowingAgainKeepsTheAddressOfTheSameSession)
{
    auto p = panel(QStringLiteral("gasto-a"));
    p->show();
    ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty());
    const QUrl first = bridge->uploadURL();
    p->hide();
    p->show();
    // Checked without waiting: showing again must keep the running session, as a phone may already
    // have the old link open.
    EXPECT_EQ(bridge->uploadURL(), first);
    EXPECT_EQ(child<QLabel>(*p, "photoPanelAddress")->text(), first.toString());

    auto other = panel(QStringLiteral("gasto-b"));
    other->show();
    // The first link is still set when the second panel shows, so a link that is merely not empty
    // proves nothing; it must also differ.
    ORBEL_TRY_VERIFY(!bridge->uploadURL().isEmpty() && bridge->uploadURL() != first);
    EXPECT_EQ(child<QLabel>(*other, "photoPanelAddress")->text(), bridge->uploadURL().toString());
}

// A page one point wide and 14,400 tall, or a picture as thin, gets a
// thumbnail no larger than twice its tile, drawn without holding the window.
TEST_F(PanelTest, ThinPagesAndPicturesGetSmallThumbnails)
{
    startSession();
    // The end of the reply shows that the upload was accepted, so a missing thumbnail later cannot
    // be blamed on a refusal.
    EXPECT_TRUE(exchange(rawUpload(pdfPage(1, 14400), "fina.pdf")).endsWith(R"("message":"Foto recibida"})"));
    EXPECT_TRUE(exchange(rawUpload(png(2, 4000), "fina.png")).endsWith(R"("message":"Foto recibida"})"));
    ASSERT_EQ(bridge->photos().size(), 2);
    for (const LocalPhotoUpload& photo : bridge->photos()) {
        SCOPED_TRACE(photo.originalName.toStdString());
        const QImage small = MobilePhotoUploadPanel::thumbnail(photo.localPath, QSize(104, 80));
        // By proportion alone, a 1 x 14,400 page scaled to 160 high would be about 0.01 wide. The
        // thumbnail must still hold at least one pixel across.
        ASSERT_FALSE(small.isNull());
        // The limits are twice the 104 x 80 tile: 208 and 160.
        EXPECT_LE(small.width(), 208);
        EXPECT_LE(small.height(), 160);
    }
    auto p = panel();
    p->show();
    ORBEL_TRY_COMPARE(tiles(*p, "photoTile"), 2);
}

// A phone's file name is the preview's title as written, never markup.
TEST_F(PanelTest, PreviewTitleShowsTheNameAsWritten)
{
    startSession();
    const QString name = QStringLiteral(R"(<h1 style="color:red">PAGADO<h1>.png)");
    exchange(rawUpload(png(), name.toUtf8()));
    auto p = panel();
    p->show();
    ORBEL_TRY_COMPARE(tiles(*p, "photoTile"), 1);
    // Opens the preview directly, without a click on the tile.
    p->setPreviewIndex(0);
    ASSERT_TRUE(p->lightbox());
    auto* title = p->lightbox()->findChild<QLabel*>(QStringLiteral("lightboxTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), name);
    // The text check alone is not enough: a QLabel returns its text unchanged even when it draws
    // it as markup. The format is what proves that the tags are shown as letters.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

} // namespace
