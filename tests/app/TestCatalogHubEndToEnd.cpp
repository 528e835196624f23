// The products hub in the real window against the development shop: a new
// unit is created and listed, then a label is scanned into the queue and
// printed through a private CUPS scheduler.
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
#include "catalog/CatalogSimpleList.h"
#include "catalog/CatalogSimpleListController.h"
#include "catalog/ProductHubView.h"
#include "catalog/ProductLabelPrintController.h"
#include "catalog/ProductLabelPrintView.h"
#include "platform/SecretStore.h"
#include "printing/PrintSettings.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// The search is recursive and yields null when no child has both the name and the type T, so a
// result that may not exist yet is checked or awaited before use. Without a type argument it
// returns a plain QWidget, enough for geometry checks.
template<typename T = QWidget>
T* find(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// Compares the display text of column 0, exactly and with case, over the top-level rows. It reads
// the model afresh on each call, so it can be polled while a list is still filling; an empty model
// gives false.
bool listed(QTreeView* table, const QString& name)
{
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return true;
    }
    return false;
}

} // namespace

using CatalogHubEndToEndTest = apptest::ProgramTest;

TEST_F(CatalogHubEndToEndTest, NewUnitIsListedAndAScannedLabelIsPrinted)
{
    // Before the program asks the print system anything: it keeps the
    // scheduler it first reached.
    PrivateCups cups;
    // The result is kept, not asserted, so the unit and queue checks still run where no scheduler
    // can be started.
    const bool printing = cups.start();
    // Declared before the app, so it is destroyed after it and the server outlives the program
    // that talks to it.
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    // The label step looks a product up by SKU, so the whole product catalogue has to be synced
    // before the hub is used.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    app.nav().setSection(AppSection::products);
    ORBEL_TRY_VERIFY(app.window().findChild<ProductHubView*>() != nullptr);
    auto* hub = app.window().findChild<ProductHubView*>();

    // Productos → Configuración → Unidades → a new unit.
    QTest::mouseClick(find<QPushButton>(hub, "hubSettings"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<QPushButton>(hub, "hubRoute_units"));
    QTest::mouseClick(find<QPushButton>(hub, "hubRoute_units"), Qt::LeftButton);
    // The cast gives null while another page is shown, so this waits for the units page itself and
    // the pointer taken next is valid.
    ORBEL_TRY_VERIFY(qobject_cast<CatalogSimpleList*>(hub->page()));
    auto* units = qobject_cast<CatalogSimpleList*>(hub->page());
    ORBEL_TRY_VERIFY(listed(units->table(), QStringLiteral("Unidad")));
    QTest::mouseClick(find<QPushButton>(units, "catalogNew"), Qt::LeftButton);
    // The null check comes first because there is no editor until the click has been handled; the
    // fields are then looked up inside it.
    ORBEL_TRY_VERIFY(units->editor() && units->editor()->isVisible());
    QTest::keyClicks(find<QLineEdit>(units->editor(), "catalogName"), QStringLiteral("Paquete"));
    QTest::keyClicks(find<QLineEdit>(units->editor(), "catalogShortName"), QStringLiteral("Paq"));
    QTest::mouseClick(find<QPushButton>(units->editor(), "catalogSave"), Qt::LeftButton);
    // The new row shows up only after the save has gone through, hence the longer limit. The note,
    // the closed editor and the request are checked after this wait.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(listed(units->table(), QStringLiteral("Paquete")), 15000);
    EXPECT_EQ(find<QLabel>(units, "catalogNote")->text(), QStringLiteral("Creado en el sistema."));
    EXPECT_FALSE(units->editor());
    // Compares the whole object, so an extra or missing field fails the test. The decimal option
    // is never touched in the editor, and it must still be sent, as 0.
    EXPECT_EQ(dev.server.requests("POST", "unit").last().json(),
              (QJsonObject{{"actual_name", "Paquete"}, {"short_name", "Paq"}, {"allow_decimal", 0}}));

    // Imprimir etiquetas → scan a SKU → print on the label printer.
    PrintSettings::shared().setLabelPrinter(QStringLiteral("TestPDF"));
    QTest::mouseClick(find<QPushButton>(hub, "hubRoute_labels"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(qobject_cast<ProductLabelPrintView*>(hub->page()));
    auto* labels = qobject_cast<ProductLabelPrintView*>(hub->page());
    // Either state is enough to go on: the search field has the focus, or the catalogue is already
    // loaded.
    ORBEL_TRY_VERIFY(labels->searchField()->hasFocus() || !labels->controller().catalog().isEmpty());
    // Typed in lower case while the queued item must carry V10, so the lookup has to ignore case.
    // Return ends the entry, as a scanner does after its code.
    QTest::keyClicks(labels->searchField(), QStringLiteral("v10"));
    QTest::keyClick(labels->searchField(), Qt::Key_Return);
    // Stops the test here if nothing was queued, because first() on an empty list is not allowed.
    ASSERT_EQ(labels->controller().queue().size(), 1);
    EXPECT_EQ(labels->controller().queue().first().item.sku, QStringLiteral("V10"));
    EXPECT_TRUE(find<QLabel>(labels, "labelBanner")->text().startsWith(QStringLiteral("Agregado: ")));
    // The field has to be empty again, or the next scan would be appended to this one.
    EXPECT_TRUE(labels->searchField()->text().isEmpty());
    // Placed after the queue checks, so those count even without CUPS; the skip returns from the
    // test, and nothing below runs.
    if (!printing)
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // Other tests print the same title, and cups-pdf names files by title.
    const PdfTitleLock title(QStringLiteral("Etiquetas OrbelPos"));
    // The lock lasts until the end of the test, so it covers the print, the wait for the file and
    // the removal.
    ASSERT_TRUE(title.held());
    QTest::mouseClick(find<QPushButton>(labels, "labelPrint"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!labels->controller().printing(), 60000);
    // One product was scanned once, so the banner reports 1 label, and it names the printer set
    // above.
    EXPECT_EQ(find<QLabel>(labels, "labelBanner")->text(), QStringLiteral("Enviado: 1 etiqueta(s) a TestPDF."));
    // The label reached the queue's output.
    const QDir out(PrivateCups::pdfOutputFolder());
    // The stars leave room for whatever the print system puts in place of the space and after the
    // title.
    const QStringList pattern{QStringLiteral("Etiquetas*OrbelPos*.pdf")};
    ASSERT_TRUE(waitUntil([&] { return !out.entryList(pattern, QDir::Files).isEmpty(); }, 60000));
    // Removes the output so that a later run cannot take this PDF for its own.
    for (const QString& name : out.entryList(pattern, QDir::Files))
        QFile::remove(out.filePath(name));
}

// At 1100 by 700 the labels page keeps its buttons below the preview, the
// preview's price whole and every content chip whole inside its pane.
TEST_F(CatalogHubEndToEndTest, LabelsPageFitsTheSmallWindow)
{
    apptest::DevShopSignIn dev;

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    app.nav().setSection(AppSection::products);
    ORBEL_TRY_VERIFY(app.window().findChild<ProductHubView*>() != nullptr);
    auto* hub = app.window().findChild<ProductHubView*>();
    QTest::mouseClick(find<QPushButton>(hub, "hubRoute_labels"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(qobject_cast<ProductLabelPrintView*>(hub->page()));
    auto* labels = qobject_cast<ProductLabelPrintView*>(hub->page());
    ORBEL_TRY_VERIFY(!labels->controller().catalog().isEmpty());
    // Queued through the controller, so the layout checks do not depend on typing or on the search
    // field.
    labels->controller().add(labels->controller().catalog().first());
    QWidget* preview = find(labels, QStringLiteral("labelPreview"));
    ORBEL_TRY_VERIFY(preview->isVisible());
    // Lets pending layout and resize events run first, or the sizes read below could be stale.
    QCoreApplication::processEvents();

    QWidget* window = &app.window();
    // Maps a widget's rectangle to window coordinates. The widgets have different parents, so
    // their own positions could not be compared with each other.
    const auto onWindow = [window](QWidget* w) { return QRect(w->mapTo(window, QPoint()), w->size()); };
    // The part of the preview the cashier can see, inside its scroll area.
    QWidget* viewport = find<QScrollArea>(labels, QStringLiteral("labelSettingsScroll"))->viewport();
    // Clips away what is scrolled out of sight. If the viewport ended at y 420 and the preview at
    // 500, only the part down to 420 would count, and a button below 420 would not be said to
    // cover it.
    const QRect shownPreview = onWindow(preview).intersected(onWindow(viewport));
    for (const char* name : {"labelClear", "labelPrint"}) {
        QWidget* button = find(labels, QString::fromLatin1(name));
        // The null check and the assertion protect the geometry calls below from a missing button.
        ASSERT_TRUE(button && button->isVisible()) << name;
        EXPECT_FALSE(onWindow(button).intersects(shownPreview)) << name << " covers the preview";
        EXPECT_TRUE(onWindow(labels).contains(onWindow(button))) << name;
    }
    auto* price = find<QLabel>(labels, QStringLiteral("previewPrice"));
    ASSERT_TRUE(price->isVisible());
    // A label squeezed below its size hint would have its text cut off even while it counts as
    // visible.
    EXPECT_GE(price->height(), price->sizeHint().height());
    // pos() is relative to the price's parent and rect() starts at 0,0, so this comparison relies
    // on the price being a direct child of the preview.
    EXPECT_TRUE(preview->rect().contains(QRect(price->pos(), price->size())));
    QWidget* pane = find(labels, QStringLiteral("labelQueuePane"));
    for (const char* name : {"chipName", "chipSku", "chipPrice", "chipBarcode"}) {
        auto* chip = find<QPushButton>(labels, QString::fromLatin1(name));
        // Width guards against a shortened caption; the two checks after it guard against a chip
        // running past the visible scroll area or past its pane.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << name;
        EXPECT_TRUE(onWindow(viewport).contains(onWindow(chip))) << name;
        EXPECT_TRUE(onWindow(pane).contains(onWindow(chip))) << name;
    }
}
