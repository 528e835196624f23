// The hub screen offscreen against FakeBackend serving every report shape:
// what a user sees for each state and each kind of table.
#include "ReportsHubFixture.h"

#include "backend/AuthSession.h"
#include "reports/ReportsController.h"
#include "reports/ReportCharts.h"
#include "reports/ReportDashboards_p.h"
#include "reports/ReportGridModel.h"
#include "reports/ReportVisuals.h"
#include "reports/ReportsHubView.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"
#include "support/ReportsShop.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "support/SignedInAccount.h"
#include "ui/OrbelCalendarCard.h"
#include "ui/OrbelCalendarField.h"
#include "ui/AppAppearance.h"
#include "ui/AppNav.h"
#include "ui/L10n.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QAbstractButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>

#include <algorithm>
#include <cmath>

using namespace reportstest;
using orbel::test::FakeBackend;
using orbel::test::ReportsShop;

namespace {


TEST_F(ReportsHubTest, NothingSelectedShowsTheEmptyState)
{
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    open();
    ORBEL_TRY_COMPARE(server.requestCount("GET", "reports/catalog"), 1);
    ORBEL_TRY_VERIFY(settled());
    EXPECT_EQ(view->findChild<QLabel*>("reportTitle")->text(), QStringLiteral("Seleccione un informe"));
    EXPECT_FALSE(view->findChild<QPushButton*>("reportRefresh")->isEnabled());
    EXPECT_EQ(view->contentPage(), QStringLiteral("empty"));
    EXPECT_TRUE(orbel::test::visibleTexts(view.get()).contains("No hay resultados en este período"));
    // The dead "Actualizar" is grey in either scheme, never the accent.
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        EXPECT_TRUE(orbel::test::looksDisabled(view->findChild<QPushButton*>("reportRefresh")));
    }
}

TEST_F(ReportsHubTest, EachShapeGetsItsDashboard)
{
    open();
    ORBEL_TRY_COMPARE(catalog()->model()->rowCount(), 7);
    // The first report loads on its own: the profit analysis, without a grid.
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    EXPECT_EQ(view->findChild<QLabel*>("reportTitle")->text(), QStringLiteral("Ganancias y pérdidas"));
    EXPECT_TRUE(shown("reportProfit"));
    EXPECT_FALSE(shown("reportGrid"));
    EXPECT_TRUE(shown("reportChip_products"));
    EXPECT_EQ(view->findChild<QTableView*>("reportBreakdownTable")->model()->index(0, 0).data().toString(),
              QStringLiteral("Cable USB-C"));
    QTest::mouseClick(view->findChild<QPushButton*>("reportChip_contacts"), Qt::LeftButton);
    EXPECT_EQ(view->selectedBreakdownID(), QStringLiteral("contacts"));
    ORBEL_TRY_VERIFY(view->findChild<QTableView*>("reportBreakdownTable")->model()->index(0, 0).data().toString()
                     == QStringLiteral("Cliente 0"));

    struct Case
    {
        const char* id;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"purchase-sale", {"reportPurchaseSale", "reportGrid"}, {"reportProfit", "reportMetricDashboard"}},
        {"sales-per-day", {"reportMetricDashboard", "reportTrend", "reportGrid"}, {"reportProfit"}},
        {"stock", {"reportMetricDashboard", "reportGrid"}, {"reportTrend"}},
        {"expense", {"reportMetricDashboard", "reportGrid"}, {}},
        {"register", {"reportMetricDashboard", "reportGrid"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        pick(QString::fromLatin1(c.id));
        ORBEL_TRY_VERIFY(settled() && view->controller()->selected()->id == QLatin1String(c.id)
                         && view->contentPage() == QStringLiteral("report") && !view->building());
        QCoreApplication::processEvents();
        for (const QString& name : c.present)
            EXPECT_TRUE(shown(name.toLatin1().constData())) << name.toStdString();
        for (const QString& name : c.absent)
            EXPECT_FALSE(shown(name.toLatin1().constData())) << name.toStdString();
    }
    // The stock grid: codes stay text, money right-aligned, the record count.
    auto* grid = view->findChild<QTableView*>("reportGridTable");
    ASSERT_TRUE(grid);
    const QAbstractItemModel* model = grid->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("CONCEPTO"));
    EXPECT_EQ(view->findChild<QLabel*>("reportRecordCount")->text(),
              QStringLiteral("5 registros en el período seleccionado"));
}

