// The products hub in the real window against the development shop: a new
// unit is created and listed, then a label is scanned into the queue and
// printed through a private CUPS scheduler.
#include "AppTestSupport.h"

#include "app/AppNav.h"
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
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

template<typename T = QWidget>
T* find(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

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
    platform::SecretStore::setForceFileStore(true);
    // Before the program asks the print system anything: it keeps the
    // scheduler it first reached.
    PrivateCups cups;
    const bool printing = cups.start();
    FakeBackend server;
    DevShop::Options options;
    DevShop shop(server, options);
    apptest::keepUpdatesLocal(server);
    apptest::signInAs(server, options.username, options.password);

    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    app.nav().setSection(AppSection::products);
    ORBEL_TRY_VERIFY(app.window().findChild<ProductHubView*>() != nullptr);
    auto* hub = app.window().findChild<ProductHubView*>();

    // Productos → Configuración → Unidades → a new unit.
    QTest::mouseClick(find<QPushButton>(hub, "hubSettings"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(find<QPushButton>(hub, "hubRoute_units"));
    QTest::mouseClick(find<QPushButton>(hub, "hubRoute_units"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(qobject_cast<CatalogSimpleList*>(hub->page()));
    auto* units = qobject_cast<CatalogSimpleList*>(hub->page());
    ORBEL_TRY_VERIFY(listed(units->table(), QStringLiteral("Unidad")));
    QTest::mouseClick(find<QPushButton>(units, "catalogNew"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(units->editor() && units->editor()->isVisible());
    QTest::keyClicks(find<QLineEdit>(units->editor(), "catalogName"), QStringLiteral("Paquete"));
    QTest::keyClicks(find<QLineEdit>(units->editor(), "catalogShortName"), QStringLiteral("Paq"));
    QTest::mouseClick(find<QPushButton>(units->editor(), "catalogSave"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(listed(units->table(), QStringLiteral("Paquete")), 15000);
    EXPECT_EQ(find<QLabel>(units, "catalogNote")->text(), QStringLiteral("Creado en el sistema."));
    EXPECT_FALSE(units->editor());
    EXPECT_EQ(server.requests("POST", "unit").last().json(),
              (QJsonObject{{"actual_name", "Paquete"}, {"short_name", "Paq"}, {"allow_decimal", 0}}));

    // Imprimir etiquetas → scan a SKU → print on the label printer.
    PrintSettings::shared().setLabelPrinter(QStringLiteral("TestPDF"));
    QTest::mouseClick(find<QPushButton>(hub, "hubRoute_labels"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(qobject_cast<ProductLabelPrintView*>(hub->page()));
    auto* labels = qobject_cast<ProductLabelPrintView*>(hub->page());
    ORBEL_TRY_VERIFY(labels->searchField()->hasFocus() || !labels->controller().catalog().isEmpty());
    QTest::keyClicks(labels->searchField(), QStringLiteral("v10"));
    QTest::keyClick(labels->searchField(), Qt::Key_Return);
    ASSERT_EQ(labels->controller().queue().size(), 1);
    EXPECT_EQ(labels->controller().queue().first().item.sku, QStringLiteral("V10"));
    EXPECT_TRUE(find<QLabel>(labels, "labelBanner")->text().startsWith(QStringLiteral("Agregado: ")));
    EXPECT_TRUE(labels->searchField()->text().isEmpty());
    if (!printing)
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // Other tests print the same title, and cups-pdf names files by title.
    const PdfTitleLock title(QStringLiteral("Etiquetas OrbelPos"));
    ASSERT_TRUE(title.held());
    QTest::mouseClick(find<QPushButton>(labels, "labelPrint"), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!labels->controller().printing(), 60000);
    EXPECT_EQ(find<QLabel>(labels, "labelBanner")->text(), QStringLiteral("Enviado: 1 etiqueta(s) a TestPDF."));
    // The label reached the queue's output.
    const QDir out(PrivateCups::pdfOutputFolder());
    const QStringList pattern{QStringLiteral("Etiquetas*OrbelPos*.pdf")};
    ASSERT_TRUE(waitUntil([&] { return !out.entryList(pattern, QDir::Files).isEmpty(); }, 60000));
    for (const QString& name : out.entryList(pattern, QDir::Files))
        QFile::remove(out.filePath(name));
}
