#include "SalesFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "printing/InvoicePrintTemplate.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sales/InvoicePaperView.h"
#include "sales/SalesController.h"
#include "sales/SalesListModel.h"
#include "sales/SalesListView.h"
#include "sales/SalesRowDelegate.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/ElidedLabel.h"
#include "support/ScreenLooks.h"
#include "support/ScreenChecks.h"
#include "support/ListFit.h"
#include "ui/FilterLaunchButton.h"
#include "ui/FilterSummaryStrip.h"

#include <QApplication>
#include <QDate>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::SalesShop;

namespace salestest {
namespace {

class SalesListViewTest : public SalesFixture
{
protected:
    void SetUp() override
    {
        SalesFixture::SetUp();
        shop->seedShop(QDate::currentDate());
        vm.filters().rangeIndex = 4;
        session = std::make_unique<AuthSession>();
    }

    void showView()
    {
        view = std::make_unique<SalesListView>(vm, *session, nav);
        view->resize(1200, 800);
        view->show();
    }

    template<typename T>
    T* child(const char* name) const
    {
        T* found = view->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QStringList labelTexts(const char* name) const
    {
        QStringList out;
        for (QLabel* label : view->findChildren<QLabel*>(QLatin1String(name)))
            out << label->text();
        return out;
    }

    SalesController vm;
    AppNav nav;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<SalesListView> view;
};

TEST_F(SalesListViewTest, FirstAppearanceLoadsThenModesReloadOnlyOnChange)
{
    showView();
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 1);
    ORBEL_TRY_VERIFY(!vm.isLoading());
    EXPECT_EQ(child<QLabel>("salesTitle")->text(), "Ventas");
    EXPECT_EQ(child<QLabel>("salesCount")->text(), "5 documentos");
    EXPECT_EQ(child<FilterSummaryStrip>("salesTotals")->paidText(), "$155.00");
    EXPECT_EQ(child<QListView>("salesList")->model()->rowCount(), 5);

    QTest::mouseClick(child<QToolButton>("salesMode_sales"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount("GET", "sell"), 1) << "the selected mode does not reload";

    QTest::mouseClick(child<QToolButton>("salesMode_drafts"), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 2);
    // The count keeps its plural word in Spanish, one document or many.
    ORBEL_TRY_COMPARE(child<QLabel>("salesCount")->text(), QStringLiteral("1 documento"));
    EXPECT_EQ(child<QLabel>("salesTitle")->text(), "Borradores");
    EXPECT_EQ(nav.salesDocumentMode(), "drafts");

    // Back in the section: the mode stays, nothing is loaded.
    view.reset();
    showView();
    QCoreApplication::processEvents();
    EXPECT_TRUE(child<QToolButton>("salesMode_drafts")->isChecked());
    EXPECT_EQ(child<QLabel>("salesTitle")->text(), "Borradores");
    EXPECT_EQ(server.requestCount("GET", "sell"), 2);
}

// Ventas shown again after a sale made at the counter and a sale edited
// there: the new sale is listed, the edited one shows the server's new total,
// and the edit's own copy here (same number, not yet known by the server's
// id) is neither listed nor summed beside it.
TEST_F(SalesListViewTest, ShownAgainItListsWhatWasRecordedMeanwhile)
{
    showView();
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 1);
    ORBEL_TRY_VERIFY(!vm.isLoading());
    const int listed = child<QListView>("salesList")->model()->rowCount();
    const double total = vm.totalAmount();
    view->hide();

