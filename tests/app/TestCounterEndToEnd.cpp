// The counter through the real window, built as the program builds it: a
// cash sale printed on a private CUPS queue with the drawer kicked, then a
// sale kept in the outbox while the server cannot be reached and sent once
// by the next sync.
#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "pos/CounterController.h"
#include "pos/POSView.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "sales/SalesListModel.h"
#include "sales/SalesListView.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/CounterShop.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/WriteFates.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/ElidedLineEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QTimer>
#include <QStandardPaths>
#include <QMessageBox>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

QString pdfText(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of the ticket cups-pdf wrote for an invoice, once it is whole.
QString ticketText(const QString& invoice)
{
    const QDir dir(PrivateCups::pdfOutputFolder());
    const QStringList found = dir.entryList({invoice + QStringLiteral("*.pdf")}, QDir::Files);
    if (found.isEmpty())
        return {};
    const QString text = pdfText(dir.filePath(found.first()));
    if (!text.contains(invoice))
        return {};
    QFile::remove(dir.filePath(found.first()));
    return text;
}

QString lastSpoolStatus()
{
    QString status;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT status FROM ob_spool ORDER BY id DESC LIMIT 1"), {},
                                         [&status](const SQLiteRow& r) { status = r.text(0); });
    return status;
}

// The digits of a money text ("$1,234.50" -> "123450"), whatever the
// grouping and the symbol.
QString counterMoneyDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

// The counter as a cashier finds it: the shell shown at `size` (and made
// the active window when the test needs the keyboard's focus), the counter
// open with its catalogue, customer and branch loaded.
void openCounter(OrbelPosApp& app, QSize size, POSView*& view, bool active = false)
{
    ASSERT_TRUE(apptest::showShell(app, size));
    if (active) {
        app.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window()));
    }
    app.nav().setSection(AppSection::pos);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((view = apptest::shownCounter(app)) != nullptr, 10000);
    const CounterController& pos = view->pos();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.catalog().isEmpty() && pos.selectedCustomer() && pos.selectedBranch(), 60000);
}

// A code typed into the counter's search field and Return, as a scanner sends it.
void scanIntoCounter(POSView* view, const QString& code)
{
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

using CounterEndToEnd = apptest::ProgramTest;

// A sale made at the counter against the development server is kept there as
// it was made: Ventas lists it with its customer, total and status, and its
// invoice shows its lines and prices.
TEST_F(CounterEndToEnd, ASaleMadeHereReadsInVentasWithItsLinesAndTotals)
{
    apptest::DevShopSignIn dev;
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);

    OrbelPosApp app;
    POSView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1280, 860), view));
    CounterController* pos = &view->pos();

    for (const char* code : {"V10", "V10", "V20"}) {
        scanIntoCounter(view, QString::fromLatin1(code));
        QCoreApplication::processEvents();
    }
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 2, 10000) << pos->errorText().toStdString();
    ORBEL_TRY_COMPARE(pos->cart().first().quantity() + pos->cart().last().quantity(), 3.0);
    double total = 0;
    QStringList names;
    for (const auto& line : pos->cart()) {
        total += line.subtotal();
        names << line.name();
    }
    ASSERT_GT(total, 0);
    const QString customer = pos->selectedCustomer()->name;
    QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->lastSaleInvoice().isEmpty() && pos->cart().isEmpty(), 30000)
        << pos->errorText().toStdString();
    const QString invoice = pos->lastSaleInvoice();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);

    app.nav().setSection(AppSection::sales);
    SalesListView* sales = nullptr;
    ORBEL_TRY_VERIFY((sales = app.window().findChild<SalesListView*>()) != nullptr);
    auto* list = sales->findChild<QListView*>(QStringLiteral("salesList"));
    ASSERT_NE(list, nullptr);
    QModelIndex row;
    const auto find = [&] {
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex index = list->model()->index(r, 0);
            if (index.data(SalesListModel::InvoiceRole).toString() == invoice)
                return index;
        }
        return QModelIndex();
    };
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((row = find()).isValid(), 30000) << invoice.toStdString();
    const QString expected = QString::number(total, 'f', 2).remove(QLatin1Char('.'));
    EXPECT_EQ(row.data(SalesListModel::ContactRole).toString(), customer);
    EXPECT_EQ(counterMoneyDigits(row.data(SalesListModel::TotalTextRole).toString()), expected)
        << row.data(SalesListModel::TotalTextRole).toString().toStdString();
    EXPECT_EQ(row.data(SalesListModel::StatusLabelRole).toString(), QStringLiteral("Pagada"));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    QLabel* tile = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((tile = sales->findChild<QLabel*>(QStringLiteral("tileTotalValue"))) != nullptr
                                      && counterMoneyDigits(tile->text()) == expected,
                                  20000)
        << (tile ? tile->text().toStdString() : std::string());
    QStringList shown;
    for (QLabel* name : sales->findChildren<QLabel*>(QStringLiteral("lineName")))
        shown << name->text();
    shown.sort();
    names.sort();
    EXPECT_EQ(shown, names);
    EXPECT_EQ(sales->findChild<QLabel*>(QStringLiteral("paperCustomer"))->text(), customer);
    apptest::endProgramWork();
}

