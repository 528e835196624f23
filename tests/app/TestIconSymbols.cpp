// Symbols the screens choose through variables (sections, Help articles,
// hub pages, list kinds, payment methods, movement styles) all have icons,
// and the sections each have their own.
#include "AppTestSupport.h"

#include "app/AppSectionInfo.h"
#include "app/HelpArticle.h"
#include "app/OrbelPosApp.h"
#include "app/SyncPaneController.h"
#include "backend/AppSection.h"
#include "catalog/CatalogRow.h"
#include "catalog/CatalogSimpleListController.h"
#include "catalog/ProductHubRoute.h"
#include "catalog/ProductHubView.h"
#include "catalog/StockHistory.h"
#include "fiscal/FiscalPhase.h"
#include "pos/MultiplePaySheet.h"
#include "sales/InvoiceEditView.h"
#include "ui/Icons.h"

#include <QGuiApplication>
#include <QIcon>
#include <QSet>

#include <gtest/gtest.h>

using IconSymbolsTest = apptest::ProgramTest;

// Gathers the symbols that code picks at run time, then looks each up. The table counts as lacking
// a symbol when its resource path comes back empty, so one missing entry fails here instead of
// leaving a screen without its picture.
TEST_F(IconSymbolsTest, SymbolsChosenThroughVariablesAreInTheTable)
{
    QStringList chosen;
    for (const AppSection section : allAppSections())
        chosen << AppSectionInfo::icon(section);
    for (const HelpArticle& article : HelpArticle::all())
        chosen << article.icon;
    // Both groups of hub routes are joined so one loop covers them.
    for (const ProductHubRoute route : ProductHubView::mainRoutes() + ProductHubView::settingsRoutes())
        chosen << ProductHubView::icon(route);
    for (const CatalogKind kind : {CatalogKind::units, CatalogKind::categories, CatalogKind::brands, CatalogKind::warranties})
        chosen << CatalogSimpleListController::sheetIcon(kind);
    // These names are written out by hand, as are the codes and types below, so a new one is
    // checked only once it is added to its list.
    for (const char* kind : {"sell", "sell_update", "expense_create", "purchase_create", "repair_create", "fiscal", "other"})
        chosen << SyncPaneController::kindIcon(QString::fromLatin1(kind));
    for (const char* code : {"cash", "card", "yappy", "bank_transfer", "cheque", "other"}) {
        chosen << InvoiceEditView::methodIcon(QString::fromLatin1(code)) << MultiplePaySheet::paySymbol(QString::fromLatin1(code));
    }
    for (const FiscalPhase phase : {FiscalPhase::authorized, FiscalPhase::rejected, FiscalPhase::retry})
        chosen << FiscalPhases::symbol(phase);
    // Read as UTF-8 because "Devolución" has an accented letter, which Latin-1 would turn into two
    // wrong characters.
    for (const char* type : {"Venta", "Compra", "Stock inicial", "Ajuste", "Devolución", "Otro"}) {
        // Each type is asked with +1 and -1, since the style takes the quantity and its symbol may
        // differ by direction.
        chosen << StockHistory::moveStyle(QString::fromUtf8(type), 1, Qt::blue).symbol
               << StockHistory::moveStyle(QString::fromUtf8(type), -1, Qt::blue).symbol;
    }
    for (const QString& symbol : chosen) {
        SCOPED_TRACE(symbol.toStdString());
        // A non-fatal check, so one run names every missing symbol.
        EXPECT_FALSE(Icons::resourcePath(symbol).isEmpty());
    }
}

TEST_F(IconSymbolsTest, EverySectionHasItsOwnIcon)
{
    // Keyed by the resolved file, not the symbol's name: two names that lead to one picture still
    // count as a clash.
    QHash<QString, AppSection> byIcon;
    for (const AppSection section : allAppSections()) {
        const QString file = Icons::resourcePath(AppSectionInfo::icon(section));
        // Fatal, because an empty path used as a key would make unrelated sections appear to share
        // an icon.
        ASSERT_FALSE(file.isEmpty()) << rawValue(section).toStdString();
        // The other section is looked up for the message only when the check fails, so the key is
        // then present.
        EXPECT_FALSE(byIcon.contains(file)) << rawValue(section).toStdString() << " looks like "
                                            << rawValue(byIcon.value(file)).toStdString();
        byIcon.insert(file, section);
    }
}

TEST_F(IconSymbolsTest, TheProgramCarriesItsMarkAndDesktopName)
{
    // Built for its side effects: the icon and the desktop name are read back from QGuiApplication
    // afterwards.
    OrbelPosApp app;
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
    // QIcon has no equality operator, so the two are compared as pixels drawn at one size.
    EXPECT_EQ(icon.pixmap(48, 48).toImage(), Icons::appIcon().pixmap(48, 48).toImage());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.orbelpos.OrbelPos"));
}