    storeLocalSale(QStringLiteral("U-NEW"), QStringLiteral("L-0042"), QStringLiteral("Ana Pérez"), 12.5);
    shop->saleById(8105)->insert("final_total", 47);
    storeLocalSale(QStringLiteral("U-EDIT"), QStringLiteral("F-8105"), QStringLiteral("Jorge Pérez"), 47);
    SyncEngine::shared().refreshPendingOutbox();
    view->show();
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 2);
    ORBEL_TRY_VERIFY(!vm.isLoading());
    ORBEL_TRY_COMPARE(child<QListView>("salesList")->model()->rowCount(), listed + 1);
    QStringList numbers;
    for (const RemoteSale& row : vm.rows())
        numbers << row.invoiceNo;
    EXPECT_TRUE(numbers.contains(QStringLiteral("L-0042"))) << numbers.join(u',').toStdString();
    EXPECT_EQ(numbers.count(QStringLiteral("F-8105")), 1) << numbers.join(u',').toStdString();
    // 12.50 sold and 12.00 more on the edited sale.
    EXPECT_NEAR(vm.totalAmount(), total + 24.5, 0.001);
}

// The sale open in the detail pane, edited at the counter meanwhile: shown
// again, the pane shows the sale as the list does, never its old total.
TEST_F(SalesListViewTest, TheOpenSaleIsShownAsEditedWhenTheListIsAgain)
{
    showView();
    ORBEL_TRY_VERIFY(vm.hasLoaded() && !vm.isLoading());
    std::optional<RemoteSale> row;
    for (const RemoteSale& listed : vm.rows()) {
        if (listed.id == 8105)
            row = listed;
    }
    ASSERT_TRUE(row);
    awaitTask(vm.open(*row, token));
    ASSERT_TRUE(vm.detail());
    EXPECT_NE(JSONValue::toDouble(vm.detail()->value("final_total")), 47);
    view->hide();

    shop->saleById(8105)->insert("final_total", 47);
    storeLocalSale(QStringLiteral("U-EDIT"), QStringLiteral("F-8105"), QStringLiteral("Jorge Pérez"), 47);
    SyncEngine::shared().refreshPendingOutbox();
    view->show();
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 2);
    ORBEL_TRY_VERIFY(!vm.isLoading());
    ORBEL_TRY_VERIFY(vm.selected() && vm.selected()->total == 47);
    ORBEL_TRY_VERIFY(vm.detail() && JSONValue::toDouble(vm.detail()->value("final_total")) == 47);
}

TEST_F(SalesListViewTest, FocusedSaleOpensOnceAfterTheFirstLoad)
{
    nav.openSale(8105);
    showView();
    ORBEL_TRY_VERIFY(vm.selected().has_value());
    EXPECT_EQ(vm.selected()->invoiceNo, "F-8105") << "opened from its list row";
    EXPECT_FALSE(nav.salesFocusId());
    EXPECT_EQ(nav.salesDocumentMode(), "sales");

    // An id that is not listed opens a placeholder the server completes.
    nav.openSale(8103);
    ORBEL_TRY_VERIFY(vm.selected() && vm.selected()->id == 8103);
    EXPECT_EQ(vm.selected()->invoiceNo, "#8103");
    ORBEL_TRY_COMPARE(vm.detail()->value("invoice_no").toString(), QStringLiteral("SUS-8103"));
    EXPECT_FALSE(nav.salesFocusId());
}

TEST_F(SalesListViewTest, EmptyStateWidensThePeriodAndSearchReloadsOnReturnAndClear)
{
    shop->sales.clear();
    vm.filters().rangeIndex = 3;
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.hasLoaded());
    auto* stack = child<QListView>("salesList")->parentWidget();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(child<QLabel>("salesEmptyText")->text(), "No hay facturas en este periodo.");
    EXPECT_TRUE(child<QWidget>("salesEmpty")->isVisible());
    EXPECT_EQ(child<FilterLaunchButton>("salesFilterButton")->count(), 1);
    QTest::mouseClick(child<QPushButton>("salesShowAll"), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 2);
    EXPECT_EQ(vm.filters().rangeIndex, 4);
    EXPECT_FALSE(server.requests("GET", "sell").last().queryValue("start_date"));
    ORBEL_TRY_COMPARE(child<FilterLaunchButton>("salesFilterButton")->count(), 0);

    auto* clear = child<QToolButton>("salesClearSearch");
    EXPECT_TRUE(clear->isHidden());
    QTest::keyClicks(child<QLineEdit>("salesSearch"), "ana");
    EXPECT_FALSE(clear->isHidden());
    EXPECT_EQ(server.requestCount("GET", "sell"), 2) << "typing loads nothing";
    QTest::keyClick(child<QLineEdit>("salesSearch"), Qt::Key_Return);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 3);
    EXPECT_EQ(server.requests("GET", "sell").last().queryValue("search"), "ana");
    QTest::mouseClick(clear, Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), 4);
    EXPECT_TRUE(clear->isHidden());
    EXPECT_FALSE(server.requests("GET", "sell").last().queryValue("search"));
}