// A new shop's first start against the development server: the counter opens
// on a location it can sell from, says which one, and keeps the cashier's
// choice of another when the window is rebuilt.
TEST_F(CounterEndToEnd, FirstStartSellsFromTheActiveBranchAndKeepsTheChosenOne)
{
    apptest::DevShopSignIn dev;
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);

    OrbelPosApp app;
    POSView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1100, 700), view, true));
    CounterController* pos = &view->pos();

    // The header names the branch the counter sells for.
    const QString active = pos->selectedBranch()->name;
    auto* chip = app.window().findChild<QToolButton*>(QStringLiteral("locationChip"));
    ASSERT_NE(chip, nullptr);
    ORBEL_TRY_COMPARE(chip->text(), active);

    // Nobody touched the branch: a scanned code sells.
    scanIntoCounter(view, QStringLiteral("V10"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 10000) << pos->errorText().toStdString();
    QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->lastSaleInvoice().isEmpty() && pos->cart().isEmpty(), 30000)
        << pos->errorText().toStdString();

    // Paid with the mouse: the next scan goes wherever the keyboard is, and
    // lands in the cart.
    ORBEL_TRY_VERIFY(view->findChild<QLineEdit*>(QStringLiteral("productSearch"))->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("V20"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 10000) << pos->errorText().toStdString();
    pos->clear();

    // The popover marks the active row; another choice is kept when the
    // window is rebuilt in another language and back.
    QTest::mouseClick(chip, Qt::LeftButton);
    QWidget* popover = nullptr;
    ORBEL_TRY_VERIFY((popover = app.window().findChild<QWidget*>(QStringLiteral("locationPopover"))) != nullptr
                     && popover->isVisible());
    const qint64 activeId = pos->selectedBranch()->id;
    const auto hintOf = [&popover](qint64 id) {
        QStringList texts;
        for (QLabel* label : popover->findChild<QPushButton*>(QStringLiteral("location_%1").arg(id))->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    EXPECT_TRUE(hintOf(activeId).contains(QStringLiteral("Ubicación activa"))) << hintOf(activeId).toStdString();
    const qint64 otherId = activeId == 1 ? 2 : 1;
    EXPECT_TRUE(hintOf(otherId).contains(QStringLiteral("Cambiar a esta ubicación")));
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("location_%1").arg(otherId)), Qt::LeftButton);
    ORBEL_TRY_COMPARE(pos->selectedBranch()->id, otherId);

    const QPointer<CounterController> before(pos);
    AppAppearance::shared().setLanguage(AppLang::en);
    AppAppearance::shared().setLanguage(AppLang::es);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(before.isNull() && (view = apptest::shownCounter(app)) != nullptr
                                      && view->pos().selectedBranch(),
                                  30000);
    EXPECT_EQ(view->pos().selectedBranch()->id, otherId);
    chip = app.window().findChild<QToolButton*>(QStringLiteral("locationChip"));
    ORBEL_TRY_COMPARE(chip->text(), view->pos().selectedBranch()->name);
    // While the development server still answers.
    apptest::endProgramWork();
}