// A report that answers with figures only (the best sellers, each with a
// caption) shows them on its cards at the smallest window.
TEST_F(ReportsHubTest, AReportOfFiguresOnlyShowsThemOnItsCards)
{
    server.on("GET", "reports/catalog",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{
                  {"id", "trending"}, {"title", "Trending products"}, {"endpoint", "reports/trending"}, {"icon", "flame"}}}}}));
    server.on("GET", "reports/trending",
              FakeBackend::Reply::json(QJsonObject{{"metrics", QJsonArray{
                  QJsonObject{{"label", "Producto 21 Pantalla"}, {"value", 54.5}, {"subtitle", "2 unidades"}},
                  QJsonObject{{"label", "Producto 3 Cable"}, {"value", 13.5}, {"subtitle", "1 unidades"}}}}}));
    open();
    view->resize(1024 - 110, 690 - 94);
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData() && view->contentPage() == QStringLiteral("report")
                     && !view->building());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown("reportMetricDashboard"));
    const QStringList texts = orbel::test::visibleTexts(view.get());
    for (const char* text : {"Producto 21 Pantalla", "$54.50", "2 unidades", "Producto 3 Cable", "$13.50"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join(" | ").toStdString();
    // Without a net figure there is no period result: no card stands empty for it.
    EXPECT_FALSE(shown("reportResultCard"));
}

// A report's cards, trend and grid come in turns of their own after the
// table, with no style sheet on any of them but the buttons'.
TEST_F(ReportsHubTest, TheReportIsBuiltPartByPart)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData() && !view->building());
    struct Arrival
    {
        bool seen = false;
        bool building = false;
        bool trend = true;
        bool grid = true;
    } arrival;
    // Connected after the hub's own handler, so it sees the page as the hub left it.
    QObject::connect(view->controller(), &ReportsController::tableChanged, view.get(), [&] {
        if (arrival.seen || !view->controller()->table().hasData()
            || view->controller()->selected()->id != QLatin1String("sales-per-day"))
            return;
        arrival = {true, view->building(), view->findChild<QWidget*>("reportTrend") != nullptr,
                   view->findChild<QWidget*>("reportGridTable") != nullptr};
    });
    pick(QStringLiteral("sales-per-day"));
    ORBEL_TRY_VERIFY(arrival.seen);
    EXPECT_TRUE(arrival.building);
    EXPECT_FALSE(arrival.trend);
    EXPECT_FALSE(arrival.grid);
    ORBEL_TRY_VERIFY(settled() && !view->building());
    EXPECT_TRUE(shown("reportTrend"));
    EXPECT_TRUE(shown("reportGridTable"));
    EXPECT_EQ(view->findChild<QScrollArea*>("report")->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(view->findChild<QScrollArea*>("report")->verticalScrollBar()->isVisible());
    QWidget* host = view->findChild<QWidget*>("reportHost");
    ASSERT_TRUE(host);
    for (QWidget* widget : host->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->metaObject()->className() << " "
                                                        << widget->objectName().toStdString();
        }
    }
    EXPECT_TRUE(view->styleSheet().isEmpty());
}

// The grid is made a turn before it joins the page. Should the hub be put
// away while the page builds and come back in between, the grid must not
// show unplaced over the cards.
TEST_F(ReportsHubTest, TheGridShowsOnlyOnceItJoinsThePage)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData() && !view->building());
    bool putAway = false;
    bool back = false;
    int strays = 0;
    QTimer watch; // every turn of the event loop
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, view.get(), [&] {
        QWidget* host = view->findChild<QWidget*>("reportHost");
        if (!host || !view->building() || !host->findChild<QWidget*>("reportMetricDashboard"))
            return;
        auto* table = host->findChild<QTableView*>("reportGridTable");
        if (!table && !putAway) {
            putAway = true;
            view->hide();
            return;
        }
        if (!table)
            return;
        QWidget* card = host->findChild<QWidget*>("reportGrid");
        const bool placed = card && host->layout()->indexOf(card) >= 0;
        if (!placed && putAway && !back) {
            back = true;
            view->show();
        }
        if (!placed && table->isVisible())
            ++strays;
    });
    watch.start();
    pick(QStringLiteral("sales-per-day"));
    ORBEL_TRY_VERIFY(back && settled() && !view->building());
    watch.stop();
    view->show();
    EXPECT_EQ(strays, 0);
    EXPECT_TRUE(shown("reportGridTable"));
}

TEST_F(ReportsHubTest, DatesChangeOnlyOnRefresh)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    const int asked = server.requestCount("GET", "reports/profit-loss");
    auto* from = view->findChild<OrbelCalendarField*>("reportFrom");
    from->chooseDay(QDate::currentDate().addDays(-7));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount("GET", "reports/profit-loss"), asked);
    QTest::mouseClick(view->findChild<QPushButton*>("reportRefresh"), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "reports/profit-loss"), asked + 1);
    EXPECT_EQ(server.requests("GET", "reports/profit-loss").last().queryValue("start_date"),
              QDate::currentDate().addDays(-7).toString("yyyy-MM-dd"));
}

// Built again for a new language or scheme, the hub shows the figures of
// the dates it had applied, and keeps the dates chosen but not yet applied
// in their fields until "Actualizar", as it does without a rebuild.
TEST_F(ReportsHubTest, ARebuiltHubKeepsDatesNotYetAppliedForActualizar)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData() && !view->building());
    const QString applied = server.requests("GET", "reports/profit-loss").last().queryValue("start_date").value_or(QString());
    const auto shownFigures = [this] {
        QStringList out;
        for (const ReportMetric& m : view->controller()->table().metrics)
            out << m.displayValue;
        return out;
    };
    const QStringList figures = shownFigures();
    const QDate chosen = QDate::currentDate().addDays(-7);
    view->findChild<OrbelCalendarField*>("reportFrom")->chooseDay(chosen);
    QCoreApplication::processEvents();
    const QVariant kept = view->property(kSectionKeptState);
    const int asked = server.requestCount("GET", "reports/profit-loss");

    view.reset();
    view = std::make_unique<ReportsHubView>(*session);
    view->setProperty(kSectionKeptState, kept);
    view->resize(1400, 900);
    view->show();
    ORBEL_TRY_VERIFY(server.requestCount("GET", "reports/profit-loss") > asked && settled()
                     && view->controller()->table().hasData() && !view->building());
    EXPECT_EQ(server.requests("GET", "reports/profit-loss").last().queryValue("start_date"), applied);
    EXPECT_EQ(shownFigures(), figures);
    EXPECT_EQ(view->findChild<OrbelCalendarField*>("reportFrom")->date().date(), chosen);

    QTest::mouseClick(view->findChild<QPushButton*>("reportRefresh"), Qt::LeftButton);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "reports/profit-loss"), asked + 2);
    EXPECT_EQ(server.requests("GET", "reports/profit-loss").last().queryValue("start_date"),
              chosen.toString("yyyy-MM-dd"));
}