// The empty list's message, its button and the refresh button's help read
// in the chosen language.
TEST_F(SalesListViewTest, TheEmptyStateAndRefreshFollowTheLanguage)
{
    shop->sales.clear();
    const QStringList spanish = {"No hay facturas en este periodo.", "Mostrar todas", "Actualizar"};
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        showView();
        ORBEL_TRY_VERIFY(!vm.isLoading() && vm.hasLoaded() && child<QWidget>("salesEmpty")->isVisible());
        const QStringList shown = orbel::test::visibleTexts(view.get()) << child<QToolButton>("salesRefresh")->toolTip();
        const QStringList amiss = orbel::test::spanishTextsAmiss(shown, spanish, lang == AppLang::es);
        EXPECT_TRUE(amiss.isEmpty()) << amiss.join(u'|').toStdString();
    }
    orbel::test::restoreAppearance();
}

TEST_F(SalesListViewTest, AnEmptyListWhileLoadingIsNotTheEmptyState)
{
    shop->sales.clear();
    server.on("GET", "sell", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}).delayed(300));
    showView();
    ORBEL_TRY_VERIFY(vm.isLoading());
    EXPECT_FALSE(child<QWidget>("salesEmpty")->isVisible());
    EXPECT_TRUE(child<QListView>("salesList")->isVisible());
    // The load is told in words under the title, not by a flat teal bar
    // beside "Filtros" that looks like a stray mark.
    for (const QProgressBar* bar : view->findChildren<QProgressBar*>())
        EXPECT_FALSE(bar->isVisible()) << bar->objectName().toStdString();
    EXPECT_TRUE(labelTexts("salesCount").join(u' ').contains(QStringLiteral("Actualizando")));
    ORBEL_TRY_VERIFY(!vm.isLoading());
    EXPECT_TRUE(child<QWidget>("salesEmpty")->isVisible());
    EXPECT_FALSE(labelTexts("salesCount").join(u' ').contains(QStringLiteral("Actualizando")));
}

