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