TEST_F(ReportsHubTest, LoadingErrorAndOfflineStates)
{
    server.on("GET", "reports/stock", FakeBackend::Reply::json(QJsonObject{{"message", "Sin permiso"}}, 403).delayed(700));
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    // A first load of another report: banner and loading card together.
    pick("stock");
    ORBEL_TRY_VERIFY(shown("reportProgressBanner") && view->contentPage() == QStringLiteral("loading"));
    ORBEL_TRY_VERIFY(settled());
    EXPECT_EQ(view->contentPage(), QStringLiteral("error"));
    EXPECT_EQ(view->findChild<QLabel*>("reportError")->text(), QStringLiteral("Sin permiso"));
    // The reason reads on the dark canvas too.
    AppAppearance::installOnApplication();
    orbel::test::wear(orbel::test::kScreenLooks[2]);
    QApplication::processEvents();
    for (const orbel::test::ScreenFinding& faint : orbel::test::contrastFindings(view.get(), view->grab().toImage()))
        EXPECT_FALSE(faint.widget.contains(QLatin1String("reportError"))) << faint.widget.toStdString() << faint.problem.toStdString();
    orbel::test::restoreAppearance();
    EXPECT_FALSE(shown("reportProgressBanner"));

    // Offline: the stored profit report with the offline banner and its time.
    setOnline(false);
    pick("profit-loss");
    ORBEL_TRY_VERIFY(settled() && view->contentPage() == QStringLiteral("report"));
    EXPECT_TRUE(shown("reportOfflineBanner"));
    EXPECT_TRUE(shown("reportOfflineTime"));
    EXPECT_TRUE(shown("reportProfit"));
}

TEST_F(ReportsHubTest, ARefusalOnActualizarKeepsTheFiguresAndSaysWhy)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    const ReportTable before = view->controller()->table();
    server.on("GET", "reports/profit-loss",
              FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Periodo cerrado por el contador"}}));
    QTest::mouseClick(view->findChild<QPushButton*>("reportRefresh"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(settled() && shown("reportKeptReason"));
    EXPECT_EQ(view->contentPage(), QStringLiteral("report"));
    EXPECT_TRUE(shown("reportOfflineBanner"));
    EXPECT_TRUE(view->findChild<QLabel*>("reportKeptReason")->text().contains("Periodo cerrado por el contador"));
    EXPECT_EQ(view->controller()->table().rows, before.rows);
    EXPECT_TRUE(shown("reportProfit"));

    // The next answer with figures clears the reason.
    server.on("GET", "reports/profit-loss", FakeBackend::Reply::json(reply("otro")));
    QTest::mouseClick(view->findChild<QPushButton*>("reportRefresh"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(settled() && !shown("reportOfflineBanner"));
    EXPECT_FALSE(shown("reportKeptReason"));
    EXPECT_NE(view->controller()->table().rows, before.rows);
}

TEST_F(ReportsHubTest, ReloadOverATableKeepsItUnderTheBanner)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    server.on("GET", "reports/profit-loss", FakeBackend::Reply::json(reply("otro")).delayed(700));
    QTest::mouseClick(view->findChild<QPushButton*>("reportRefresh"), Qt::LeftButton);
    ORBEL_TRY_VERIFY(shown("reportProgressBanner"));
    EXPECT_EQ(view->contentPage(), QStringLiteral("report"));
    EXPECT_FALSE(view->findChild<QPushButton*>("reportRefresh")->isEnabled());
    ORBEL_TRY_VERIFY(settled());
}

TEST_F(ReportsHubTest, LeavingTheSectionMidLoad)
{
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(ReportsShop::catalogue()).delayed(400));
    open();
    ORBEL_TRY_COMPARE(server.requests().size(), 1);
    // The first screen goes before its reply comes; the next one loads anew.
    view.reset();
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
}

TEST_F(ReportsHubTest, LongGridHandsItsRowsOverAsItScrolls)
{
    QJsonArray rows;
    for (int i = 0; i < 12000; ++i)
        rows.append(QJsonArray{QStringLiteral("Línea %1").arg(i), 1.5 * i});
    server.on("GET", "reports/catalog",
              FakeBackend::Reply::json(QJsonObject{
                  {"data", QJsonArray{QJsonObject{{"id", "lines"}, {"title", "Líneas"}, {"endpoint", "reports/lines"}}}}}));
    server.on("GET", "reports/lines",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"concepto", "total"}}, {"rows", rows}}));
    open();
    ORBEL_TRY_VERIFY(settled() && shown("reportGridTable"));
    auto* grid = view->findChild<QTableView*>("reportGridTable");
    QAbstractItemModel* model = grid->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The view gets the first blocks; the count still tells every record.
    EXPECT_GE(model->rowCount(), ReportGridModel::firstBlock);
    EXPECT_LT(model->rowCount(), 12000);
    EXPECT_EQ(view->findChild<QLabel*>("reportRecordCount")->text(), ReportVisuals::recordCountText(12000));
    // Scrolled to the end, the view asks for the rest, block by block.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(
        [&] {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            return model->rowCount() == 12000;
        }(),
        20000);
    EXPECT_EQ(model->index(11999, 0).data().toString(), QStringLiteral("Línea 11999"));
    EXPECT_FALSE(model->canFetchMore({}));
}

