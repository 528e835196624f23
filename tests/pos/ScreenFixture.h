#pragma once

#include "CounterFixture.h"
#include "pos/POSView.h"

#include <QStringList>

#include <memory>

class AppNav;
class AuthSession;
class POSView;
class QWidget;

namespace postest {

// The counter screen on the real controller and the fake shop: a session
// with the fixture's token, the navigation model, and the screen shown
// offscreen at 1400 by 860 after the counter has loaded the shop.
class ScreenFixture : public CounterFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in again as a cashier holding only these permissions.
    void useRights(const QStringList& permissions);
    // Shows the screen (made afresh) and waits for the shop to load.
    void openScreen(int width = 1400, int height = 860);
    template <typename T>
    T* child(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    // Adds a product of the catalogue through its tile.
    void clickTile(const QString& name);
    // "Suspendidas": waits for the held sales sheet to list the server's
    // held sales, its first row on screen.
    void openHeldSales();

    std::unique_ptr<AuthSession> session;
    std::unique_ptr<AppNav> nav;
    std::unique_ptr<POSView> view;
};

} // namespace postest
