// Two edits of one purchase in a row while the server's copy is re-read
// slowly or the re-read fails: the second editor waits for (or fetches) the
// copy the first one saved, so it neither undoes the first edit on the
// server nor takes the stock difference from the older lines.
#include "PurchasesFixture.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "purchases/PurchaseCreateView.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchasesListView.h"
#include "support/QtWait.h"
#include "support/WriteFates.h"

#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

using orbel::test::FakeBackend;
using orbel::test::PurchaseShop;

namespace purchasestest {

class PurchaseEditsInARowTest : public PurchasesFixture
{
protected:
    void SetUp() override
    {
        PurchasesFixture::SetUp();
        storeLocations();
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
    }
};

TEST_F(PurchaseEditsInARowTest, TheSecondEditStartsFromTheFirstWhenTheReReadIsSlowOrFails)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "re-read fails once" : "re-read takes 1.5 s");
        // A received purchase of 5 with 100 in stock.
        const QJsonObject acme = PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
        shop.suppliers = {acme};
        shop.purchases = {PurchaseShop::purchase(60, acme, QDate::currentDate(),
                                                 QJsonArray{PurchaseShop::line(601, 11, QStringLiteral("Cable"), 5, 2)})};
        run(QStringLiteral("DELETE FROM ob_sku"));
        storeSku(11, 10, QStringLiteral("Cable"), 100, 2);
        // Reads of the purchase: counted, and answered by a gateway while
        // the server is down.
        auto reads = std::make_shared<int>(0);
        auto down = std::make_shared<bool>(false);
        server.on("GET", "purchase/60", [this, reads, down, failing](const FakeBackend::Request&) {
            ++*reads;
            if (*down)
                return orbel::test::gatewayPage(502);
            FakeBackend::Reply reply = FakeBackend::Reply::json(QJsonObject{{"data", shop.purchases.first()}});
            if (!failing && *reads > 1)
                reply.delayed(1500);
            return reply;
        });

        vm = std::make_unique<PurchasesController>();
        AuthSession session;
        auto view = std::make_unique<PurchasesListView>(*vm, session);
        view->resize(1300, 860);
        view->show();
        ORBEL_TRY_COMPARE(vm->rows().size(), 1);
        auto* list = view->findChild<QListView*>(QStringLiteral("purchaseList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        ORBEL_TRY_COMPARE(*reads, 1);
        QTest::qWait(50);

        for (const double quantity : {8.0, 6.0}) {
            SCOPED_TRACE(quantity);
            const double before = quantity == 8.0 ? 5 : 8;
            if (failing && quantity == 6.0) {
                // The re-read after the first save failed; the server is back.
                ORBEL_TRY_VERIFY(vm->actionError().has_value());
                *down = false;
            }
            QPushButton* edit = nullptr;
            ORBEL_TRY_VERIFY((edit = view->findChild<QPushButton*>(QStringLiteral("purchaseEdit"))) != nullptr);
            edit->click();
            ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->editor() != nullptr, 5000);
            PurchaseCreateView* editor = view->editor();
            ORBEL_TRY_COMPARE(editor->model().lines().size(), 1);
            EXPECT_EQ(editor->model().lines()[0].quantity, before);
            editor->model().setLineQuantity(0, quantity);
            *down = failing && quantity == 8.0;
            editor->findChild<QPushButton*>(QStringLiteral("purchaseEditorSave"))->click();
            ORBEL_TRY_VERIFY(!view->editor());
            EXPECT_EQ(shop.purchases.first().value("purchase_lines").toArray().first().toObject().value("quantity").toDouble(),
                      quantity);
            EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT qty FROM ob_sku WHERE variation_id=11")), 95 + quantity);
        }
        view.reset();
    }
}

} // namespace purchasestest