// In a narrow pane the count line ends in "…" rather than being cut through
// a word while it says the list is being brought up to date; and in the dark
// look the symbols of the empty list and of the empty invoice pane read.
TEST_F(SalesListViewTest, TheCountLineEndsInAnEllipsisAndEmptySymbolsReadInDark)
{
    AppAppearance::installOnApplication();
    orbel::test::wear(orbel::test::kScreenLooks[2]);
    ASSERT_TRUE(orbel::test::kScreenLooks[2].dark());
    shop->sales.clear();
    server.on("GET", "sell", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}).delayed(300));
    view = std::make_unique<SalesListView>(vm, *session, nav);
    view->resize(1100, 700);
    view->show();
    ORBEL_TRY_VERIFY(vm.isLoading());
    QCoreApplication::processEvents();
    auto* count = child<QLabel>("salesCount");
    ASSERT_TRUE(count->text().contains(QStringLiteral("Actualizando")));
    if (count->fontMetrics().horizontalAdvance(count->text()) > count->contentsRect().width()) {
        auto* elided = qobject_cast<ElidedLabel*>(count);
        ASSERT_NE(elided, nullptr) << "cut without an ellipsis";
        EXPECT_TRUE(elided->shownText().endsWith(QStringLiteral("…"))) << elided->shownText().toStdString();
    }
    EXPECT_GT(count->width(), count->fontMetrics().horizontalAdvance(QStringLiteral("200 documentos"))) << "room for the count";
    ORBEL_TRY_VERIFY(!vm.isLoading());
    ORBEL_TRY_VERIFY(child<QWidget>("salesEmpty")->isVisible());
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    // Each symbol stands out from its page about as much as the hint under it.
    const std::pair<const char*, const char*> states[] = {{"salesEmptyIcon", "salesEmptyText"},
                                                          {"invoiceEmptyIcon", "invoiceEmptyHint"}};
    for (const auto& [iconName, hintName] : states) {
        SCOPED_TRACE(iconName);
        auto* icon = child<QLabel>(iconName);
        auto* hint = child<QLabel>(hintName);
        ASSERT_TRUE(icon && hint && icon->isVisible());
        const QImage glyph = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QColor ink;
        float opaque = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                if (const QColor c = glyph.pixelColor(x, y); c.alphaF() > opaque) {
                    opaque = c.alphaF();
                    ink = c;
                }
            }
        }
        ink.setAlpha(255);
        const QColor page = image.pixelColor(icon->mapTo(view.get(), QPoint(1, 1)));
        const double symbol = orbel::test::contrastRatio(ink, page);
        const double words = orbel::test::contrastRatio(hint->palette().color(hint->foregroundRole()), page);
        EXPECT_GE(symbol, words * 0.8) << symbol << " against the hint's " << words;
    }
    orbel::test::restoreAppearance();
}

// A sale's card mirrors in Arabic: the icon tile on the reading side, the
// invoice number beside it at the same place whatever the total's width, and
// the total at the far side; in Spanish the same from the left.
TEST(SalesRowsTest, CardsMirrorWithTheNumberBesideTheTile)
{
    QStandardItemModel model;
    for (const char* total : {"$5.00", "$12,345.00"}) {
        auto* item = new QStandardItem;
        item->setData(QStringLiteral("F-5360"), SalesListModel::InvoiceRole);
        item->setData(QString::fromLatin1(total), SalesListModel::TotalTextRole);
        item->setData(QStringLiteral("Ana Pérez"), SalesListModel::ContactRole);
        item->setData(QStringLiteral("Pagada"), SalesListModel::StatusLabelRole);
        item->setData(QColor(40, 167, 69), SalesListModel::StatusColorRole);
        item->setData(QStringLiteral("15/12/2026"), SalesListModel::DateRole);
        model.appendRow(item);
    }
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    constexpr int pad = 10, tile = 34, gap = 11;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool rtl = direction == Qt::RightToLeft;
        SCOPED_TRACE(rtl ? "ar" : "es");
        QApplication::setLayoutDirection(direction);
        QListView list;
        SalesRowDelegate delegate;
        list.setItemDelegate(&delegate);
        list.setModel(&model);
        list.resize(520, 300);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        const QImage image = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int row = 0; row < model.rowCount(); ++row) {
            SCOPED_TRACE(row);
            const QRect inner = list.visualRect(model.index(row, 0)).adjusted(pad, pad, -pad, -pad - 6);
            const QColor card = orbel::test::pageColour(image.copy(inner));
            // Only the tile's symbol, in its middle, on the reading side.
            const QRect tileZone(rtl ? inner.right() - tile + 1 : inner.left(), inner.top(), tile, inner.height());
            const auto symbol = orbel::test::inkColumns(image, tileZone, card);
            ASSERT_LE(symbol.first, symbol.second) << "no symbol in the tile";
            EXPECT_GE(symbol.first, tileZone.left() + 6);
            EXPECT_LE(symbol.second, tileZone.right() - 6);
            // The first line, above the symbol: number beside the tile, total across.
            const QRect firstLine(inner.left(), inner.top(), inner.width(), list.fontMetrics().height());
            const auto line = orbel::test::inkColumns(image, firstLine, card);
            if (rtl) {
                EXPECT_NEAR(line.second, inner.right() - tile - gap, 3) << "number";
                EXPECT_NEAR(line.first, inner.left(), 3) << "total";
            } else {
                EXPECT_NEAR(line.first, inner.left() + tile + gap, 3) << "number";
                EXPECT_NEAR(line.second, inner.right(), 3) << "total";
            }
        }
    }
}