TEST_F(CounterEndToEnd, CashSalePrintsKicksTheDrawerAndAnOfflineSaleIsSentOnceLater)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();

    FakeBackend server;
    // The sync's clock, real but for minutes the test moves it ahead by.
    struct AheadClock : SyncClock {
        QDateTime now() const override { return QDateTime::currentDateTime().addSecs(ahead); }
        qint64 ahead = 0;
    };
    const auto clock = std::make_shared<AheadClock>();
    SyncEngine::shared().setClock(clock);
    const auto restoreClock = qScopeGuard([] { SyncEngine::shared().setClock(std::make_shared<SyncClock>()); });
    apptest::storeSession(server, QStringLiteral("tok-e2e"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.create", "sell.view", "customer.view", "customer.create"});
    orbel::test::CounterShop shop(server);
    // In stock at both locations, whichever the counter opens on.
    shop.addProduct(6, QStringLiteral("Adaptador HDMI"), 12.5, 10, 10, {}, QStringLiteral("Cables"));
    bool unreachable = false;
    server.setGuard([&unreachable](const FakeBackend::Request& request) -> std::optional<FakeBackend::Reply> {
        if (unreachable)
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        Q_UNUSED(request);
        return std::nullopt;
    });

    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    settings.setFiscalEnabled(false);
    settings.setDrawerEnabled(true);
    settings.setDrawerPrinter(QStringLiteral("Drawer"));
    settings.setDrawerOpenOnCash(true);
    QFile::remove(cups.capturePath());

    OrbelPosApp app;
    POSView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1400, 860), view));
    CounterController& pos = view->pos();

    // Part of a name, Return: the best match goes into the cart.
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Adapta"));
    QTest::keyClick(field, Qt::Key_Return);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos.cart().size(), 1, 10000);
    EXPECT_EQ(pos.cart().first().name(), QStringLiteral("Adaptador HDMI"));
    const QString total = QString::number(pos.calculatedAmounts().grandTotal(), 'f', 2);

    const int sentBefore = server.requestCount("POST", QStringLiteral("sell"));
    QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.lastSaleInvoice().isEmpty() && pos.cart().isEmpty(), 30000)
        << pos.errorText().toStdString() << " / " << pos.infoText().toStdString();
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), sentBefore + 1);
    const QString invoice = pos.lastSaleInvoice();
    EXPECT_EQ(lastSpoolStatus(), QStringLiteral("acked"));
    QString ticket;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!(ticket = ticketText(invoice)).isEmpty(), 120000);
    EXPECT_TRUE(ticket.contains(QStringLiteral("Adaptador HDMI"))) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains(total)) << ticket.toStdString();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(cups.capturePath()).size() > 0, 60000);

    // A notice goes 3.2 s after any notice shows, the newer included: let the
    // first sale's go before the next sale's is read.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos.infoText().isEmpty(), 30000);

    // The server stops answering: the next sale stays in the outbox and the
    // banner says which road it took.
    unreachable = true;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((view = apptest::shownCounter(app)) != nullptr, 10000);
    field = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Cable"));
    QTest::keyClick(field, Qt::Key_Return);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos.cart().size(), 1, 10000);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos.cart().isEmpty() && !pos.isSubmitting(), 30000);
    // The connection dropped after the request left: the server may hold the
    // sale, so it is looked up there before it is posted again.
    EXPECT_EQ(lastSpoolStatus(), QStringLiteral("unsure"));
    auto* banner = view->findChild<QLabel*>(QStringLiteral("bannerText"));
    EXPECT_TRUE(banner->text().contains(QStringLiteral("puede haberla recibido"))
                || banner->text().startsWith(QStringLiteral("Sin red. Factura ")))
        << banner->text().toStdString();

    // The counter shows what waits for the server.
    auto* mark = view->findChild<QLabel*>(QStringLiteral("outboxMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->text().contains(QStringLiteral("1 por enviar"))) << mark->text().toStdString();

    // Reachable again: without anybody touching anything the sale is looked
    // up a while after its send, again later, then posted once and
    // acknowledged (the sync's clock runs those minutes ahead here).
    const int sentBeforeSync = server.requestCount("POST", QStringLiteral("sell"));
    const auto lookups = [&server] {
        int n = 0;
        for (const FakeBackend::Request& r : server.requests("GET", QStringLiteral("sell")))
            n += r.queryValue(QStringLiteral("start_date")).has_value() ? 1 : 0;
        return n;
    };
    const int lookupsBefore = lookups();
    unreachable = false;
    clock->ahead += 180;
    SyncEngine::shared().requestSync(QStringLiteral("outbox"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(lookups() > lookupsBefore, 60000);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), sentBeforeSync);
    clock->ahead += 600;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    SyncEngine::shared().requestSync(QStringLiteral("outbox"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(lastSpoolStatus(), QStringLiteral("acked"), 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), sentBeforeSync + 1);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(mark->isHidden(), 10000);
}

// A start while the server is down, on an account that has synced before:
// the shell opens from this computer's store; once the server answers, the
// counter's options and the user's own name appear without anybody touching
// anything.
TEST_F(CounterEndToEnd, AStartWithTheServerDownFillsTheCounterAndTheNameOnceItAnswers)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-down"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.create", "sell.view", "customer.view"});
    orbel::test::CounterShop shop(server);
    bool down = false;
    server.setGuard([&down](const FakeBackend::Request&) -> std::optional<FakeBackend::Reply> {
        if (down)
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        return std::nullopt;
    });
    const auto optionsShown = [](POSView* view) {
        auto* services = view ? view->findChild<QWidget*>(QStringLiteral("tosPicker")) : nullptr;
        return services && services->isVisible();
    };
    const auto chipName = [](OrbelPosApp& app) {
        auto* name = app.window().findChild<QLabel*>(QStringLiteral("userChipName"));
        return name ? name->text() : QString();
    };
    {
        // The account's first start, online: it downloads what it sells.
        OrbelPosApp first;
        ASSERT_TRUE(apptest::showShell(first, QSize(1400, 860)));
        first.nav().setSection(AppSection::pos);
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(optionsShown(apptest::shownCounter(first)), 30000);
        EXPECT_TRUE(chipName(first).contains(QStringLiteral("Ana"))) << chipName(first).toStdString();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
        apptest::endProgramWork();
    }

    down = true;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1400, 860)));
    app.nav().setSection(AppSection::pos);
    POSView* view = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((view = apptest::shownCounter(app)) != nullptr, 10000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    EXPECT_FALSE(optionsShown(view));
    EXPECT_FALSE(chipName(app).contains(QStringLiteral("Ana"))) << chipName(app).toStdString();

    // The server answers again: nothing is touched.
    down = false;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(optionsShown(apptest::shownCounter(app)), 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(chipName(app).contains(QStringLiteral("Ana")), 10000) << chipName(app).toStdString();
}

// At the smallest window the program takes, the counter's customer and
// product fields read whole in each language, and the Arabic search hint,
// which mixes Latin codes into Arabic, reads right to left. Past the dark
// sign-in, the menu bar follows the light look again.
TEST_F(CounterEndToEnd, TheSmallestWindowShowsTheCustomerAndSearchFieldsWhole)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1024, 690)));
    app.nav().setSection(AppSection::pos);
    const AppLang before = AppAppearance::shared().language();
    const AppThemeMode beforeMode = AppAppearance::shared().mode();
    const auto restore = qScopeGuard([before, beforeMode] {
        AppAppearance::shared().setLanguage(before);
        AppAppearance::shared().setMode(beforeMode);
    });
    AppAppearance::shared().setMode(AppThemeMode::light);
    EXPECT_GT(app.window().menuBar()->palette().color(QPalette::Window).lightnessF(), 0.65);
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(rawValue(lang).toStdString());
        AppAppearance::shared().setLanguage(lang);
        POSView* view = nullptr;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((view = apptest::shownCounter(app)) != nullptr && view->pos().selectedCustomer()
                                          && view->layoutDirection() == (lang == AppLang::ar ? Qt::RightToLeft : Qt::LeftToRight),
                                      60000);
        QCoreApplication::processEvents();
        auto* customer = view->findChild<ElidedLineEdit*>(QStringLiteral("customerSearch"));
        ASSERT_NE(customer, nullptr);
        EXPECT_FALSE(customer->shownText().endsWith(QChar(0x2026))) << customer->shownText().toStdString();
        auto* search = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
        ASSERT_NE(search, nullptr);
        EXPECT_LE(search->fontMetrics().horizontalAdvance(search->placeholderText()), search->width() - 8)
            << search->placeholderText().toStdString();
        EXPECT_EQ(search->placeholderText().isRightToLeft(), lang == AppLang::ar) << search->placeholderText().toStdString();
    }
    apptest::endProgramWork();
}

