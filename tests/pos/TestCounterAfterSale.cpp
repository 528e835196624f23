// The counter screen after a sale: the last ticket printed again.
#include "ScreenFixture.h"

#include "pos/POSView.h"
#include "sales/InvoicePrinter.h"
#include "support/QtWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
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

} // namespace

// Offline, "Última" prints the sale just made with its lines and its total.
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

    printed.clear();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("lastButton")), Qt::LeftButton);
    ORBEL_TRY_COMPARE(printed.size(), 1);
    const QString html = printed.first().html;
    EXPECT_TRUE(html.contains(QStringLiteral("Cable USB-C"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Cargador 20W"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QString::number(total, 'f', 2))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("Sin productos"))) << html.toStdString();
    setOnline(true);
}