// The list is a column beside the invoice: once more sales arrive than it
// shows, its scroll bar takes room and the cards narrow with it, never
// reaching past the column's edge (the left one in Arabic).
TEST_F(SalesListViewTest, CardsFitTheColumnOnceTheScrollBarComes)
{
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    // Arabic first, on the section's first load; Spanish then on a reload.
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "ar" : "es");
        QApplication::setLayoutDirection(direction);
        view = std::make_unique<SalesListView>(vm, *session, nav);
        view->resize(1100, 420);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The rows arrive with the view on screen, as when the section opens.
        const int asked = server.requestCount("GET", "sell");
        if (asked > 0)
            QTest::mouseClick(child<QToolButton>("salesRefresh"), Qt::LeftButton);
        auto* list = child<QListView>("salesList");
        ORBEL_TRY_VERIFY(server.requestCount("GET", "sell") == asked + 1 && !vm.isLoading()
                         && list->model()->rowCount() == 5 && list->verticalScrollBar()->isVisible());
        QCoreApplication::processEvents();
        const QList<orbel::test::ScreenFinding> sideways = orbel::test::sidewaysLists(view.get());
        EXPECT_TRUE(sideways.isEmpty()) << orbel::test::describe(sideways);
        view.reset();
    }
}

TEST_F(SalesListViewTest, RowsShowStatusLabelsDatesAndSendingErrors)
{
    struct Case {
        QString status;
        QString label;
        QColor color;
    };
    const QList<Case> cases = {
        {"PAID", "Pagada", SalesListModel::payColor("paid")},     {"Overdue", "Pendiente", SalesListModel::payColor("due")},
        {"partial", "Parcial", SalesListModel::payColor("partial")}, {"queued", "Pendiente sync", SalesListModel::payColor("due")},
        {"rejected", "Rechazada", SalesListModel::payColor("due")}, {"failed", "Error", SalesListModel::payColor("due")},
        {"refunded", "refunded", SalesListModel::payColor("due")}, {"", "—", SalesListModel::payColor("due")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(SalesListModel::payLabel(c.status), c.label);
        EXPECT_EQ(SalesListModel::payColor(c.status), c.color);
    }
    EXPECT_NE(SalesListModel::payColor("Paid"), SalesListModel::payColor("partial"));

    const qint64 local = storeLocalSale("u-v1", "FACAPP0101", "Ana", 10);
    AppDatabase::shared().store()->run("UPDATE ob_ticket SET status='failed', last_error='Stock insuficiente' WHERE id=?", {local});
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.hasLoaded());
    QAbstractItemModel* model = child<QListView>("salesList")->model();
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    EXPECT_EQ(last.data(SalesListModel::StatusLabelRole).toString(), "Error");
    EXPECT_EQ(last.data(SalesListModel::LastErrorRole).toString(), "Stock insuficiente");
    EXPECT_EQ(model->index(0, 0).data(SalesListModel::LastErrorRole).toString(), "");
    EXPECT_FALSE(model->index(0, 0).data(SalesListModel::QuotationModeRole).toBool());
    // A row with an error is taller than one without.
    QListView* list = child<QListView>("salesList");
    EXPECT_GT(list->visualRect(last).height(), list->visualRect(model->index(0, 0)).height());
    // The cards stand inside the pane, their left border and corners whole.
    const QRect first = list->visualRect(model->index(0, 0));
    EXPECT_GE(list->viewport()->mapTo(view.get(), first.topLeft()).x(), 8);
}

