// Screenshots of every dashboard of the reports hub in light and dark,
// Spanish and Arabic, each checked for what it must show: the palette behind
// the columns, the catalogue on the reading side, the report's own parts.
#include "ReportsFixture.h"

#include "backend/AuthSession.h"
#include "reports/ReportVisuals.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "support/QtWait.h"
#include "support/ReportsShop.h"
#include "support/ScreenChecks.h"
#include "support/SignedInAccount.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTest>

using namespace reportstest;

namespace {

// Adds pixel helpers to the reports fixture. They compare regions of a grabbed window with the
// colours that ReportVisuals gives for the same look, so a changed palette moves the expectation
// with it.
class ReportsScreenshots : public ReportsFixture
{
protected:
    void TearDown() override
    {
        // The look is set for the whole process, and a failed ASSERT leaves the test in the middle
        // of the loop. Restoring here, and not at the end of the test, covers that exit too.
        orbel::test::restoreAppearance();
        ReportsFixture::TearDown();
    }

    static bool mostly(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 8)
    {
        return orbel::test::mostlyColour(image, area, expected, tolerance, 2, 3);
    }

    static int count(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 30)
    {
        // The default tolerance is wider than that of mostly(), 30 against 8, so pixels somewhat
        // off the exact shade count as well.
        return orbel::test::colourCount(image, area, expected, tolerance);
    }

    // The colour as drawn over `under` (for colours with opacity).
    static QColor over(const QColor& top, const QColor& under)
    {
        const double a = top.alphaF();
        return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                                float(top.greenF() * a + under.greenF() * (1 - a)),
                                float(top.blueF() * a + under.blueF() * (1 - a)));
    }
};

