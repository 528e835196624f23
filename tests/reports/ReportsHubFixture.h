/*
 * Shows the reports hub at a fixed size over one sale a day for the sixty days up to today. SetUp
 * runs the base first, as the rights are granted to the account it signs in. A test calls open()
 * itself before the helpers that click a row or ask what is visible or loading, since these use
 * the view. TearDown drops the view before the session it was built on.
 */
#pragma once

// The reports hub shown offscreen against FakeBackend serving every report
// shape, with a year of the shop's sales behind the local fallback.
#include "ReportsFixture.h"

#include "backend/AuthSession.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "support/ReportsShop.h"
#include "support/ScreenLooks.h"
#include "support/SignedInAccount.h"

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QListView>
#include <QTest>

#include <memory>

namespace reportstest {

class ReportsHubTest : public ReportsFixture
{
protected:
    void SetUp() override
    {
        ReportsFixture::SetUp();
        orbel::test::grantAllRights();
        const QDate today = QDate::currentDate();
        // Sale 0 is today's, id 100 and total 10; sale 59 is 59 days old, id 159 and total 69.
        for (int i = 0; i < 60; ++i)
            sales << QJsonObject{{"id", 100 + i},
                                 {"contact_name", QStringLiteral("Cliente %1").arg(i % 4)},
                                 {"final_total", 10.0 + i},
                                 {"transaction_date", today.addDays(-i).toString("yyyy-MM-dd") + " 10:00:00"}};
        // The shop gets the list's address; sales is declared above shop, so it is destroyed after
        // it.
        shop = std::make_unique<orbel::test::ReportsShop>(server, &sales);
        session = std::make_unique<AuthSession>();
    }
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        view.reset();
        session.reset();
        ReportsFixture::TearDown();
    }

    void open()
    {
        view = std::make_unique<ReportsHubView>(*session);
        view->resize(1400, 900);
        view->show();
    }
    QListView* catalog() const { return view->findChild<QListView*>("reportCatalog"); }
    void pick(const QString& id)
    {
        QAbstractItemModel* model = catalog()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::UserRole + 1).toString() == id) {
                QTest::mouseClick(catalog()->viewport(), Qt::LeftButton, {},
                                  catalog()->visualRect(model->index(row, 0)).center());
                return;
            }
        }
        // FAIL leaves only this helper; the calling test runs on.
        FAIL() << "no catalogue row " << id.toStdString();
    }
    bool shown(const char* name) const
    {
        auto* widget = view->findChild<QWidget*>(QString::fromLatin1(name));
        // isVisibleTo asks about hidden parents up to the view only, and a missing widget counts
        // as not shown.
        return widget && widget->isVisibleTo(view.get());
    }
    bool settled() const { return !view->controller()->loadingData() && !view->controller()->loadingCatalog(); }

    QList<QJsonObject> sales;
    std::unique_ptr<orbel::test::ReportsShop> shop;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<ReportsHubView> view;
};

} // namespace reportstest
