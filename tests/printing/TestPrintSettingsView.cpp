#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"

#include "printing/CashDrawer.h"
#include "printing/PrintSettings.h"
#include "printing/PrintSettingsView.h"
#include "printing/PrintStationController.h"

#include <QCheckBox>
#include "ui/AppAppearance.h"
#include "ui/OrbelSelect.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

QToolButton* chip(QWidget& view, const QString& grid, const QString& printer)
{
    auto* frame = view.findChild<QWidget*>(grid);
    if (!frame) {
        return nullptr;
    }
    for (auto* button : frame->findChildren<QToolButton*>(QStringLiteral("printerChip"))) {
        if (button->property("printerName").toString() == printer) {
            return button;
        }
    }
    return nullptr;
}

// A switch reacts to clicks on its box and label, at its leading edge.
void clickSwitch(QWidget& view, const QString& name)
{
    auto* box = view.findChild<QCheckBox*>(name);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The box around what a paper tile draws left of its text (the paper's
// outline), told from the tile's own ground.
QRect outlineInk(QToolButton* tile)
{
    const QImage picture = tile->grab().toImage();
    const QColor ground(picture.pixel(6, picture.height() / 2));
    QRect box;
    // Clear of the rounded border's corners.
    for (int y = 4; y < picture.height() - 4; ++y) {
        for (int x = 6; x < std::min(52, picture.width()); ++x) {
            const QColor c(picture.pixel(x, y));
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                    + std::abs(c.blue() - ground.blue()) > 60)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The page at the window the program is used in, shown in each look in
// turn for `check`.
void inEachLook(const std::function<void(PrintSettingsView&)>& check)
{
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        PrintSettingsView view;
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        check(view);
    }
    orbel::test::restoreAppearance();
}

} // namespace

TEST(PrintSettingsView, ChoicesPerRoleAreStoredAndReadBack)
{
    PrivateCups cups;
    if (!cups.start()) {
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    }
    PrintSettingsView view;
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.controller().testNote(), QStringLiteral("2 impresoras detectadas."));

    // Invoice role: printer chip, paper family and tile, copies.
    QToolButton* testPdf = chip(view, QStringLiteral("invoicePrinterGrid"), QStringLiteral("TestPDF"));
    ASSERT_NE(testPdf, nullptr);
    QTest::mouseClick(testPdf, Qt::LeftButton);
    auto* studio = view.findChild<QWidget*>(QStringLiteral("invoicePaperStudio"));
    QTest::mouseClick(studio->findChild<QToolButton*>(QStringLiteral("family_ticket")), Qt::LeftButton);
    QTest::mouseClick(studio->findChild<QToolButton*>(QStringLiteral("paper_receipt80")), Qt::LeftButton);
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("invoiceCopiesPlus")), Qt::LeftButton);

    // Cash drawer role.
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("tab_cash")), Qt::LeftButton);
    QCoreApplication::processEvents(); // lays out the page that just came up
    clickSwitch(view, QStringLiteral("drawerEnabled"));
    ASSERT_TRUE(PrintSettings::shared().drawerEnabled());
    QToolButton* drawer = chip(view, QStringLiteral("drawerPrinterGrid"), QStringLiteral("Drawer"));
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(drawer->isEnabled());
    QTest::mouseClick(drawer, Qt::LeftButton);
    view.findChild<OrbelSelect*>(QStringLiteral("drawerPin"))->choose(1);

    // Label role keeps "Sistema" (the default printer).
    QTest::mouseClick(chip(view, QStringLiteral("labelPrinterGrid"), QString()), Qt::LeftButton);

    PrintSettings stored; // a fresh read of the settings store, as after a restart
    EXPECT_EQ(stored.invoicePrinter(), QStringLiteral("TestPDF"));
    EXPECT_EQ(stored.invoicePaper(), PrintPaperKind::receipt80);
    EXPECT_EQ(stored.invoiceCopies(), 3);
    EXPECT_TRUE(stored.drawerEnabled());
    EXPECT_EQ(stored.drawerPrinter(), QStringLiteral("Drawer"));
    EXPECT_EQ(stored.drawerPin(), 1);
    EXPECT_EQ(stored.labelPrinter(), QString());
    EXPECT_TRUE(chip(view, QStringLiteral("invoicePrinterGrid"), QStringLiteral("TestPDF"))->isChecked());

    // The kick's lp runs on after the click: the test waits for it, so that
    // its end reaches neither a later test's handler nor its print folder.
    QString kickedTo;
    CashDrawer::setSentHandler([&kickedTo](const QString& printer, bool accepted) {
        kickedTo = accepted ? printer : QStringLiteral("refused");
    });
    const auto forget = qScopeGuard([] { CashDrawer::setSentHandler({}); });
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("testDrawerButton")), Qt::LeftButton);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("testNote"))->text(), QStringLiteral("Pulso enviado a Drawer."));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!kickedTo.isEmpty(), 30000);
    EXPECT_EQ(kickedTo, QStringLiteral("Drawer"));
}