// Totals the server did not give, or gave beyond what money can be, are
// shown as missing and left out of the list's sums, online and from the
// copies kept for offline use.
TEST_F(SalesListViewTest, MissingAndAbsurdTotalsShowADashAndAreNotSummed)
{
    const QDate today = QDate::currentDate();
    shop->sales.clear();
    shop->sales << SalesShop::sale(9001, "G-1", "Ana", 25, "paid", today);
    const QList<QJsonValue> hostile = {QStringLiteral("1e308"), QStringLiteral("-1e300"), QStringLiteral("-1e20"),
                                       QStringLiteral("NaN"),   QJsonValue::Null,          QStringLiteral("Infinity"),
                                       1e300,                   QStringLiteral("doce")};
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        QJsonObject sale = SalesShop::sale(9100 + i, QStringLiteral("H-%1").arg(i), "Beto", 1, i % 2 ? "due" : "paid", today);
        sale.insert("final_total", hostile.at(i));
        shop->sales << sale;
    }
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.hasLoaded());
    const auto expectDashes = [&] {
        QAbstractItemModel* model = child<QListView>("salesList")->model();
        ASSERT_EQ(model->rowCount(), hostile.size() + 1);
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, 0);
            SCOPED_TRACE(index.data(SalesListModel::InvoiceRole).toString().toStdString());
            EXPECT_EQ(index.data(SalesListModel::TotalTextRole).toString(),
                      QString::fromUtf8(index.data(SalesListModel::IdRole).toLongLong() == 9001 ? "$25.00" : "\u2014"));
        }
        // Left out of the sums, which say so.
        EXPECT_EQ(labelTexts("totalAmount"), QStringList{"$25.00 + \u2014"});
        EXPECT_EQ(labelTexts("paidAmount"), QStringList{"$25.00 + \u2014"});
        EXPECT_EQ(labelTexts("dueAmount"), QStringList{"$0.00 + \u2014"});
    };
    expectDashes();

    // Opening a sale keeps a copy of its detail: a total missing there too
    // stays missing in that copy, not 0.
    const QList<RemoteSale> rows = vm.rows();
    for (const RemoteSale& row : rows)
        awaitTask(vm.open(row, token));

    setOnline(false);
    awaitTask(vm.load(token));
    expectDashes();
}

// A sale given up in the sync pane ("Descartar") once the server had it:
// Ventas lists and sums the server's sale alone, online and offline.
TEST_F(SalesListViewTest, ADiscardedCopyIsNeitherListedNorSummed)
{
    shop->sales.clear();
    shop->sales << SalesShop::sale(9501, "S-9501", "Ana", 51.75, "paid", QDate::currentDate());
    storeLocalSale("u-gone", "FACAPP0201", "Ana", 14.75);
    AppDatabase::shared().discardOutbox(QStringLiteral("u-gone"));
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.hasLoaded());
    const auto expectServersSaleAlone = [&] {
        QAbstractItemModel* model = child<QListView>("salesList")->model();
        ASSERT_EQ(model->rowCount(), 1);
        EXPECT_EQ(model->index(0, 0).data(SalesListModel::InvoiceRole).toString(), QStringLiteral("S-9501"));
        EXPECT_EQ(labelTexts("totalAmount"), QStringList{"$51.75"});
    };
    expectServersSaleAlone();
    setOnline(false);
    awaitTask(vm.load(token));
    expectServersSaleAlone();
}