TEST_F(ReportsHubTest, TrendDrawsThePointsSampledOnTheWorker)
{
    // Three thousand days: far more points than the plot has pixels.
    QJsonArray rows;
    for (int day = 0; day < 3000; ++day)
        rows.append(QJsonArray{QDate(2020, 1, 1).addDays(day).toString(Qt::ISODate),
                               day == 1234 ? 50000.0 : 100.0 + (day * 37) % 400, 20.0 + day % 9});
    server.on("GET", "reports/catalog",
              FakeBackend::Reply::json(QJsonObject{
                  {"data", QJsonArray{QJsonObject{{"id", "daily"}, {"title", "Diario"}, {"endpoint", "reports/daily"}}}}}));
    server.on("GET", "reports/daily",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"fecha", "total_sell", "total_purchase"}},
                                                   {"rows", rows}}));
    // The page overflows once its last part (the grid) is in. While
    // the parts come and after, the page keeps its width (the scroll bar
    // never hides for a frame) and the chart is never resized: either would
    // lay every card out again, and the chart is the slowest to lay out.
    struct Resizes : QObject
    {
        bool armed = false;
        QStringList changes;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (!armed || event->type() != QEvent::Resize)
                return false;
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (!resize->oldSize().isValid() || resize->oldSize() == resize->size())
                return false;
            const bool chart = object->objectName() == QLatin1String("reportAreaChart");
            const bool page = object->objectName() == QLatin1String("qt_scrollarea_viewport") && object->parent()
                              && object->parent()->objectName() == QLatin1String("report");
            if (chart || (page && resize->oldSize().width() != resize->size().width()))
                changes << QStringLiteral("%1 %2x%3 -> %4x%5")
                               .arg(chart ? QStringLiteral("chart") : QStringLiteral("page"))
                               .arg(resize->oldSize().width())
                               .arg(resize->oldSize().height())
                               .arg(resize->size().width())
                               .arg(resize->size().height());
            return false;
        }
    } resizes;
    open();
    // Tall enough for the dashboard, not for the grid after it.
    view->resize(1400, 1100);
    // From the report's table on.
    QObject::connect(view->controller(), &ReportsController::tableChanged, view.get(),
                     [&] { resizes.armed = resizes.armed || view->controller()->table().hasData(); });
    qApp->installEventFilter(&resizes);
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().rows.size() == 3000 && shown("reportAreaChart")
                     && !view->building());
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&resizes);
    EXPECT_TRUE(resizes.changes.isEmpty()) << resizes.changes.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(view->findChild<QScrollArea*>("report")->verticalScrollBar()->isVisible());
    const ReportTable& table = view->controller()->table();
    ASSERT_TRUE(table.trend);
    auto* chart = view->findChild<ReportAreaChart*>("reportAreaChart");
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->maximum(), 50000);
    // Far more values than pixels: each curve is drawn as one band in its
    // colour (no stroked series), and every point the worker sampled lies
    // within its band's column, the spike included.
    QList<QAreaSeries*> bands;
    for (QAbstractSeries* series : chart->chart()->series()) {
        EXPECT_NE(series->objectName(), QLatin1String("reportTrendStroke"));
        if (series->objectName() == QLatin1String("reportTrendBand"))
            bands.append(qobject_cast<QAreaSeries*>(series));
    }
    ASSERT_EQ(bands.size(), 2);
    EXPECT_EQ(bands.first()->brush().color(), ReportVisuals::reportColor(0));
    for (qsizetype s = 0; s < bands.size(); ++s) {
        SCOPED_TRACE(s);
        const QList<QPointF> top = bands.at(s)->upperSeries()->points();
        const QList<QPointF> bottom = bands.at(s)->lowerSeries()->points();
        ASSERT_EQ(top.size(), bottom.size());
        ASSERT_GT(top.size(), 100);
        const QList<QPointF>& sampled = table.trend->lines.at(s).curve;
        qsizetype column = 0;
        for (const QPointF& point : sampled) {
            const double x = point.x() * chart->scale();
            while (column + 1 < top.size() && top.at(column + 1).x() <= x)
                ++column;
            ASSERT_LE(point.y(), top.at(column).y()) << x;
            ASSERT_GE(point.y(), bottom.at(column).y()) << x;
        }
        // The band spans the plot.
        EXPECT_EQ(top.first().x(), 0);
        EXPECT_NEAR(top.last().x(), ReportTrend::resolution * chart->scale(), 1e-9);
    }
    const QList<QPointF> sales = table.trend->lines.first().curve;
    const auto spike = std::find_if(sales.begin(), sales.end(), [](QPointF p) { return p.y() == 50000; });
    ASSERT_NE(spike, sales.end());

    // The spike stands on screen at its place.
    const QImage shot = chart->grab().toImage();
    const QPointF peak = chart->mapFromScene(
        chart->chart()->mapToPosition(QPointF(spike->x() * chart->scale(), spike->y()), bands.first()));
    int atPeak = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = 1; dy <= 6; ++dy)
            atPeak += shot.pixel(int(peak.x()) + dx, int(peak.y()) + dy) == ReportVisuals::reportColor(0).rgb();
    EXPECT_GT(atPeak, 3);
    // The line under the spike: the band covers the curve's span all along.
    int coloured = 0;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            coloured += shot.pixel(x, y) == ReportVisuals::reportColor(0).rgb();
    EXPECT_GT(coloured, shot.width());

    // A little wider (not enough to rebuild the report): the chart follows
    // and is drawn anew at its new width, the line reaching its new end.
    const int before = chart->width();
    view->resize(view->width() + 90, view->height());
    ORBEL_TRY_VERIFY(chart->width() > before + 60);
    const QImage wider = chart->grab().toImage();
    ASSERT_EQ(wider.width(), chart->width());
    int atEnd = 0;
    for (int x = wider.width() - 8; x < wider.width(); ++x)
        for (int y = 0; y < wider.height(); ++y)
            atEnd += wider.pixel(x, y) == ReportVisuals::reportColor(0).rgb();
    EXPECT_GT(atEnd, 8);
}

