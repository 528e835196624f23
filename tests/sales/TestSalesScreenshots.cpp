// Pictures of the sales section in light and dark, Spanish and Arabic: the
// list with an invoice open, a repair order, the payments editor with change
// to give back and the send sheet, each checked for what it must show before
// it is saved.
#include "SalesFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "sales/InvoiceEditView.h"
#include "sales/InvoicePaperView.h"
#include "sales/InvoiceSendView.h"
#include "printing/InvoicePrintTemplate.h"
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
#include <QMenu>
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

// The columns a label's drawn text spans: the pixels unlike its corner.
std::pair<int, int> inkColumns(QLabel* label)
{
    const QImage image = label->grab().toImage();
    const QRgb ground = image.pixel(0, 0);
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != ground) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {int(first / label->devicePixelRatioF()), int(last / label->devicePixelRatioF())};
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
        // Its buttons' white words read on their fills as drawn.
        for (const char* name : {"sendClose", "sendNow"}) {
            auto* button = send.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_GE(orbel::test::drawnContrast(button->grab().toImage().convertToFormat(QImage::Format_ARGB32)), 4.5)
                << name;
        }
        save(&send, QStringLiteral("sales-send-sheet") + suffix, dark, {QStringLiteral("sendInvoiceNo")});
        send.close();
    }
}

// Every word of the invoice pane is the program's own and follows the
// chosen language; the shop's data (names, products) stays as served.
TEST_F(SalesScreenshotTest, TheInvoicePaneSpeaksTheChosenLanguage)
{
    AppAppearance::installOnApplication();
    QJsonObject& taxed = shop->records()[1];
    ASSERT_EQ(taxed.value("id").toInteger(), 8107);
    taxed.insert("discount_amount", 2);
    taxed.insert("additional_notes", "Entregar el martes");
    taxed.insert("sell_lines", QJsonArray{taxed.value("sell_lines").toArray().first(), QJsonObject{{"quantity", 1}}});
    QJsonObject& repair = shop->records()[0];
    repair.insert("repair_checklist", QJsonObject{{"Pantalla", true}, {"Cámara", false}, {"Wifi", "x"}});
    const QStringList spanish = {
        "Factura de venta", "Orden de reparación", "Sincronizada", "Venta", "Reparación", "Final", "TOTAL", "PAGADO",
        "PENDIENTE", "CLIENTE", "Cobro", "Pagada", "Pendiente", "Serie / IMEI", "Producto", "Cant.", "Precio", "Total",
        "Ítem", "PAGOS", "CAMBIO DEVUELTO", "Efectivo", "Resumen", "Antes de impuesto", "Descuento", "Impuesto", "Pagado",
        "Cuenta cubierta", "Nota", "Inspección", "1 sin novedad", "Falla", "Defectos",
    };
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        orbel::test::wear({AppThemeMode::light, lang, "light", "x"});
        InvoicePrintTemplate::shared().setLastStatus(QStringLiteral("print.systemFormat"));
        AuthSession session;
        SalesListView view(vm, session, nav);
        view.resize(1300, 820);
        view.show();
        ORBEL_TRY_VERIFY(vm.hasLoaded() && !vm.isLoading() && vm.rows().size() >= 5);
        auto* paper = view.findChild<InvoicePaperView*>();
        ASSERT_NE(paper, nullptr);
        QStringList shown;
        QStringList verdicts;
        for (const qint64 id : {8107, 8106, 8108}) {
            awaitTask(vm.open(row(id), token));
            ORBEL_TRY_COMPARE(labelText(&view, "invoiceNumber"), QStringLiteral("F-%1").arg(id));
            // A Latin product name starts on the reading side, under its
            // heading, and the amounts keep to the far side of their column.
            auto* name = paper->findChildren<QLabel*>(QStringLiteral("lineName")).first();
            auto* amount = paper->findChildren<QLabel*>(QStringLiteral("lineCell")).last();
            const bool rtl = lang == AppLang::ar;
            EXPECT_LE(rtl ? name->width() - 1 - inkColumns(name).second : inkColumns(name).first, 3) << name->text().toStdString();
            EXPECT_LE(rtl ? inkColumns(amount).first : amount->width() - 1 - inkColumns(amount).second, 3)
                << amount->text().toStdString();
            shown << orbel::test::visibleTexts(paper);
            verdicts << labelText(&view, "paperVerdict");
        }
        // English writes a few of them the same way.
        QStringList expected = spanish;
        if (lang == AppLang::en)
            expected.removeIf([](const QString& text) { return QStringList{"Total", "TOTAL", "Final"}.contains(text); });
        const QStringList amiss = orbel::test::spanishTextsAmiss(shown, expected, lang == AppLang::es);
        EXPECT_TRUE(amiss.isEmpty()) << amiss.join(u'|').toStdString();
        EXPECT_EQ(verdicts.first().startsWith(QStringLiteral("Falta ")), lang == AppLang::es) << verdicts.first().toStdString();
        EXPECT_TRUE(verdicts.first().contains(QStringLiteral("$107.00"))) << "the amount keeps the money form";
        EXPECT_TRUE(shown.contains(QStringLiteral("Entregar el martes"))) << "the shop's note stays as written";
        EXPECT_TRUE(shown.contains(QStringLiteral("Cable USB-C")) || shown.contains(QStringLiteral("Cargador 20W")));

        // The send sheet the pane opens, its menu included.
        InvoiceSendView send(*vm.selected(), vm.detail(), token, nullptr);
        send.show();
        QStringList sheet = orbel::test::visibleTexts(&send);
        for (const QMenu* menu : send.findChildren<QMenu*>())
            for (const QAction* action : menu->actions())
                sheet << action->text();
        const QStringList sheetSpanish = {"Enviar factura", "Cerrar", "PLANTILLA DEL SISTEMA", "Nueva venta", "Correo",
                                          "OrbelChat, Meta Cloud o WhatsApp QR", "Enviar ahora", "Guardar PDF…", "Compartir…",
                                          "El servidor sustituye automáticamente cliente, número, total y enlace de la factura "
                                          "usando la configuración del negocio."};
        const QStringList sheetAmiss = orbel::test::spanishTextsAmiss(sheet, sheetSpanish, lang == AppLang::es);
        EXPECT_TRUE(sheetAmiss.isEmpty()) << sheetAmiss.join(u'|').toStdString();
    }
    InvoicePrintTemplate::shared().setLastStatus(QString());
}

} // namespace
} // namespace salestest