// Gives the widget's rectangle in the coordinates of `root`, which must be an ancestor of it
// because mapTo requires that. The screenshots are grabbed from the same root, so the result can
// be used directly as a region of the image.
QRect areaOf(QWidget* widget, QWidget* root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// Runs one loop inside another: for each look a new hub view is built, and in that view five
// reports are opened by clicking their catalogue rows. Each is saved as a picture and then checked
// by pixels and by visible texts. The expected wording and side follow from the look's rtl flag,
// the expected fills from its dark flag.
TEST_F(ReportsScreenshots, EveryDashboardInLightDarkSpanishArabic)
{
    orbel::test::grantAllRights();
    QList<QJsonObject> sales;
    const QDate today = QDate::currentDate();
    // One sale a day, from today (i = 0) back to 89 days ago, shared among five customer names.
    // The totals jump about instead of rising: i = 0, 1, 2, 3 give 12, 49, 86 and 33, because i *
    // 37 is taken modulo 90 before 12 is added.
    for (int i = 0; i < 90; ++i)
        sales << QJsonObject{{"id", 100 + i},
                             {"contact_name", QStringLiteral("Cliente %1").arg(i % 5)},
                             {"final_total", 12.0 + (i * 37 % 90)},
                             {"transaction_date", today.addDays(-i).toString("yyyy-MM-dd") + " 10:00:00"}};
    // The shop gets the address of the list, so `sales` is declared first and outlives it.
    orbel::test::ReportsShop shop(server, &sales);
    AuthSession session;

    AppAppearance::installOnApplication();
    const char* const reports[] = {"profit-loss", "purchase-sale", "sales-per-day", "stock", "expense"};
    const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
    // QImage::save does not create folders, so the path has to exist before the first picture is
    // written.
    QDir().mkpath(dir);
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        // Worn before the view is constructed, so its texts, palette and direction belong to this
        // look from the start.
        orbel::test::wear(look);

        ReportsHubView view(session);
        // A fixed size keeps the pixel regions and the minimum counts below comparable from one
        // look to the next.
        view.resize(1400, 900);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* list = view.findChild<QListView*>(QStringLiteral("reportCatalog"));
        // The catalogue arrives asynchronously. Searching for a row before all seven are there
        // could miss a report.
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 7, 15000);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("reportCatalogTitle"))->text(),
                  rtl ? QStringLiteral("التقارير") : QStringLiteral("Informes"));
        for (const char* id : reports) {
            SCOPED_TRACE(id);
            // Searches by the id kept in the model's data, not by the caption, which changes with
            // the language. If the id is absent, row ends equal to rowCount and the ASSERT below
            // stops before a click on nothing.
            int row = 0;
            while (row < list->model()->rowCount()
                   && list->model()->index(row, 0).data(Qt::UserRole + 1).toString() != QLatin1String(id))
                ++row;
            ASSERT_LT(row, list->model()->rowCount());
            // An item view takes its mouse events on the viewport, and visualRect is in viewport
            // coordinates, so the click must go there and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(row, 0)).center());
            // All four conditions are needed together. Right after the click the previous report
            // may still be the selected one, and data that has loaded does not mean that its
            // widgets have been built.
            ORBEL_TRY_VERIFY_WITH_TIMEOUT(!view.controller()->loadingData()
                                              && view.controller()->selected()->id == QLatin1String(id)
                                              && view.contentPage() == QStringLiteral("report")
                                              && !view.building(),
                                          15000);
            // Lets pending layout and paint events run, so that the grab shows the finished page.
            QCoreApplication::processEvents();
            const QImage shot = view.grab().toImage();
            // Report, mode and language together make the file name, so the pictures of one run do
            // not overwrite each other.
            const QString name = QStringLiteral("reports-%1-%2-%3").arg(QLatin1String(id), QLatin1String(look.modeName),
                                                                      QLatin1String(look.langName));
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));

            // The catalogue sits on the reading side, on its own fill.
            QWidget* sidebar = view.findChild<QWidget*>(QStringLiteral("reportSidebar"));
            QWidget* content = view.findChild<QWidget*>(QStringLiteral("reportContent"));
            const QRect side = areaOf(sidebar, &view);
            const QRect detail = areaOf(content, &view);
            // Comparing with rtl checks both directions: the sidebar must be right of the content
            // in Arabic and must not be in Spanish.
            EXPECT_EQ(side.x() > detail.x(), rtl);
            // Samples a strip 100 pixels high near the foot of the sidebar, 20 pixels in from
            // either side, to keep clear of its edges.
            EXPECT_TRUE(mostly(shot, QRect(side.x() + 20, side.bottom() - 120, side.width() - 40, 100),
                               ReportVisuals::sidebarFill(dark)));
            // The canvas in the report's margin, on the side away from the scroll bar.
            const QRect margin(rtl ? detail.right() - 10 : detail.left() + 3, detail.top() + 30, 7,
                               detail.height() - 60);
            // The sampled strip is 7 pixels wide. It starts 3 pixels inside the left edge, or 10
            // pixels before the right edge when the layout is mirrored.
            EXPECT_TRUE(mostly(shot, margin, ReportVisuals::reportCanvas(dark)));

            const QStringList texts = orbel::test::visibleTexts(&view);
            const QString title = view.findChild<QLabel*>(QStringLiteral("reportTitle"))->text();
            EXPECT_FALSE(title.isEmpty());
            // This report has sections of its own. The other four share the indicators part that
            // the else branch looks for.
            if (QLatin1String(id) == QLatin1String("purchase-sale")) {
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("المشتريات") : QStringLiteral("Compras")));
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("النتيجة العامة") : QStringLiteral("Resultado general")));
            } else {
                // A period result only where the report gives a net figure:
                // never a card that stands empty.
                EXPECT_EQ(texts.contains(rtl ? QStringLiteral("نتيجة الفترة") : QStringLiteral("Resultado del período")),
                          QLatin1String(id) == QLatin1String("profit-loss"));
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("مقارنة المؤشرات") : QStringLiteral("Comparación de indicadores")));
                // The first KPI card and the first bar are in the accent colour.
                EXPECT_GT(count(shot, areaOf(view.findChild<QWidget*>(QStringLiteral("reportIndicators")), &view),
                                ReportVisuals::reportColor(0)),
                          40);
            }
            if (QLatin1String(id) == QLatin1String("sales-per-day")) {
                QWidget* chart = view.findChild<QWidget*>(QStringLiteral("reportAreaChart"));
                ASSERT_TRUE(chart);
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("تطور الفترة") : QStringLiteral("Evolución del período")));
                // Both lines are drawn: the accent and the blue.
                EXPECT_GT(count(shot, areaOf(chart, &view), ReportVisuals::reportColor(0)), 150);
                EXPECT_GT(count(shot, areaOf(chart, &view), ReportVisuals::reportColor(1)), 150);
                // The dates under the chart run with it, first at the left, in every language.
                const QStringList dates =
                    ReportVisuals::axisLabels(ReportVisuals::rowLabels(view.controller()->table()));
                QLabel* first = nullptr;
                QLabel* last = nullptr;
                // Only labels under the chart's own parent are searched, since the same date text
                // may also stand elsewhere in the window. A label that does not match leaves the
                // earlier find in place.
                for (QLabel* label : chart->parentWidget()->findChildren<QLabel*>()) {
                    first = label->text() == dates.first() ? label : first;
                    last = label->text() == dates.last() ? label : last;
                }
                ASSERT_TRUE(first && last);
                // The first date must start within 40 pixels of the chart's left edge and the last
                // one within its final 200 pixels. The limits are the same for Arabic, so an axis
                // mirrored with the layout would fail.
                EXPECT_LT(first->mapTo(&view, QPoint()).x(), chart->mapTo(&view, QPoint(40, 0)).x());
                EXPECT_GT(last->mapTo(&view, QPoint()).x(), chart->mapTo(&view, QPoint(chart->width() - 200, 0)).x());
            }
            if (QLatin1String(id) == QLatin1String("profit-loss")) {
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("تحليل مفصل للأرباح") : QStringLiteral("Análisis detallado de ganancias")));
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("صافي الربح") : QStringLiteral("Ganancia neta")));
            }
            if (QLatin1String(id) == QLatin1String("stock")) {
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("تفاصيل التقرير") : QStringLiteral("Detalle del informe")));
                // The number is part of the sentence, so this also checks that the eight stock
                // rows were counted.
                EXPECT_TRUE(texts.contains(rtl ? QStringLiteral("8 سجلات في الفترة المحددة")
                                               : QStringLiteral("8 registros en el período seleccionado")));
            }
        }
    }
}

} // namespace