// Figures the server did not give, or gave beyond what money can be
// ("1e308", -1e20, NaN, Infinity, null), show "—" in the tiles, tables and
// comparison cards, never $0.00 or a figure of twenty digits; the totals
// that leave them out say so, the bars and the trend leave them out, and no
// margin is worked out from them.
TEST_F(ReportsHubTest, MissingAndAbsurdFiguresShowADashAndAreLeftOutOfTotalsAndCharts)
{
    server.on("GET", "reports/catalog",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
                  QJsonObject{{"id", "hostile-profit"}, {"title", "Ganancias"}, {"endpoint", "reports/hostile-profit"}},
                  QJsonObject{{"id", "hostile-compare"}, {"title", "Comparación"}, {"endpoint", "reports/hostile-compare"}},
                  QJsonObject{{"id", "hostile-daily"}, {"title", "Diario"}, {"endpoint", "reports/hostile-daily"}},
                  QJsonObject{{"id", "hostile-metrics"}, {"title", "Cifras"}, {"endpoint", "reports/hostile-metrics"}}}}}));
    server.on("GET", "reports/hostile-profit",
              FakeBackend::Reply::json(QJsonObject{
                  {"columns", QJsonArray{"concepto", "valor"}},
                  {"rows", QJsonArray{QJsonArray{"total_sell", 500}, QJsonArray{"net_profit", "1e308"}}},
                  {"summary", QJsonObject{{"net_profit", "1e308"}, {"net_margin", "NaN"}, {"total_sell", 500},
                                          {"cogs", -1e20}, {"total_expense", "Infinity"}, {"gross_profit", 120}}},
                  {"sections", QJsonArray{QJsonObject{
                      {"id", "costs"}, {"title", "Costos"},
                      {"rows", QJsonArray{QJsonObject{{"label", "Costo de ventas"}, {"value", -1e20}},
                                          QJsonObject{{"label", "Gastos"}, {"value", 80}}}}}}}}));
    server.on("GET", "reports/hostile-compare",
              FakeBackend::Reply::json(QJsonObject{
                  {"columns", QJsonArray{"concepto", "compras", "ventas"}},
                  {"rows", QJsonArray{QJsonArray{"Total con impuesto", "1e308", 700}}},
                  {"comparison", QJsonObject{
                      {"purchase", QJsonObject{{"total_exc_tax", "1e308"}, {"total_inc_tax", 300}, {"due", "NaN"}}},
                      {"sale", QJsonObject{{"total_exc_tax", 650}, {"total_inc_tax", 700}, {"return_inc_tax", 7},
                                           {"due", QJsonValue::Null}}},
                      {"overall", QJsonObject{{"difference", -1e20}}}}}}));
    QJsonArray days;
    for (int day = 0; day < 8; ++day)
        days.append(QJsonArray{QDate(2025, 3, 1 + day).toString(Qt::ISODate),
                               day == 3 ? QJsonValue(QStringLiteral("1e308")) : day == 5 ? QJsonValue() : QJsonValue(100.0 + day),
                               day == 4 ? QJsonValue(-1e20) : QJsonValue(40.0)});
    server.on("GET", "reports/hostile-daily",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"fecha", "total_sell", "total_purchase"}},
                                                   {"rows", days}}));
    server.on("GET", "reports/hostile-metrics",
              FakeBackend::Reply::json(QJsonObject{{"metrics", QJsonArray{
                  QJsonObject{{"label", "Alquiler"}, {"value", 450}},
                  QJsonObject{{"label", "Servicios"}, {"value", "1e308"}},
                  QJsonObject{{"label", "Transporte"}, {"value", "Infinity"}}}}}));
    open();
    ORBEL_TRY_COMPARE(catalog()->model()->rowCount(), 4);
    const auto openReport = [&](const char* id) {
        pick(QString::fromLatin1(id));
        ORBEL_TRY_VERIFY(settled() && view->controller()->selected()->id == QLatin1String(id)
                         && view->contentPage() == QStringLiteral("report") && !view->building());
        QCoreApplication::processEvents();
    };
    const auto label = [&](const QString& name) {
        auto* shownLabel = view->findChild<QLabel*>(name);
        return shownLabel ? shownLabel->text() : QStringLiteral("<none>");
    };
    // Every bar's share of its scale is a share.
    const auto barsAreWhole = [&] {
        for (QWidget* widget : view->findChildren<QWidget*>()) {
            if (const auto* bar = dynamic_cast<const ReportDashboards::detail::Bar*>(widget)) {
                EXPECT_TRUE(std::isfinite(bar->fraction()) && bar->fraction() <= 1) << bar->fraction();
            }
        }
    };
    const QRegularExpression madeUp(QStringLiteral(R"(\d[\d,]{15,}\.\d\d)"));
    const auto noMadeUpFigure = [&] {
        for (const QString& text : orbel::test::visibleTexts(view.get()))
            EXPECT_FALSE(madeUp.match(text).hasMatch()) << text.toStdString();
        for (const QTableView* grid : view->findChildren<QTableView*>())
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                for (int c = 0; c < grid->model()->columnCount(); ++c) {
                    const QString text = grid->model()->index(r, c).data().toString();
                    EXPECT_FALSE(madeUp.match(text).hasMatch() || text.contains(QLatin1String("e+")))
                        << text.toStdString();
                }
    };

    openReport("hostile-profit");
    // The net result is unknown: its tile and the headline say so, no margin.
    const QList<ReportMetric>& metrics = view->controller()->table().metrics;
    QStringList tiles;
    for (const ReportMetric& m : metrics)
        tiles << m.key + QLatin1Char('=') + m.displayValue;
    EXPECT_EQ(tiles, (QStringList{"net_profit=—", "total_sell=$500.00", "cogs=—", "gross_profit=$120.00",
                                  "total_expense=—"}));
    EXPECT_EQ(label(QStringLiteral("reportResultFigure")), QStringLiteral("—"));
    EXPECT_EQ(label(QStringLiteral("reportResultLine")), QStringLiteral("Resultado desconocido"));
    barsAreWhole();
    EXPECT_TRUE(orbel::test::visibleTexts(view.get()).contains(QStringLiteral("$500.00")));
    noMadeUpFigure();

    openReport("hostile-compare");
    EXPECT_EQ(label(QStringLiteral("reportAmount_total_exc_tax")), QStringLiteral("—"));
    QStringList purchases;
    QStringList sales;
    for (const char* key : {"total_exc_tax", "total_inc_tax", "return_inc_tax", "due"}) {
        purchases << view->findChild<QWidget*>("reportPurchases")
                         ->findChild<QLabel*>(QStringLiteral("reportAmount_") + QLatin1String(key))->text();
        sales << view->findChild<QWidget*>("reportSales")
                     ->findChild<QLabel*>(QStringLiteral("reportAmount_") + QLatin1String(key))->text();
    }
    EXPECT_EQ(purchases, (QStringList{"—", "$300.00", "—", "—"}));
    EXPECT_EQ(sales, (QStringList{"$650.00", "$700.00", "$7.00", "—"}));
    EXPECT_EQ(label(QStringLiteral("reportOverall_difference")), QStringLiteral("—"));
    EXPECT_EQ(label(QStringLiteral("reportOverall_due_difference")), QStringLiteral("—"));
    noMadeUpFigure();

    openReport("hostile-daily");
    // The period totals leave the missing days out and say so; the trend
    // leaves their points out.
    QStringList totals;
    for (const ReportMetric& m : view->controller()->table().metrics)
        totals << m.displayValue;
    EXPECT_EQ(totals, (QStringList{"$620.00 + —", "$280.00 + —"}));
    const ReportTable& daily = view->controller()->table();
    ASSERT_TRUE(daily.trend);
    ASSERT_EQ(daily.trend->lines.size(), 2);
    EXPECT_EQ(daily.trend->lines.at(0).count, 6);
    EXPECT_EQ(daily.trend->lines.at(1).count, 7);
    EXPECT_EQ(daily.trend->maximum, 107);
    auto* grid = view->findChild<QTableView*>("reportGridTable");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->index(3, 1).data().toString(), QStringLiteral("—"));
    EXPECT_EQ(grid->model()->index(4, 2).data().toString(), QStringLiteral("—"));
    noMadeUpFigure();

    openReport("hostile-metrics");
    QStringList figures;
    for (const ReportMetric& m : view->controller()->table().metrics)
        figures << m.displayValue;
    EXPECT_EQ(figures, (QStringList{"$450.00", "—", "—"}));
    barsAreWhole();
    noMadeUpFigure();
}