// The test label's note says what the print came to: a label the spooler
// refuses is not "sent".
TEST(PrintSettingsView, ATestLabelTheSpoolerRefusesSaysWhyInTheNote)
{
    PrivateCups cups;
    if (!cups.startRefusing())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings::shared().setRepairLabelPrinter(QStringLiteral("TestPDF"));
    PrintSettingsView view;
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("tab_repair")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* test = view.findChild<QPushButton*>(QStringLiteral("testLabelButton"));
    ASSERT_TRUE(test && test->isVisible());
    QTest::mouseClick(test, Qt::LeftButton);
    auto* note = view.findChild<QLabel*>(QStringLiteral("testNote"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(note->text().contains(QStringLiteral("no se imprimió")), 60000) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("no aceptó el trabajo"))) << note->text().toStdString();
    EXPECT_FALSE(note->text().contains(QStringLiteral("enviada"))) << note->text().toStdString();
    PrintSettings::shared().setRepairLabelPrinter(QString());
}

TEST(PrintSettingsView, FiscalPaneFollowsItsSwitchAndKeepsValues)
{
    PrintSettings::shared().setSendFiscalAfterSale(true);
    PrintSettingsView view;
    view.show();
    EXPECT_EQ(view.controller().testNote(), QStringLiteral("No hay impresoras instaladas en este equipo."));
    auto* copy = view.findChild<QCheckBox*>(QStringLiteral("sendFiscalAfterSale"));
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(copy->isChecked());
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("tab_fiscal")), Qt::LeftButton);
    QCoreApplication::processEvents();
    clickSwitch(view, QStringLiteral("fiscalEnabled"));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(PrintSettings().fiscalEnabled());
    auto* plus = view.findChild<QToolButton*>(QStringLiteral("invoiceCopiesPlus"));
    for (int i = 0; i < 20 && plus->isEnabled(); ++i)
        QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("invoiceCopiesValue"))->text(), QStringLiteral("8"));
    EXPECT_EQ(PrintSettings().invoiceCopies(), 8);
}

// The page is built from the program's own controls, never Qt's stock
// buttons, spin box or combo box, and a paper tile is the size of its two
// lines, not a quarter of the window.
TEST(PrintSettingsView, ThePageUsesTheProgramsControlsAndModestTiles)
{
    PrintSettingsView view;
    view.resize(1440, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The customer display's tab too.
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("customerDisplayTab")), nullptr);
    for (const QWidget* w : view.findChildren<QWidget*>())
        EXPECT_FALSE(qobject_cast<const QSpinBox*>(w) || qobject_cast<const QComboBox*>(w)) << w->objectName().toStdString();
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(button))
            continue;
        bool styled = false;
        for (QWidget* w = button; w && !styled; w = w->parentWidget())
            styled = !w->styleSheet().isEmpty() || w->inherits("OrbelSelect");
        EXPECT_TRUE(styled) << "stock button " << button->objectName().toStdString() << " \""
                            << button->text().toStdString() << "\"";
    }
    // The tab's hint reads on one line beside the tabs.
    auto* hint = view.findChild<QLabel*>(QStringLiteral("tabHint"));
    ASSERT_TRUE(hint);
    EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->contentsRect().width()) << hint->text().toStdString();
    auto* studio = view.findChild<QWidget*>(QStringLiteral("invoicePaperStudio"));
    ASSERT_TRUE(studio);
    for (QToolButton* tile : studio->findChildren<QToolButton*>()) {
        if (!tile->objectName().startsWith(QStringLiteral("paper_")))
            continue;
        EXPECT_LE(tile->width(), 180) << tile->objectName().toStdString();
        EXPECT_LE(tile->height(), 64) << tile->objectName().toStdString();
    }
    // The body runs to the page's edges with no stock frame line of its own.
    const QImage picture = view.grab().toImage();
    const int y = picture.height() * 3 / 4;
    EXPECT_EQ(QColor(picture.pixel(0, y)), QColor(picture.pixel(8, y)));
    EXPECT_EQ(QColor(picture.pixel(picture.width() - 1, y)), QColor(picture.pixel(picture.width() - 9, y)));
}

