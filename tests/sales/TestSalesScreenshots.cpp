// Pictures of the sales section in light and dark, Spanish and Arabic: the
// list with an invoice open, a repair order, the payments editor with change
// to give back and the send sheet, each checked for what it must show before
// it is saved.
#include "SalesFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "sales/InvoiceEditView.h"
#include "sales/InvoiceSendView.h"
#include "sales/SalesController.h"
#include "sales/SalesListView.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using orbel::test::awaitTask;
using orbel::test::SalesShop;

namespace salestest {
namespace {

// How far a picture strays from one colour: a blank grab has none.
bool drawn(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// The share of a picture in dark pixels: light pictures are mostly light.
double darkShare(const QImage& image)
{
    int dark = 0;
    int all = 0;
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            ++all;
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        }
    }
    return all ? double(dark) / all : 0;
}

// Pictures `widget`: a dark picture is dark and a light one light, down to
// the page behind the texts, and each of `mustRead` (labels by name) reads
// against what is painted behind it.
void save(QWidget* widget, const QString& name, bool darkMode, const QStringList& mustRead)
{
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(drawn(image)) << name.toStdString();
    const QColor page = orbel::test::pageColour(image);
    if (darkMode) {
        EXPECT_GT(darkShare(image), 0.5) << name.toStdString();
        EXPECT_LT(page.lightnessF(), 0.3) << name.toStdString() << ": page " << page.name().toStdString();
    } else {
        EXPECT_LT(darkShare(image), 0.5) << name.toStdString();
        EXPECT_GT(page.lightnessF(), 0.7) << name.toStdString() << ": page " << page.name().toStdString();
    }
    const QStringList unread = orbel::test::unreadableLabels(widget, image, mustRead);
    EXPECT_TRUE(unread.isEmpty()) << name.toStdString() << ": " << unread.join(QStringLiteral("; ")).toStdString();
    const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

QString labelText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

QStringList labelTexts(QWidget* root, const char* name)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>(QLatin1String(name)))
        out << label->text();
    return out;
}

class SalesScreenshotTest : public SalesFixture
{
protected:
    void SetUp() override
    {
        SalesFixture::SetUp();
        shop->seedShop(QDate::currentDate());
        vm.filters().rangeIndex = 4;
    }

    void TearDown() override
    {
        orbel::test::restoreAppearance();
        SalesFixture::TearDown();
    }

    RemoteSale row(qint64 id) const
    {
        for (const RemoteSale& sale : vm.rows()) {
            if (sale.id == id)
                return sale;
        }
        ADD_FAILURE() << "sale " << id << " is not listed";
        return {};
    }

    SalesController vm;
    AppNav nav;
};

TEST_F(SalesScreenshotTest, ListInvoiceRepairOrderEditorAndSendSheet)
{
    // The program's style, palettes and layout direction, as the real window gets them.
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        const bool dark = look.dark();
        orbel::test::wear(look);
        const QString suffix = look.suffix();
        AuthSession session;
        auto view = std::make_unique<SalesListView>(vm, session, nav);
        view->resize(1300, 820);
        view->show();
        ORBEL_TRY_VERIFY(vm.hasLoaded() && !vm.isLoading() && vm.rows().size() >= 5);

        // The list with a sale that gave change back open beside it.
        awaitTask(vm.open(row(8106), token));
        ORBEL_TRY_COMPARE(labelText(view.get(), "invoiceNumber"), QStringLiteral("F-8106"));
        EXPECT_EQ(view->findChild<QListView*>(QStringLiteral("salesList"))->model()->rowCount(), int(vm.rows().size()));
        EXPECT_EQ(labelTexts(view.get(), "changeAmount").size(), 1) << "the change given back has its own row";
        save(view.get(), QStringLiteral("sales-list-invoice") + suffix, dark, {QStringLiteral("invoiceNumber"), QStringLiteral("changeAmount")});

        // The repair sale: its order block with the checklist and defects.
        awaitTask(vm.open(row(8108), token));
        ORBEL_TRY_COMPARE(labelText(view.get(), "invoiceNumber"), QStringLiteral("F-8108"));
        ORBEL_TRY_VERIFY(!labelTexts(view.get(), "repairDefect").isEmpty());
        EXPECT_FALSE(labelTexts(view.get(), "repairWord").isEmpty());
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("invoiceScroll"));
        ASSERT_NE(scroll, nullptr);
        // Scrolled to the end, where the repair order stands.
        QCoreApplication::processEvents();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        save(view.get(), QStringLiteral("sales-repair-order") + suffix, dark, {QStringLiteral("invoiceNumber")});

        // The payments editor, 120 received on 100: 20 of change to give back.
        QJsonObject over = SalesShop::sale(8201, "F-8201", "Ana Pérez", 100, "due", QDate::currentDate());
        over.insert("payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 120}}});
        InvoiceSale overSale;
        overSale.id = 8201;
        overSale.invoiceNo = "F-8201";
        overSale.contactName = "Ana Pérez";
        overSale.total = 100;
        overSale.raw = over;
        InvoiceEditView editor(overSale, over, token, session);
        editor.resize(760, 640);
        editor.show();
        ORBEL_TRY_VERIFY(editor.findChild<QWidget*>(QStringLiteral("editChangeCard")) != nullptr);
        EXPECT_TRUE(editor.findChild<QWidget*>(QStringLiteral("editChangeCard"))->isVisible());
        EXPECT_EQ(labelText(&editor, "editChangeTotal"), QStringLiteral("$20.00"));
        EXPECT_EQ(labelText(&editor, "editStatPaid"), QStringLiteral("$120.00"));
        save(&editor, QStringLiteral("sales-payments-editor") + suffix, dark,
             {QStringLiteral("editChangeTotal"), QStringLiteral("editStatPaid")});
        editor.close();

        // The send sheet for the open sale.
        InvoiceSendView send(*vm.selected(), vm.detail(), token, nullptr);
        send.resize(560, 640);
        send.show();
        EXPECT_EQ(labelText(&send, "sendInvoiceNo"), QStringLiteral("F-8108"));
        EXPECT_NE(send.findChild<QPushButton*>(QStringLiteral("sendNow")), nullptr);
        save(&send, QStringLiteral("sales-send-sheet") + suffix, dark, {QStringLiteral("sendInvoiceNo")});
        send.close();
    }
}

} // namespace
} // namespace salestest