// A KPI card that carries a subtitle still gives its value the height its
// text needs: the comma's descender and the digits are never cut.
TEST_F(ReportsHubTest, KpiValuesKeepTheirWholeHeightBesideASubtitle)
{
    open();
    ORBEL_TRY_COMPARE(catalog()->model()->rowCount(), 7);
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    for (const char* id : {"profit-loss", "expense", "sales-per-day"}) {
        SCOPED_TRACE(id);
        pick(QString::fromLatin1(id));
        QList<QLabel*> values;
        ORBEL_TRY_VERIFY(settled() && !(values = view->findChildren<QLabel*>(QStringLiteral("reportKpiValue"))).isEmpty());
        QTest::qWait(300);
        values = view->findChildren<QLabel*>(QStringLiteral("reportKpiValue"));
        for (QLabel* value : values) {
            if (!value->isVisible())
                continue;
            EXPECT_GE(value->height(), value->sizeHint().height()) << value->text().toStdString();
        }
    }
}

// Opening the hub shows the loading state until the first report is in, never
// "No hay resultados" for a report that has not loaded yet.
TEST_F(ReportsHubTest, OpeningShowsLoadingUntilTheFirstReportIsIn)
{
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(ReportsShop::catalogue()).delayed(300));
    QStringList pages;
    QTimer sampler;
    open();
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (pages.isEmpty() || pages.last() != view->contentPage())
            pages << view->contentPage();
    });
    sampler.start(5);
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData() && view->contentPage() == QStringLiteral("report"));
    sampler.stop();
    EXPECT_FALSE(pages.contains(QStringLiteral("empty"))) << pages.join(QStringLiteral(" > ")).toStdString();
    EXPECT_EQ(pages.value(0), QStringLiteral("loading")) << pages.join(QStringLiteral(" > ")).toStdString();
}

