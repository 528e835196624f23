// The counter screen after a sale: the last ticket printed again, a sale
// the server never reached, a sale the server refused.
#include "ScreenFixture.h"

#include "backend/POSConnection.h"
#include "pos/POSCatalogModel.h"
#include "pos/POSView.h"
#include "sales/InvoicePrinter.h"
#include "support/QtWait.h"
#include "ui/ScreenText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTcpServer>
#include <QTest>

using namespace postest;
using orbel::test::FakeBackend;

namespace {

// A code and Return, sent to whatever has the keyboard, as a scanner does.
void scanWhereTheKeyboardIs(const QString& code)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, code, Qt::NoModifier, 3);
    QTest::keyClick(target, Qt::Key_Return, Qt::NoModifier, 3);
}

// The stock the catalogue grid shows for a product.
double tileStock(const POSView& view, const QString& name)
{
    auto* model = static_cast<POSCatalogModel*>(view.findChild<QListView*>(QStringLiteral("catalogGrid"))->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->name() == name)
            return model->item(row)->stock().value_or(-1);
    }
    return -1;
}

} // namespace

// Offline, "Última" prints the sale just made with its lines and its total,
// and the next scan lands in the cart, however the print ended.
TEST_F(ScreenFixture, TheLastTicketOfAnOfflineSaleHoldsItsLinesAndTotal)
{
    bootstrapOnline();
    openScreen();
    auto* field = child<QLineEdit>(QStringLiteral("productSearch"));
    field->setFocus();
    scanWhereTheKeyboardIs(QStringLiteral("SKU10"));
    scanWhereTheKeyboardIs(QStringLiteral("2*SKU20"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 2);
    const double total = pos->calculatedAmounts().grandTotal();
    setOnline(false);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
    ASSERT_FALSE(pos->lastSaleInvoice().isEmpty());

    // Printed, saved as a PDF, cancelled, refused by the printer.
    const QList<PrintOutcome> endings{{true, {}},
                                      {true, QStringLiteral("Guardado en /tmp/t.pdf")},
                                      {false, QStringLiteral("No hay impresora")},
                                      {false, QStringLiteral("La impresora no aceptó el trabajo")}};
    for (qsizetype i = 0; i < endings.size(); ++i) {
        const PrintOutcome ending = endings.at(i);
        SCOPED_TRACE(ending.message.toStdString());
        printed.clear();
        InvoicePrinter::setJobRunner([this, ending](const QString& html, const QString& title, PrintRole role,
                                                    InvoicePrinter::Done done) {
            printed.append(PrintJob{html, title, int(role)});
            if (done)
                done(ending);
        });
        QTest::mouseClick(child<QAbstractButton>(QStringLiteral("lastButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE(printed.size(), 1);
        const QString html = printed.first().html;
        EXPECT_TRUE(html.contains(QStringLiteral("Cable USB-C"))) << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("Cargador 20W"))) << html.toStdString();
        EXPECT_TRUE(html.contains(QString::number(total, 'f', 2))) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("Sin productos"))) << html.toStdString();

        ORBEL_TRY_VERIFY(field->hasFocus());
        scanWhereTheKeyboardIs(QStringLiteral("SKU10"));
        ORBEL_TRY_COMPARE(pos->cart().size(), 1);
        EXPECT_EQ(pos->cart().first().quantity(), double(i + 1));
    }
    setOnline(true);
}

// With the network up and the shop's server not taking connections, a cash
// sale is kept as an offline one: the drawer, the chime, and "Última".
TEST_F(ScreenFixture, ASaleTheServerNeverReachedIsQueuedLikeAnOfflineOne)
{
    bootstrapOnline();
    openScreen();
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    POSConnection::save(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("caja1"));
    sounds.clear();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->cart().isEmpty() && !pos->isSubmitting());
    POSConnection::save(server.baseUrl(), QStringLiteral("caja1"));
    EXPECT_TRUE(pos->infoText().contains(QStringLiteral("en cola"))) << pos->infoText().toStdString();
    EXPECT_EQ(sounds, QStringList{QStringLiteral("Glass")});
    EXPECT_FALSE(pos->lastSaleInvoice().isEmpty());
    EXPECT_EQ(pos->lastSaleId(), 0);
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("lastButton"))->isEnabled());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','failed')")), 1);
}

// A refusal whose message the server sends 15 MB long reaches the banner,
// and its tooltip, cut to what a screen holds.
TEST_F(ScreenFixture, AHugeRefusalReachesTheBannerCut)
{
    bootstrapOnline();
    openScreen();
    const QString huge = QStringLiteral("No se vende ") + QString(15 * 1024 * 1024, QLatin1Char('x'));
    server.on("POST", QStringLiteral("sell"), FakeBackend::Reply::json(QJsonObject{{"message", huge}}, 422));
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->isSubmitting() && !pos->errorText().isEmpty(), 30000);
    EXPECT_LE(pos->errorText().size(), 2 * ScreenText::kMostShown);
    EXPECT_TRUE(pos->errorText().contains(QStringLiteral("No se vende xxx"))) << pos->errorText().left(80).toStdString();
    auto* banner = child<QLabel>(QStringLiteral("bannerText"));
    ASSERT_TRUE(banner);
    ORBEL_TRY_VERIFY(banner->isVisible());
    EXPECT_LE(banner->text().size(), 2 * ScreenText::kMostShown);
    EXPECT_LE(banner->toolTip().size(), 2 * ScreenText::kMostShown);
}

// A sale the server refuses takes nothing from the tile's stock.
TEST_F(ScreenFixture, ASaleTheServerRefusedLeavesTheTileStock)
{
    bootstrapOnline();
    openScreen();
    ORBEL_TRY_COMPARE(tileStock(*view, QStringLiteral("Cable USB-C")), 12.0);
    server.on("POST", QStringLiteral("sell"),
              FakeBackend::Reply::json(QJsonObject{{"message", "La venta no es válida."}}, 422));
    clickTile(QStringLiteral("Cable USB-C"));
    ORBEL_TRY_COMPARE(pos->cart().size(), 1);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pos->isSubmitting() && !pos->errorText().isEmpty());
    EXPECT_EQ(pos->cart().size(), 1);
    EXPECT_EQ(tileStock(*view, QStringLiteral("Cable USB-C")), 12.0);
    EXPECT_EQ(stockOf(10), 12.0);
}
