// The key-figure dashboard laid out at the page's width.
#include "ReportsHubFixture.h"

#include "support/QtWait.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace reportstest;

namespace {

// The key figures take as many columns of at least 190 px as a wide window
// holds, not four at most.
TEST_F(ReportsHubTest, KeyFiguresFillTheWidthInColumnsOfAtLeast190)
{
    open();
    ORBEL_TRY_COMPARE(catalog()->model()->rowCount(), 7);
    // The key-figure dashboard's cards on screen (the profit analysis lays
    // its figures out otherwise).
    const auto shownCards = [this] {
        QList<QWidget*> cards;
        // The page of the last build: one made a moment ago may still wait
        // to be deleted.
        const QWidget* dashboard = nullptr;
        for (QWidget* shown : view->findChildren<QWidget*>(QStringLiteral("reportMetricDashboard")))
            dashboard = shown->isVisible() ? shown : dashboard;
        for (int i = 0; dashboard && i < 8; ++i) {
            auto* card = dashboard->findChild<QWidget*>(QStringLiteral("reportKpi%1").arg(i));
            if (card && card->isVisible())
                cards << card;
        }
        return cards;
    };
    const auto onFirstRow = [](const QList<QWidget*>& cards) {
        return std::count_if(cards.cbegin(), cards.cend(), [&](const QWidget* c) { return c->y() == cards.first()->y(); });
    };
    int most = 0;
    for (const char* id : {"profit-loss", "expense", "sales-per-day"}) {
        SCOPED_TRACE(id);
        pick(QString::fromLatin1(id));
        ORBEL_TRY_VERIFY(settled() && view->findChild<QWidget*>(QStringLiteral("reportKpi0")));
        QList<QWidget*> cards = shownCards();
        if (cards.isEmpty())
            continue;
        // At 1400 px the page holds five columns ((1061 + 12) / 202).
        ORBEL_TRY_VERIFY(!(cards = shownCards()).isEmpty() && onFirstRow(cards) >= std::min<qsizetype>(cards.size(), 5))
            << onFirstRow(cards) << " of " << cards.size() << " on the first row";
        for (const QWidget* card : std::as_const(cards))
            EXPECT_GE(card->width(), 190);
        most = std::max(most, int(cards.size()));
    }
    EXPECT_GE(most, 5) << "no report had more than four key figures to lay out";
}

} // namespace