// A customer picked with the keyboard or the mouse hands the keyboard back to
// the scan field, so the next scans land in the cart; a code that finds
// nothing leaves the field ready for the next one instead of gluing them.
TEST_F(CounterEndToEnd, ScansAfterACustomerPickOrAnUnknownCodeLandInTheCart)
{
    apptest::DevShopSignIn dev;
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
    OrbelPosApp app;
    POSView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1100, 700), view, true));
    CounterController* pos = &view->pos();
    auto* scan = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    auto* customer = view->findChild<QLineEdit*>(QStringLiteral("customerSearch"));
    const auto shownRows = [view] {
        QList<QAbstractButton*> shown;
        for (auto* row : view->findChildren<QAbstractButton*>(QStringLiteral("customerRow"))) {
            if (row->isVisible())
                shown << row;
        }
        return shown;
    };
    const auto scanCode = [](const QString& code) {
        QTest::keyClicks(QApplication::focusWidget(), code);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };

    // Clicking the default customer selects its name: typing replaces it,
    // and words are found in any order.
    QTest::mouseClick(customer, Qt::LeftButton, {}, customer->rect().center());
    ORBEL_TRY_VERIFY(customer->hasFocus());
    ORBEL_TRY_COMPARE(customer->selectedText(), customer->text());
    QTest::keyClicks(customer, QStringLiteral("vega jorge"));
    EXPECT_EQ(customer->text(), QStringLiteral("vega jorge"));
    const auto onlyJorgeVega = [&] {
        const QList<QAbstractButton*> rows = shownRows();
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](QAbstractButton* r) {
            return r->accessibleName() == QStringLiteral("Jorge Vega");
        });
    };
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(onlyJorgeVega(), 10000) << [&] {
        QStringList names;
        for (auto* r : shownRows())
            names << r->accessibleName();
        return names.join(QLatin1Char('|')).toStdString();
    }();
    // By the keyboard.
    QTest::keyClick(customer, Qt::Key_Down);
    QTest::keyClick(customer, Qt::Key_Return);
    ORBEL_TRY_VERIFY(pos->selectedCustomer() && pos->selectedCustomer()->name == QStringLiteral("Jorge Vega"))
        << (pos->selectedCustomer() ? pos->selectedCustomer()->name.toStdString() : std::string("none"));
    ORBEL_TRY_VERIFY(scan->hasFocus());
    scanCode(QStringLiteral("V10"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 10000) << pos->errorText().toStdString();

    // By the mouse.
    QTest::mouseClick(customer, Qt::LeftButton, {}, customer->rect().center());
    ORBEL_TRY_VERIFY(customer->hasFocus() && customer->selectedText() == customer->text());
    QTest::keyClicks(customer, QStringLiteral("Luis"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!shownRows().isEmpty() && shownRows().first()->accessibleName().startsWith(QStringLiteral("Luis")),
                                  10000) << customer->text().toStdString() << " " << [&] {
        QStringList names;
        for (auto* r : shownRows())
            names << r->accessibleName();
        return names.join(QLatin1Char('|')).toStdString();
    }();
    const QString picked = shownRows().first()->accessibleName();
    QTest::mouseClick(shownRows().first(), Qt::LeftButton);
    ORBEL_TRY_VERIFY(pos->selectedCustomer() && pos->selectedCustomer()->name == picked);
    ORBEL_TRY_VERIFY(scan->hasFocus());
    scanCode(QStringLiteral("V20"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 2, 10000) << pos->errorText().toStdString();
    EXPECT_EQ(pos->selectedCustomer()->name, picked);

    // An unknown code says so, then the next scan reads alone.
    scanCode(QStringLiteral("7790001"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(pos->errorText().contains(QStringLiteral("7790001")), 10000);
    ORBEL_TRY_VERIFY(scan->hasFocus() && (scan->text().isEmpty() || scan->selectedText() == scan->text()));
    scanCode(QStringLiteral("V30"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 3, 10000) << pos->errorText().toStdString();
    EXPECT_FALSE(pos->errorText().contains(QStringLiteral("7790001V30")));
    apptest::endProgramWork();
}

// A ticket the spooler refuses after a sale is no silent loss: the counter's
// banner names the invoice and the spooler's reason.
TEST_F(CounterEndToEnd, ATicketTheSpoolerRefusesSaysWhyOnTheCounter)
{
    PrivateCups cups;
    if (!cups.startRefusing())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();

    apptest::DevShopSignIn dev;
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    settings.setFiscalEnabled(false);
    settings.setDrawerEnabled(false);
    const auto restore = qScopeGuard([&settings] { settings.setAutoPrintInvoiceAfterSale(false); });

    OrbelPosApp app;
    POSView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1100, 700), view));
    CounterController* pos = &view->pos();
    scanIntoCounter(view, QStringLiteral("V10"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 10000) << pos->errorText().toStdString();
    QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos->lastSaleInvoice().isEmpty() && pos->cart().isEmpty(), 30000)
        << pos->errorText().toStdString();
    const QString invoice = pos->lastSaleInvoice();
    auto* banner = view->findChild<QLabel*>(QStringLiteral("bannerText"));
    ASSERT_NE(banner, nullptr);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(banner->isVisible() && banner->text().contains(QStringLiteral("no se imprimió")), 60000)
        << banner->text().toStdString();
    EXPECT_TRUE(banner->text().contains(invoice)) << banner->text().toStdString();
    EXPECT_TRUE(banner->text().contains(QStringLiteral("no aceptó el trabajo"))) << banner->text().toStdString();
    apptest::endProgramWork();
}

// With no printer on this computer, a sale's ticket is offered as a PDF:
// the program's save dialog starts in the user's documents folder (the home
// folder while there is none), and once saved the counter says where the
// file went.
TEST_F(CounterEndToEnd, ATicketSavedAsPdfStartsInDocumentsAndTheCounterSaysWhereItWent)
{
    apptest::DevShopSignIn dev;
    PrintSettings& settings = PrintSettings::shared();
    settings.setAutoPrintInvoiceAfterSale(true);
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setFiscalEnabled(false);
    settings.setDrawerEnabled(false);
    const auto restore = qScopeGuard([&settings] { settings.setAutoPrintInvoiceAfterSale(false); });

    // Answers the offer and the save dialog as a cashier would: "Guardar
    // como PDF", then the file's name in the folder the dialog opened on.
    QString openedIn;
    QString savedAs;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* offer = qobject_cast<QMessageBox*>(modal); offer && offer->objectName() == QStringLiteral("noPrinterOffer")) {
            for (QAbstractButton* button : offer->buttons()) {
                if (button->text() == QStringLiteral("Guardar como PDF"))
                    button->click();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible() && savedAs.isEmpty()) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return;
            openedIn = dialog->directory().absolutePath();
            const QString file = QStringLiteral("ticket-%1.pdf").arg(QDateTime::currentMSecsSinceEpoch());
            savedAs = openedIn + QLatin1Char('/') + file;
            name->setText(file);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    answer.start();

    OrbelPosApp app;
    POSView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1100, 700), view));
    CounterController* pos = &view->pos();
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_NE(documents, home);
    QDir(documents).removeRecursively();
    for (const bool withDocuments : {false, true}) {
        SCOPED_TRACE(withDocuments ? "documents folder" : "no documents folder");
        if (withDocuments) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        openedIn.clear();
        savedAs.clear();
        scanIntoCounter(view, QStringLiteral("V10"));
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 10000) << pos->errorText().toStdString();
        QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!savedAs.isEmpty() && QFileInfo::exists(savedAs), 60000)
            << pos->errorText().toStdString() << " " << QDir(openedIn).entryList(QDir::Files).join(",").toStdString();
        EXPECT_EQ(openedIn.toStdString(), (withDocuments ? QDir(documents) : QDir(home)).absolutePath().toStdString());
        auto* banner = view->findChild<QLabel*>(QStringLiteral("bannerText"));
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(banner->isVisible() && banner->toolTip().contains(savedAs), 30000)
            << banner->toolTip().toStdString();
        EXPECT_TRUE(pos->errorText().isEmpty()) << pos->errorText().toStdString();
        QFile pdf(savedAs);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    }
    apptest::endProgramWork();
}

