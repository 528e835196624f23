// The words the document lists paint on their rows (payment and status
// badges, a contact's balance) read in the chosen language; Spanish stays
// exactly as it was.
#include "contacts/ContactsController.h"
#include "expenses/ExpensesListModel.h"
#include "purchases/PurchaseText.h"
#include "sales/SalesListModel.h"
#include "ui/AppAppearance.h"

#include <gtest/gtest.h>

#include <functional>

TEST(ListBadgeTexts, ReadInTheChosenLanguage)
{
    struct Case {
        const char* what;
        std::function<QString()> text;
        QString spanish;
    };
    const QList<Case> cases = {
        {"sale paid", [] { return SalesListModel::payLabel(QStringLiteral("paid")); }, QStringLiteral("Pagada")},
        {"sale partial", [] { return SalesListModel::payLabel(QStringLiteral("partial")); }, QStringLiteral("Parcial")},
        {"sale due", [] { return SalesListModel::payLabel(QStringLiteral("due")); }, QStringLiteral("Pendiente")},
        {"expense paid", [] { return ExpensesListModel::statusWord(QStringLiteral("paid")); }, QStringLiteral("Pagado")},
        {"expense due", [] { return ExpensesListModel::statusWord(QStringLiteral("due")); }, QStringLiteral("Pendiente")},
        {"purchase paid", [] { return PurchaseText::payLabel(QStringLiteral("paid")); }, QStringLiteral("Pagada")},
        {"purchase ordered", [] { return PurchaseText::statusLabel(QStringLiteral("ordered")); }, QStringLiteral("Solicitado")},
        {"purchase received", [] { return PurchaseText::statusLabel(QStringLiteral("received")); }, QStringLiteral("Recibido")},
        {"contact settled", [] { return ContactsController::rowBalance(LocalContact{}); }, QStringLiteral("Al día")},
    };
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        AppAppearance::shared().setLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString shown = c.text();
            if (lang == AppLang::es)
                EXPECT_EQ(shown, c.spanish);
            else
                EXPECT_NE(shown, c.spanish) << int(lang);
            EXPECT_FALSE(shown.isEmpty());
        }
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
