/*
 * Checks how the print settings load, fall back and save, then the plain functions over printer
 * names and paper kinds. The settings live as one map under a single QSettings key, and two
 * helpers read or plant that map directly, so a test can compare what is stored with what an
 * object reports. A test plants the map before it constructs PrintSettings, and constructs another
 * object to see what a restart would load. Nothing here clears the key between tests, so each
 * relies on starting with an empty store.
 */
#include "printing/PrintSettings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// A missing key reads as an empty map, since an invalid QVariant converts to one. QSettings
// objects for the same store share their state within a process, so a write shows here without a
// sync.
QVariantMap stored()
{
    return QSettings().value(QLatin1String(PrintSettings::settingsKey)).toMap();
}

// Replaces the whole map: a key left out is absent afterwards, not kept from an earlier call.
void store(const QVariantMap& map)
{
    QSettings().setValue(QLatin1String(PrintSettings::settingsKey), map);
}

} // namespace

TEST(PrintSettings, EmptyStoreGivesDefaultsAndPersistWritesAllKeys)
{
    PrintSettings settings;
    EXPECT_FALSE(settings.autoPrintInvoiceAfterSale());
    EXPECT_TRUE(settings.showInvoicePrintPanel());
    EXPECT_EQ(settings.invoicePaper(), PrintPaperKind::a4);
    EXPECT_EQ(settings.invoiceCopies(), 1);
    EXPECT_EQ(settings.labelPaper(), PrintPaperKind::label50x30);
    EXPECT_EQ(settings.fiscalPaper(), PrintPaperKind::receipt80);
    EXPECT_EQ(settings.repairLabelPaper(), PrintPaperKind::label80x50);
    EXPECT_TRUE(settings.drawerOpenOnCash());
    EXPECT_EQ(settings.drawerPin(), 0);
    // Constructing the object and reading defaults must not write; this has to be checked before
    // persist().
    EXPECT_TRUE(stored().isEmpty());

    settings.persist();
    const QVariantMap map = stored();
    EXPECT_EQ(map.size(), 18);
    // The types matter as well as the values, because loading rejects a value of the wrong type.
    EXPECT_EQ(map.value("showInvoicePrintPanel").typeId(), QMetaType::Bool);
    EXPECT_EQ(map.value("invoiceCopies").typeId(), QMetaType::Int);
    EXPECT_EQ(map.value("labelPaper").toString(), "label50x30");
    EXPECT_EQ(map.value("drawerPrinter").toString(), "");
}

TEST(PrintSettings, BadStoredValuesFallBackFieldByField)
{
    // Good and bad values share one map to show that a bad field does not discard its neighbours:
    // "a9" names no paper and 7 is not text, yet "receipt58" and pin 1 survive.
    store({{"invoicePaper", "a9"},
           {"labelPaper", 7},
           {"fiscalPaper", "receipt58"},
           {"invoiceCopies", -3},
           {"drawerOpenOnCash", "false"},
           {"drawerPin", 1},
           {"invoicePrinter", "HP_Office"}});
    PrintSettings settings;
    EXPECT_EQ(settings.invoicePaper(), PrintPaperKind::a4);
    EXPECT_EQ(settings.labelPaper(), PrintPaperKind::label50x30);
    EXPECT_EQ(settings.fiscalPaper(), PrintPaperKind::receipt58);
    EXPECT_EQ(settings.invoiceCopies(), 1);
    EXPECT_TRUE(settings.drawerOpenOnCash()); // text is the wrong type
    EXPECT_EQ(settings.drawerPin(), 1);
    EXPECT_EQ(settings.invoicePrinter(), "HP_Office");
}