// A sale paid at the counter reaches a shop's server that numbers its own
// sales, and the reply is lost; the program is then torn down as a kill
// would leave it. Started again on the same home, the sale is found on the
// server instead of being posted again: one sale there, listed in Ventas
// with the server's number.
TEST_F(CounterEndToEnd, ASaleWhoseReplyWasLostBeforeAKillIsOnTheServerOnceAfterTheRestart)
{
    orbel::dev::DevShop::Options options;
    options.saleFates = {orbel::test::WriteFate::dropReply};
    apptest::DevShopSignIn dev(options);
    PrintSettings::shared().setAutoPrintInvoiceAfterSale(false);
    // The sync's clock: the look-up's wait passes when the test says so.
    auto clock = std::make_shared<ManualSyncClock>();
    clock->setNow(QDateTime::currentDateTime());
    SyncEngine::shared().setClock(clock);
    const auto restoreClock = qScopeGuard([] { SyncEngine::shared().setClock(std::make_shared<SyncClock>()); });
    const qsizetype before = dev.shop.sales().size();

    QString uuid;
    QString tillNumber;
    {
        OrbelPosApp app;
        POSView* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCounter(app, QSize(1280, 860), view));
        CounterController* pos = &view->pos();
        scanIntoCounter(view, QStringLiteral("V10"));
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos->cart().size(), 1, 10000) << pos->errorText().toStdString();
        QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("cashButton")), Qt::LeftButton);
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(lastSpoolStatus(), QStringLiteral("unsure"), 30000);
        ASSERT_EQ(dev.shop.sales().size(), before + 1) << "stored by the server";
        AppDatabase::shared().store()->query(QStringLiteral("SELECT uuid FROM ob_spool ORDER BY id DESC LIMIT 1"), {},
                                             [&uuid](const SQLiteRow& r) { uuid = r.text(0); });
        AppDatabase::shared().store()->query(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE uuid=?"), {uuid},
                                             [&tillNumber](const SQLiteRow& r) { tillNumber = r.text(0); });
        // Killed: nothing more is written, the window and the session go.
        apptest::endProgramWork();
    }

    // Ending the program's work gives the engine a real clock again: the
    // restarted program reads the hand-driven one, 3 minutes later.
    clock->advance(std::chrono::minutes(3));
    SyncEngine::shared().setClock(clock);
    QJsonObject stored;
    for (const QJsonObject& sale : dev.shop.sales()) {
        if (sale.value("local_invoice_no").toString() == tillNumber)
            stored = sale;
    }
    ASSERT_FALSE(stored.isEmpty()) << tillNumber.toStdString();
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(lastSpoolStatus(), QStringLiteral("acked"), 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning(), 60000);
    EXPECT_EQ(dev.shop.sales().size(), before + 1);
    QString invoice;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE uuid=?"), {uuid},
                                         [&invoice](const SQLiteRow& r) { invoice = r.text(0); });
    EXPECT_EQ(invoice, stored.value("invoice_no").toString());

    app.nav().setSection(AppSection::sales);
    SalesListView* sales = nullptr;
    ORBEL_TRY_VERIFY((sales = app.window().findChild<SalesListView*>()) != nullptr);
    auto* list = sales->findChild<QListView*>(QStringLiteral("salesList"));
    ASSERT_NE(list, nullptr);
    const auto listed = [&] {
        int found = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            found += list->model()->index(r, 0).data(SalesListModel::InvoiceRole).toString() == invoice ? 1 : 0;
        return found;
    };
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(listed(), 1, 30000) << invoice.toStdString();
    apptest::endProgramWork();
}