// Every paper tile of every family shows its name and size whole, in each
// look, at the window the program is used in: a tile grows to its text
// where the room beside it allows.
TEST(PrintSettingsView, PaperTilesShowTheirSizesWhole)
{
    inEachLook([](PrintSettingsView& view) {
        auto* studio = view.findChild<QWidget*>(QStringLiteral("invoicePaperStudio"));
        ASSERT_TRUE(studio);
        for (const char* family : {"isoA", "isoB", "northAmerica", "envelope", "ticket"}) {
            SCOPED_TRACE(family);
            auto* press = studio->findChild<QToolButton*>(QStringLiteral("family_") + QLatin1String(family));
            ASSERT_TRUE(press);
            press->click();
            QCoreApplication::processEvents();
            for (QToolButton* tile : studio->findChildren<QToolButton*>()) {
                if (!tile->objectName().startsWith(QStringLiteral("paper_")) || !tile->isVisible())
                    continue;
                const QStringList lines = tile->text().split(QLatin1Char('\n'));
                int widest = 0;
                for (const QString& line : lines)
                    widest = std::max(widest, tile->fontMetrics().horizontalAdvance(line));
                // The outline, the gap and the padding take the rest.
                EXPECT_GE(tile->width(), widest + tile->iconSize().width() + 30) << tile->text().toStdString();
                EXPECT_GE(tile->width(), tile->sizeHint().width()) << tile->text().toStdString();
                EXPECT_TRUE(studio->rect().contains(QRect(tile->mapTo(studio, QPoint(0, 0)), tile->size())))
                    << tile->text().toStdString();
            }
        }
    });
    PrintSettings::shared().setInvoicePaper(PrintPaperKind::a4);
}

// Each paper tile shows the paper's outline to scale, chosen or not.
TEST(PrintSettingsView, PaperTilesDrawTheirPapersOutline)
{
    PrintSettingsView view;
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* studio = view.findChild<QWidget*>(QStringLiteral("invoicePaperStudio"));
    ASSERT_TRUE(studio);
    struct Case
    {
        const char* family;
        const char* tile;
        QSizeF outline;
    };
    const Case cases[] = {{"family_isoA", "paper_a4", {24.04, 34}},
                          {"family_isoA", "paper_a5", {24.04, 34}},
                          {"family_ticket", "paper_receipt80", {10, 34}},
                          {"family_ticket", "paper_receipt58", {10, 34}}};
    bool sawChosen = false;
    bool sawPlain = false;
    for (const Case& c : cases) {
        auto* family = studio->findChild<QToolButton*>(QLatin1String(c.family));
        ASSERT_TRUE(family) << c.family;
        if (!family->isChecked())
            QTest::mouseClick(family, Qt::LeftButton);
        QCoreApplication::processEvents();
        auto* tile = studio->findChild<QToolButton*>(QLatin1String(c.tile));
        ASSERT_TRUE(tile) << c.tile;
        (tile->isChecked() ? sawChosen : sawPlain) = true;
        const QRect ink = outlineInk(tile);
        EXPECT_NEAR(ink.width(), c.outline.width(), 2.5) << c.tile << (tile->isChecked() ? " (chosen)" : "");
        EXPECT_NEAR(ink.height(), c.outline.height(), 2.5) << c.tile << (tile->isChecked() ? " (chosen)" : "");
    }
    EXPECT_TRUE(sawChosen && sawPlain);
}

// Cards side by side in a row are as tall as each other on every tab, at
// the program's usual window widths.
TEST(PrintSettingsView, CardsInARowShareTheirHeight)
{
    for (const int width : {1100 - 220, 1440 - 220}) {
        PrintSettingsView view;
        view.resize(width, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (QPushButton* tab : view.findChildren<QPushButton*>()) {
            if (!tab->objectName().startsWith(QStringLiteral("tab_")))
                continue;
            QTest::mouseClick(tab, Qt::LeftButton);
            QCoreApplication::processEvents();
            for (const QWidget* row : view.findChildren<QWidget*>(QStringLiteral("tileRow"))) {
                if (!row->isVisible())
                    continue;
                const QList<QWidget*> cards = row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                for (const QWidget* card : cards) {
                    if (card->isVisible()) {
                        EXPECT_TRUE(card->y() == 0 && card->height() == row->height())
                            << tab->objectName().toStdString() << " at " << width << ": "
                            << card->findChild<QLabel*>()->text().toStdString();
                    }
                }
            }
        }
    }
}

// With electronic invoicing off its choices cannot be changed, but the
// ones made still read: the selected family and paper as well as the others.
TEST(PrintSettingsView, TheChoicesOfADisabledFiscalTabStillRead)
{
    PrintSettings::shared().setFiscalEnabled(false);
    inEachLook([](PrintSettingsView& view) {
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("tab_fiscal")), Qt::LeftButton);
        QCoreApplication::processEvents();
        auto* studio = view.findChild<QWidget*>(QStringLiteral("fiscalPaperStudio"));
        ASSERT_NE(studio, nullptr);
        ASSERT_FALSE(studio->isEnabled());
        int selected = 0;
        for (QToolButton* choice : studio->findChildren<QToolButton*>()) {
            if (!choice->isVisible())
                continue;
            SCOPED_TRACE(choice->objectName().toStdString());
            selected += choice->isChecked() ? 1 : 0;
            EXPECT_GE(orbel::test::drawnContrast(choice->grab().toImage().convertToFormat(QImage::Format_ARGB32)), 4.5);
        }
        EXPECT_EQ(selected, 2); // the family and the paper
    });
}