// An edit of a stored sale the server refused stays a row of its own until
// it is dealt with in the sync pane: offline, Ventas lists the sale as the
// server holds it, not the refused edit over it.
TEST_F(SalesListViewTest, ARefusedEditIsNotListedOverItsSaleOffline)
{
    shop->sales.clear();
    const QString day = QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00";
    const QJsonObject stored{{"id", 9601},         {"invoice_no", "S-9601"}, {"final_total", 51.75},
                             {"payment_status", "paid"}, {"status", "final"},  {"transaction_date", day}};
    AppDatabase& db = AppDatabase::shared();
    db.cacheRemoteSale(9601, "S-9601", "Ana", 51.75, day, stored);
    LocalContact person;
    person.id = 100;
    person.name = QStringLiteral("Ana");
    ASSERT_TRUE(db.insertSale(QStringLiteral("u-edit"), QStringLiteral("S-9601"), 1, person, 80,
                              QStringLiteral("{\"invoice_no\":\"S-9601\"}"), {}, qint64(9601)));
    db.markOutboxRejected(0, QStringLiteral("u-edit"), QStringLiteral("El pago supera el total"));
    setOnline(false);
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.hasLoaded());
    QAbstractItemModel* model = child<QListView>("salesList")->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex row = model->index(0, 0);
    EXPECT_EQ(row.data(SalesListModel::IdRole).toLongLong(), 9601);
    EXPECT_EQ(row.data(SalesListModel::TotalTextRole).toString(), QStringLiteral("$51.75"));
    EXPECT_EQ(labelTexts("totalAmount"), QStringList{"$51.75"});
    EXPECT_EQ(vm.rows().first().paymentStatus, QStringLiteral("paid"));
}

TEST_F(SalesListViewTest, ClickingARowOpensItInTheInvoicePane)
{
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.rows().size() == 5);
    QListView* list = child<QListView>("salesList");
    QCoreApplication::processEvents();
    const QModelIndex second = list->model()->index(1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    ORBEL_TRY_VERIFY(vm.selected() && vm.selected()->id == 8107);
    ORBEL_TRY_COMPARE(child<QLabel>("invoiceNumber")->text(), QStringLiteral("F-8107"));
    ORBEL_TRY_VERIFY(server.requestCount("GET", "warranty") == 1);
    EXPECT_TRUE(second.data(SalesListModel::SelectedRole).toBool());
}

// A customer's name, a line's product and the location with bidi controls
// read in their own order in the list, on the sale's paper and on the
// printed receipt: "RLO" cannot turn "exe.png" around.
TEST_F(SalesListViewTest, ACustomerNameWithBidiControlsIsNotTurned)
{
    for (QJsonObject& sale : shop->records())
        if (sale.value("id").toInt() == 8107) {
            sale.insert("contact_name", QStringLiteral("RLO\u202Eexe.png-ABC\u202C-end"));
            sale.insert("contact", QJsonObject{{"id", 100}, {"name", QStringLiteral("RLO\u202Eexe.png-ABC\u202C-end")}});
            sale.insert("location", QJsonObject{{"id", 1}, {"name", QStringLiteral("cus\u202Elanrut")}});
            QJsonArray lines = sale.value("sell_lines").toArray();
            QJsonObject first = lines.at(0).toObject();
            first.insert("product_name", QStringLiteral("PROD\u202E2-solo"));
            lines.replace(0, first);
            sale.insert("sell_lines", lines);
        }
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.rows().size() == 5);
    QListView* list = child<QListView>("salesList");
    QCoreApplication::processEvents();
    const QModelIndex second = list->model()->index(1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    ORBEL_TRY_COMPARE(child<QLabel>("invoiceNumber")->text(), QStringLiteral("F-8107"));
    ORBEL_TRY_COMPARE(child<QLabel>("paperCustomer")->text(), QStringLiteral("RLOexe.png-ABC-end"));
    EXPECT_EQ(vm.selected()->contactName, QStringLiteral("RLOexe.png-ABC-end"));
    QStringList shown;
    for (const QLabel* label : view->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("PROD2-solo"))) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("cuslanrut"))) << shown.join(" | ").toStdString();
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(QChar(0x202E))) << text.toStdString();

    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    list->setFocus();
    QTest::keySequence(list, QKeySequence::Print);
    ORBEL_TRY_COMPARE(printed.size(), 1);
    // The server's own receipt, as the server wrote the name.
    EXPECT_TRUE(printed.first().html.contains(QStringLiteral("Cliente RLOexe.png-ABC-end")));
    EXPECT_FALSE(printed.first().html.contains(QChar(0x202E)));
}