// In the smallest window, in every language: while the first report is on
// its way the title does not ask to pick one and the loading card stands in
// the middle; then the title, both dates and "Actualizar" sit side by side,
// the dates whole, the button level with them.
TEST_F(ReportsHubTest, TheHeaderFitsTheSmallestWindowInEveryLanguage)
{
    AppAppearance::installOnApplication();
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(ReportsShop::catalogue()).delayed(300));
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(localeIdentifier(lang).toStdString());
        AppAppearance::shared().setLanguage(lang);
        // A first visit in each language: a stored catalogue would show its
        // report's stored copy at once, with no loading card.
        AppDatabase::shared().store()->run(QStringLiteral("DELETE FROM ob_kv WHERE key LIKE 'report%'"));
        view = std::make_unique<ReportsHubView>(*session);
        view->resize(1024, 600); // the smallest window
        view->show();
        ORBEL_TRY_VERIFY(view->contentPage() == QStringLiteral("loading") && view->controller()->loadingCatalog());
        QApplication::processEvents();
        auto* title = view->findChild<QLabel*>("reportTitle");
        EXPECT_NE(title->text(), L10n::t(QStringLiteral("rpt.pick")));
        auto* card = view->findChild<QWidget*>("reportLoadingCard");
        auto* content = view->findChild<QWidget*>("reportContent");
        const auto centreX = [this](QWidget* w) { return w->mapTo(view.get(), w->rect().center()).x(); };
        EXPECT_NEAR(centreX(card), centreX(content), 2);

        // A report chosen.
        ORBEL_TRY_VERIFY(settled() && view->controller()->selected());
        QApplication::processEvents();
        QList<QWidget*> row{title, view->findChild<QWidget*>("reportFrom"), view->findChild<QWidget*>("reportTo"),
                            view->findChild<QWidget*>("reportRefresh")};
        const auto area = [this](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()); };
        for (qsizetype i = 0; i < row.size(); ++i) {
            EXPECT_TRUE(view->rect().contains(area(row[i]))) << row[i]->objectName().toStdString();
            for (qsizetype j = i + 1; j < row.size(); ++j)
                EXPECT_FALSE(area(row[i]).intersects(area(row[j])))
                    << row[i]->objectName().toStdString() << " over " << row[j]->objectName().toStdString();
        }
        for (QWidget* date : {row[1], row[2]}) {
            auto* dates = qobject_cast<OrbelCalendarField*>(date);
            EXPECT_EQ(dates->shownDateText(), dates->dateText()) << "cut";
            auto* field = date->findChild<QWidget*>(QStringLiteral("calendarButton"));
            EXPECT_EQ(area(field).bottom(), area(row[3]).bottom());
            EXPECT_EQ(field->height(), row[3]->height());
        }
        const QList<orbel::test::ScreenFinding> cut =
            orbel::test::clippedTexts(view->findChild<QWidget*>("reportDetailHeader"));
        EXPECT_TRUE(cut.isEmpty()) << orbel::test::describe(cut);
        view.reset();
    }
}