// An unticked switch still shows its box on the tile, in the dark scheme too.
TEST(PrintSettingsView, AnUntickedSwitchShowsItsBoxInEitherScheme)
{
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
    inEachLook([](PrintSettingsView& view) {
        QCoreApplication::processEvents();
        auto* box = view.findChild<QCheckBox*>(QStringLiteral("autoPrintInvoiceAfterSale"));
        ASSERT_TRUE(box);
        ASSERT_FALSE(box->isChecked());
        const QImage picture = view.grab().toImage();
        EXPECT_GE(orbel::test::checkBoxOutlineContrast(picture, box, &view, box->palette().color(QPalette::AlternateBase)),
                  3.0);
    });
}

TEST(PrintStationController, PrinterOrderFamiliesAndGlyphs)
{
    EXPECT_EQ(PrintStationController::pressFamily(PrintPaperKind::a4, PrintPaperFamily::isoA), PrintPaperKind::a4);
    EXPECT_EQ(PrintStationController::pressFamily(PrintPaperKind::a4, PrintPaperFamily::isoB), PrintPaperKind::b4);
    EXPECT_EQ(PrintStationController::pressFamily(PrintPaperKind::b4, PrintPaperFamily::isoA), PrintPaperKind::a0);
    const QList<PrintPaperFamily> invoiceFamilies{PrintPaperFamily::isoA, PrintPaperFamily::isoB, PrintPaperFamily::ticket};
    EXPECT_EQ(PrintStationController::activeFamily(PrintPaperKind::label50x30, invoiceFamilies), PrintPaperFamily::isoA);

    const auto glyph = [](PrintPaperKind kind) { return PrintStationController::glyphSize(kind); };
    EXPECT_EQ(glyph(PrintPaperKind::receipt80), QSizeF(10, 34));
    EXPECT_EQ(glyph(PrintPaperKind::receipt58), QSizeF(10, 34));
    EXPECT_NEAR(glyph(PrintPaperKind::a4).width(), 24.04, 0.01);
    EXPECT_NEAR(glyph(PrintPaperKind::label50x30).height(), 20.4, 0.01);
    EXPECT_NEAR(glyph(PrintPaperKind::label100x50).height(), 17, 0.01);

    const QList<InstalledPrinter> installed{{"HP LaserJet"}, {"zebra ZD"}, {"EPSON TM-T20"}, {"HKA80 Fiscal"},
                                            {"brother QL-800"}, {"Canon"}, {"POS-80"}};
    const auto names = [](const QList<InstalledPrinter>& list) {
        QStringList out;
        for (const auto& p : list) {
            out << p.name;
        }
        return out;
    };
    EXPECT_EQ(names(PrintStationController::sortPrinters(installed, {PrinterKind::label})),
              (QStringList{"brother QL-800", "zebra ZD", "Canon", "EPSON TM-T20", "HKA80 Fiscal", "HP LaserJet", "POS-80"}));
    EXPECT_EQ(names(PrintStationController::sortPrinters(installed, {PrinterKind::document, PrinterKind::receipt})),
              (QStringList{"Canon", "HP LaserJet", "EPSON TM-T20", "POS-80", "brother QL-800", "HKA80 Fiscal", "zebra ZD"}));
    EXPECT_EQ(names(PrintStationController::sortPrinters(
                  installed, {PrinterKind::receipt, PrinterKind::fiscal, PrinterKind::document})),
              (QStringList{"EPSON TM-T20", "POS-80", "HKA80 Fiscal", "Canon", "HP LaserJet", "brother QL-800", "zebra ZD"}));

    PrintSettings& settings = PrintSettings::shared();
    PrintStationController controller(settings);
    // Both names empty: nothing is sent and the note says so.
    settings.setDrawerEnabled(true);
    settings.setDrawerPrinter(QString());
    settings.setInvoicePrinter(QString());
    controller.testDrawer();
    EXPECT_EQ(controller.testNote(), QStringLiteral("No hay impresora elegida para la gaveta: no se envió el pulso."));
}