TEST_F(SalesListViewTest, ThePrintKeyPrintsTheOpenSaleFromTheList)
{
    showView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.rows().size() == 5);
    QListView* list = child<QListView>("salesList");
    QCoreApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ORBEL_TRY_COMPARE(child<QLabel>("invoiceNumber")->text(), QStringLiteral("F-8107"));
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    QTest::keySequence(list, QKeySequence::Print);
    ORBEL_TRY_COMPARE(printed.size(), 1);
    EXPECT_TRUE(printed.first().html.contains(QStringLiteral("F-8107")));
}

TEST_F(SalesListViewTest, ASavedEditShowsTheNewRecordAndReloadsTheList)
{
    showView();
    ORBEL_TRY_VERIFY(!vm.isLoading() && vm.rows().size() == 5);
    awaitTask(vm.open(vm.rows().at(4), token));
    ASSERT_EQ(vm.selected()->id, 8105);
    QJsonObject saved = *vm.detail();
    saved.insert("payment_status", "paid");
    auto* paper = view->findChild<InvoicePaperView*>();
    ASSERT_NE(paper, nullptr);
    const int before = server.requestCount("GET", "sell");
    // The server holds what was saved, as it does after the payments editor.
    shop->saleById(8105)->insert("payment_status", "paid");
    Q_EMIT paper->saved(saved);
    EXPECT_EQ(vm.detail()->value("payment_status").toString(), "paid");
    ORBEL_TRY_COMPARE(child<QLabel>("invoicePayPill")->text(), QStringLiteral("Pagada"));
    ORBEL_TRY_COMPARE(server.requestCount("GET", "sell"), before + 1);
}

} // namespace
} // namespace salestest

namespace salestest {
namespace {

// "Mes" holds when the list is shown again (back to Ventas) and when a sync
// re-reads this computer's sales: sales of other months cached earlier stay
// out, and the server's rows stay in.
TEST_F(SalesListViewTest, ThePeriodHoldsAfterASectionSwitchAndASync)
{
    const QString longAgo = QDate::currentDate().addMonths(-11).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00");
    AppDatabase::shared().cacheRemoteSale(7001, QStringLiteral("F-7001"), QStringLiteral("Cliente de enero"), 183.75, longAgo,
                                          QJsonObject{{"id", 7001}, {"invoice_no", "F-7001"}, {"final_total", "183.75"},
                                                      {"status", "final"}, {"payment_status", "paid"},
                                                      {"transaction_date", longAgo}});
    vm.filters().rangeIndex = 3;
    showView();
    ORBEL_TRY_VERIFY(server.requestCount("GET", "sell") >= 1 && !vm.isLoading());
    const auto invoices = [this] {
        QStringList out;
        for (const RemoteSale& row : vm.rows())
            out << row.invoiceNo;
        return out;
    };
    const QStringList shown = invoices();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(QStringLiteral("F-7001")));
    const QString count = child<QLabel>("salesCount")->text();
    const QString paid = child<FilterSummaryStrip>("salesTotals")->paidText();

    view.reset();
    showView();
    QCoreApplication::processEvents();
    EXPECT_EQ(invoices(), shown);
    EXPECT_EQ(child<QLabel>("salesCount")->text(), count);
    EXPECT_EQ(child<FilterSummaryStrip>("salesTotals")->paidText(), paid);

    SyncEngine::shared().raiseCatalogTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(invoices(), shown);
    EXPECT_EQ(child<FilterSummaryStrip>("salesTotals")->paidText(), paid);
}

} // namespace
} // namespace salestest
