/*
 * Drives the real counter screen with mouse clicks, on top of the controller and fake server the
 * base fixture prepares. The session and navigation model are made in SetUp, but the view only in
 * openScreen, so a test can change rights or load data first. The click helpers need an open view,
 * and they wait for the interface to settle before they act or return.
 */
#include "ScreenFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "pos/POSCatalogModel.h"
#include "pos/ParkedSalesSheet.h"
#include "pos/POSView.h"
#include "support/QtWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QAbstractButton>
#include <QListView>
#include <QListWidget>
#include <QSettings>
#include <QTest>

namespace postest {

void ScreenFixture::SetUp()
{
    CounterFixture::SetUp();
    session = std::make_unique<AuthSession>();
    nav = std::make_unique<AppNav>();
}

void ScreenFixture::TearDown()
{
    // The view was built on the session, the navigation model and the controller, so it must go
    // before them; the base class destroys the controller last.
    view.reset();
    nav.reset();
    session.reset();
    CounterFixture::TearDown();
}

void ScreenFixture::useRights(const QStringList& permissions)
{
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), false);
    // Stored as the session stores them: a JSON list of names.
    QSettings().setValue(QStringLiteral("orbelpos_permissions"),
                         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(permissions)).toJson(QJsonDocument::Compact)));
    // A view opened earlier was built on the session replaced here, so openScreen must follow this
    // call.
    session = std::make_unique<AuthSession>();
}

void ScreenFixture::openScreen(int width, int height)
{
    // Assigning alone would build the new view while the old one still existed; the reset keeps
    // two screens from sharing one controller.
    view.reset();
    view = std::make_unique<POSView>(*session, *nav, *pos);
    view->resize(width, height);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ORBEL_TRY_VERIFY(!pos->isCatalogLoading() && !pos->catalog().isEmpty() && pos->selectedCustomer().has_value());
}

void ScreenFixture::clickTile(const QString& name)
{
    auto* grid = child<QListView>(QStringLiteral("catalogGrid"));
    ASSERT_TRUE(grid);
    auto* model = static_cast<POSCatalogModel*>(grid->model());
    ORBEL_TRY_VERIFY(model->rowCount() > 0);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->name() != name)
            continue;
        const QModelIndex index = model->index(row);
        // The grid lays its tiles out lazily after a change of the catalogue.
        QCoreApplication::processEvents();
        grid->doItemsLayout();
        grid->scrollTo(index);
        // A click goes to a point of the viewport, so a tile scrolled out of sight would be missed
        // without any error.
        ASSERT_TRUE(grid->viewport()->rect().contains(grid->visualRect(index).center()));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        return;
    }
    FAIL() << "no tile " << name.toStdString();
}

void ScreenFixture::openHeldSales()
{
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("heldButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(view->parkedSheet() != nullptr);
    ParkedSalesSheet* sheet = view->parkedSheet();
    ORBEL_TRY_COMPARE(sheet->state(), ParkedSalesSheet::State::list);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QListWidget* list = sheet->list();
    // The sheet can be exposed before its rows are laid out, hence the wait for a valid first row;
    // the server needs at least one held sale.
    ORBEL_TRY_VERIFY(list->isVisible() && list->visualItemRect(list->item(0)).isValid());
}

} // namespace postest