TEST(PrintSettings, RolesPickPrinterPaperAndCopies)
{
    store({{"invoiceCopies", 12}, {"labelPrinter", "Zebra"}});
    PrintSettings settings;
    EXPECT_EQ(settings.copies(PrintRole::invoice), 12);
    EXPECT_EQ(settings.copies(PrintRole::fiscal), 1);
    EXPECT_EQ(settings.copies(PrintRole::repairLabel), 1);
    // With no printer of its own, the repair label borrows the label printer; its own name wins
    // once set.
    EXPECT_EQ(settings.printer(PrintRole::repairLabel), "Zebra");
    settings.setRepairLabelPrinter("Brother QL");
    EXPECT_EQ(settings.printer(PrintRole::repairLabel), "Brother QL");
    settings.setLabelPrinter("");
    settings.setRepairLabelPrinter("");
    EXPECT_EQ(settings.printer(PrintRole::repairLabel), "");
    // Paper is not borrowed the way the printer is: the label role's default is 50x30.
    EXPECT_EQ(settings.paper(PrintRole::repairLabel), PrintPaperKind::label80x50);
}

TEST(PrintSettings, ChangesPublishButStoreOnlyOnPersist)
{
    {
        PrintSettings settings;
        QSignalSpy spy(&settings, &PrintSettings::changed);
        settings.setInvoicePrinter("Oficina");
        // Setting the same value again must not signal, hence a count of 1.
        settings.setInvoicePrinter("Oficina");
        EXPECT_EQ(spy.count(), 1);
    }
    EXPECT_EQ(PrintSettings().invoicePrinter(), ""); // not persisted: gone after a restart
    {
        PrintSettings settings;
        settings.setInvoicePrinter("Oficina");
        settings.setFiscalPaper(PrintPaperKind::receipt110);
        settings.persist();
    }
    PrintSettings reloaded;
    EXPECT_EQ(reloaded.invoicePrinter(), "Oficina");
    EXPECT_EQ(reloaded.fiscalPaper(), PrintPaperKind::receipt110);
}

TEST(PrintTypes, PrinterKindFromName)
{
    // The kind is judged from the name alone.
    const std::pair<const char*, PrinterKind> cases[] = {
        {"EPSON TM-T20III", PrinterKind::receipt},   {"Brother QL-820NWB", PrinterKind::label},
        {"HKA80 Fiscal", PrinterKind::fiscal},       {"HP LaserJet Pro", PrinterKind::document},
        {"Generic PostScript Printer", PrinterKind::label}, {"Epson ET-2850", PrinterKind::receipt},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(classifyPrinter(QString::fromLatin1(name)), kind);
    }
}

TEST(PrintTypes, PaperSizesTitlesAndFamilies)
{
    EXPECT_EQ(allPrintPaperKinds().size(), 31);
    EXPECT_EQ(documentPaperKinds().size(), 24);
    // Sizes are in points, millimetres * 72 / 25.4: an 80 mm roll is 226.772 wide, and its height
    // of 841.890 is 297 mm.
    EXPECT_DOUBLE_EQ(paperSize(PrintPaperKind::a4).width(), 210 * 72.0 / 25.4);
    EXPECT_NEAR(paperSize(PrintPaperKind::receipt80).width(), 226.772, 0.001);
    EXPECT_NEAR(paperSize(PrintPaperKind::receipt80).height(), 841.890, 0.001);
    // Inch sizes are rounded to whole millimetres: 8.5 x 11 in is 215.9 x 279.4, shown as 216 and
    // 279.
    EXPECT_EQ(paperMillimeterLabel(PrintPaperKind::letter), QStringLiteral("216 \u00D7 279 mm"));
    EXPECT_EQ(paperMillimeterLabel(PrintPaperKind::statement), QStringLiteral("140 \u00D7 216 mm"));
    EXPECT_EQ(paperTitle(PrintPaperKind::label50x30), QStringLiteral("50\u00D730 mm"));
    EXPECT_EQ(paperKinds(PrintPaperFamily::isoB).first(), PrintPaperKind::b4);
    EXPECT_EQ(paperFamily(PrintPaperKind::oficio), PrintPaperFamily::northAmerica);
    // Papers are stored by raw name, so a kind that failed this round trip would be lost on
    // reload.
    for (PrintPaperKind kind : allPrintPaperKinds()) {
        EXPECT_EQ(fromRaw<PrintPaperKind>(rawValue(kind)), kind);
    }
    EXPECT_FALSE(fromRaw<PrintPaperKind>("a9").has_value());
    EXPECT_EQ(fromRaw<PrintRole>("repairLabel"), PrintRole::repairLabel);
}