// With a date's calendar still open, one click on "Actualizar" closes it and
// refreshes: the click is not spent on closing the calendar alone.
TEST_F(ReportsHubTest, ActualizarWorksAtTheFirstClickWithTheCalendarOpen)
{
    open();
    ORBEL_TRY_VERIFY(settled() && view->controller()->table().hasData());
    auto* from = view->findChild<OrbelCalendarField*>(QStringLiteral("reportFrom"));
    ASSERT_NE(from, nullptr);
    QTest::mouseClick(from->findChild<QAbstractButton*>(QStringLiteral("calendarButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(from->isOpen());
    QTest::mouseClick(from->card()->dayButton(1), Qt::LeftButton);
    const int asked = server.requests().size();
    auto* refresh = view->findChild<QPushButton*>(QStringLiteral("reportRefresh"));
    // Through the window, as a real click comes, so the open calendar sees it.
    const QPoint at = refresh->mapTo(refresh->window(), refresh->rect().center());
    QTest::mouseClick(refresh->window()->windowHandle(), Qt::LeftButton, {}, at);
    ORBEL_TRY_VERIFY(!from->isOpen());
    ORBEL_TRY_VERIFY(server.requests().size() > asked);
}

// The report names the program knows read in the chosen language, whatever
// words the server used: none of the shop's catalogue stays as in Spanish.
TEST_F(ReportsHubTest, EveryReportNameFollowsTheLanguage)
{
    const auto namesIn = [this](AppLang lang) {
        AppAppearance::shared().setLanguage(lang);
        open();
        EXPECT_TRUE(orbel::test::waitFor([&] { return catalog()->model()->rowCount() > 0 && settled(); }, 5000));
        QStringList names;
        for (int row = 0; row < catalog()->model()->rowCount(); ++row)
            names << catalog()->model()->index(row, 0).data().toString();
        view.reset();
        return names;
    };
    const QStringList spanish = namesIn(AppLang::es);
    ASSERT_EQ(spanish.size(), 7);
    for (const AppLang lang : {AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(localeIdentifier(lang).toStdString());
        const QStringList names = namesIn(lang);
        ASSERT_EQ(names.size(), spanish.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            EXPECT_NE(names[i].toStdString(), spanish[i].toStdString());
            if (lang == AppLang::ar) {
                EXPECT_FALSE(names[i].contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << names[i].toStdString();
            }
        }
    }
}

// Until the first catalogue comes, the list says it is loading, in the
// chosen language; a catalogue that cannot be had says so, readably in
// either scheme, instead of leaving the list blank.
TEST_F(ReportsHubTest, TheListSaysItIsLoadingAndWhenItFailed)
{
    const auto shownText = [this](const char* name) {
        auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(view.get()) ? label->text() : QString();
    };
    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : {orbel::test::kScreenLooks[0], orbel::test::kScreenLooks[3]}) {
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        server.on("GET", "reports/catalog",
                  FakeBackend::Reply::json(QJsonObject{{"message", "Servidor en mantenimiento"}}, 500).delayed(400));
        open();
        ORBEL_TRY_VERIFY(view->controller()->loadingCatalog());
        QApplication::processEvents();
        const QString loading = shownText("reportCatalogLoading");
        EXPECT_EQ(loading, L10n::t(QStringLiteral("rpt.loadingCatalog")));
        EXPECT_EQ(loading == L10n::row(QStringLiteral("rpt.loadingCatalog"))->es, look.lang == AppLang::es);
        EXPECT_FALSE(catalog()->isVisibleTo(view.get()));
        ORBEL_TRY_VERIFY(settled());
        QApplication::processEvents();
        EXPECT_TRUE(shownText("reportCatalogLoading").isEmpty());
        EXPECT_EQ(shownText("reportCatalogFailed"), L10n::t(QStringLiteral("rpt.catalogFailed")));
        EXPECT_EQ(shownText("reportCatalogError"), QStringLiteral("Servidor en mantenimiento"));
        auto* sidebar = view->findChild<QWidget*>(QStringLiteral("reportSidebar"));
        const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(sidebar, sidebar->grab().toImage());
        EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
        view.reset();
    }
    // Asked again, it loads: the hint goes and the list shows.
    server.on("GET", "reports/catalog", FakeBackend::Reply::json(ReportsShop::catalogue()).delayed(300));
    open();
    ORBEL_TRY_VERIFY(view->controller()->loadingCatalog());
    ORBEL_TRY_VERIFY(settled() && catalog()->model()->rowCount() == 7);
    QApplication::processEvents();
    EXPECT_TRUE(catalog()->isVisibleTo(view.get()));
    EXPECT_TRUE(shownText("reportCatalogLoading").isEmpty());
    EXPECT_TRUE(shownText("reportCatalogFailed").isEmpty());
}

// The period result is the net figure the reply gives, with its sign, and
// nothing when it gives none: never another figure called a result. Table
// cells that hold no readable figure show a dash.
TEST_F(ReportsHubTest, TheResultHeadlineIsTheNetFigureOrNothing)
{
    server.on("GET", "reports/catalog",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{
                  QJsonObject{{"id", "daily-close"}, {"title", "Cierre diario"}, {"endpoint", "reports/daily-close"}},
                  QJsonObject{{"id", "no-net"}, {"title", "Sin neto"}, {"endpoint", "reports/no-net"}},
                  QJsonObject{{"id", "null-net"}, {"title", "Neto nulo"}, {"endpoint", "reports/null-net"}},
                  QJsonObject{{"id", "odd-cells"}, {"title", "Celdas"}, {"endpoint", "reports/odd-cells"}}}}}));
    server.on("GET", "reports/daily-close",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"concepto", "valor"}},
                                                   {"rows", QJsonArray{QJsonArray{"invoices", 3}, QJsonArray{"net", -200}}}}));
    server.on("GET", "reports/no-net",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"concepto", "valor"}},
                                                   {"rows", QJsonArray{QJsonArray{"invoices", 3}, QJsonArray{"total_sell", 80}}}}));
    server.on("GET", "reports/null-net",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"concepto", "valor"}},
                                                   {"rows", QJsonArray{QJsonArray{"invoices", 3}, QJsonArray{"net", QJsonValue()}}}}));
    QJsonArray days;
    for (int day = 0; day < 6; ++day)
        days.append(QJsonArray{QDate(2025, 3, 1 + day).toString(Qt::ISODate),
                               day == 1 ? QJsonValue(QStringLiteral("NaN")) : day == 2 ? QJsonValue(QStringLiteral("abc"))
                                                                                    : QJsonValue(10.5 + day)});
    server.on("GET", "reports/odd-cells",
              FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"fecha", "total_sell"}}, {"rows", days}}));
    open();
    ORBEL_TRY_COMPARE(catalog()->model()->rowCount(), 4);
    const auto openReport = [&](const char* id) {
        pick(QString::fromLatin1(id));
        ORBEL_TRY_VERIFY(settled() && view->controller()->selected()->id == QLatin1String(id)
                         && view->contentPage() == QStringLiteral("report") && !view->building());
        QCoreApplication::processEvents();
    };
    const auto shownText = [&](const char* name) {
        auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(view.get()) ? label->text() : QString();
    };

    openReport("daily-close");
    QString netTile;
    for (const ReportMetric& m : view->controller()->table().metrics)
        if (m.key == QLatin1String("net"))
            netTile = m.displayValue;
    EXPECT_TRUE(netTile.contains(QLatin1String("200.00"))) << netTile.toStdString();
    EXPECT_EQ(shownText("reportResultFigure"), netTile);
    EXPECT_EQ(shownText("reportResultLine"), QStringLiteral("Resultado negativo"));

    for (const char* id : {"no-net", "null-net"}) {
        SCOPED_TRACE(id);
        openReport(id);
        EXPECT_EQ(shownText("reportResultFigure"), QString());
        EXPECT_EQ(shownText("reportResultLine"), QString());
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("reportResultCard")));
    }

    openReport("odd-cells");
    auto* grid = view->findChild<QTableView*>("reportGridTable");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("—"));
    EXPECT_EQ(grid->model()->index(2, 1).data().toString(), QStringLiteral("—"));
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("$10.50"));
}

} // namespace
