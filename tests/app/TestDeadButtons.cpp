/*
 * Opens a table of screens one at a time, in two looks, disables the buttons named for each and
 * checks how they are drawn. Complete screens are built from their own views, while buttons that
 * come from shared helpers are placed on a bare page. The session, navigation, settings,
 * controller and invoice are created once in the test and captured by reference, so they outlive
 * the views built from them. A look is put on before its views are built, so colours chosen during
 * construction belong to the right scheme.
 */
#include "AppTestSupport.h"

#include "backend/AuthSession.h"
#include "catalog/HubControls.h"
#include "device/PanicAnalyzerView.h"
#include "display/CustomerDisplaySettings.h"
#include "expenses/ExpenseEditorView.h"
#include "expenses/ExpensesController.h"
#include "pos/CounterController.h"
#include "pos/POSView.h"
#include "printing/CustomerDisplayTab.h"
#include "printing/InvoiceSale.h"
#include "repair/RepairCapsule.h"
#include "sales/InvoiceSendView.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/AppNav.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

using DeadButtonsTest = apptest::ProgramTest;

// A page in the scheme's colours holding what a screen's helper builds.
std::unique_ptr<QWidget> page(const std::function<void(QWidget*, bool dark)>& fill)
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    // The layout must already be installed here, because the fillers add their widgets through
    // window->layout(), which would be null without it. The dark flag is read now, so it reflects
    // the look worn when the page is built.
    fill(window.get(), OrbelSurface::isDark(window.get()));
    // Takes up the spare height when the page is resized, so the widgets above stay at the top
    // instead of being spread out.
    column->addStretch(1);
    return window;
}

} // namespace

// A button that cannot be pressed wears the program's one disabled look,
// grey with a faded label, on every screen and in either scheme: not a paler
// accent, a see-through dark capsule or only a fainter word.
TEST_F(DeadButtonsTest, EveryScreensDeadButtonsAreGreyInEitherScheme)
{
    AppAppearance::installOnApplication();
    // Runs on every way out, including the early return of a failed ASSERT, so the look worn here
    // does not carry over into later tests.
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    AuthSession session;
    AppNav nav;
    CustomerDisplaySettings displaySettings;
    CounterController counter;
    const QJsonObject record{{"id", 41}, {"invoice_no", "F-41"}, {"contact_name", "Ana Pérez"}, {"final_total", 12.5}};
    InvoiceSale sale;
    sale.id = 41;
    sale.invoiceNo = QStringLiteral("F-41");
    sale.contactName = QStringLiteral("Ana Pérez");
    sale.total = 12.5;
    sale.raw = record;

    // `open` builds a new widget on each call, so nothing is reused between looks. `buttons` holds
    // object names for findChild, so renaming a button in a screen makes this test fail until the
    // table follows.
    struct Screen {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
        QStringList buttons;
    };
    const std::vector<Screen> screens{
        {"expense editor", [&] { return std::make_unique<ExpenseEditorView>(session, std::nullopt); },
         {"expenseEditorSave"}},
        {"sheet header",
         [] {
             return page([](QWidget* window, bool) {
                 auto* header = new OrbelPopupHeader(window);
                 auto* row = new QHBoxLayout(header);
                 row->setContentsMargins(16, 12, 16, 12);
                 for (const bool strong : {true, false}) {
                     QPushButton* b = OrbelPopupHeader::button(QStringLiteral("Guardar"), strong, header);
                     // The helper's buttons get object names here so that the table can find them;
                     // the loop makes one of each kind, strong and plain.
                     b->setObjectName(strong ? QStringLiteral("strong") : QStringLiteral("plain"));
                     row->addWidget(b);
                 }
                 window->layout()->addWidget(header);
             });
         },
         {"strong", "plain"}},
        {"invoice send", [&] { return std::make_unique<InvoiceSendView>(sale, record, QStringLiteral("tok")); },
         {"sendNow"}},
        {"customer display and print station",
         [&] { return std::make_unique<CustomerDisplayTab>(displaySettings); },
         {"addAdsButton", "showDisplayButton"}},
        {"counter", [&] { return std::make_unique<POSView>(session, nav, counter); }, {"cashButton"}},
        {"panic analyzer", [&] { return std::make_unique<PanicAnalyzerView>(session, nav); }, {"analyzeButton", "saveExamButton"}},
        {"product hub",
         [] {
             return page([](QWidget* window, bool) {
                 QPushButton* b = Hub::primaryButton(QStringLiteral("Crear"), QStringLiteral("plus"), window);
                 b->setObjectName(QStringLiteral("hubPrimary"));
                 window->layout()->addWidget(b);
             });
         },
         {"hubPrimary"}},
        {"repair",
         [] {
             return page([](QWidget* window, bool dark) {
                 // Unlike the hub's button, this one is handed its colours by the caller, and the
                 // accent text depends on the scheme, so this filler uses the dark flag.
                 QPushButton* b = RepairCapsule::button(QStringLiteral("Siguiente"), Qt::white,
                                                        RepairCapsule::accentText(dark), window);
                 b->setObjectName(QStringLiteral("repairNext"));
                 window->layout()->addWidget(b);
             });
         },
         {"repairNext"}},
    };
    // The looks are picked by position, so reordering kScreenLooks would change which schemes are
    // covered without any failure here.
    for (const orbel::test::ScreenLook& look : {orbel::test::kScreenLooks[0], orbel::test::kScreenLooks[2]}) {
        orbel::test::wear(look);
        for (const Screen& screen : screens) {
            SCOPED_TRACE(look.name() + " " + screen.name);
            std::unique_ptr<QWidget> view = screen.open();
            view->resize(1100, 760);
            view->show();
            // A failed ASSERT ends the whole test, leaving the remaining screens unchecked, while
            // the EXPECT below records a bad button and goes on to the next.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            for (const QString& name : screen.buttons) {
                SCOPED_TRACE(name.toStdString());
                auto* button = view->findChild<QPushButton*>(name);
                ASSERT_TRUE(button);
                // The button is disabled by hand, whatever state the screen opened in, so the
                // check covers its look and not the screen's rules for disabling it.
                button->setEnabled(false);
                // Shown explicitly because findChild also returns hidden buttons, and a screen may
                // open with this one hidden.
                button->show();
                EXPECT_TRUE(orbel::test::looksDisabled(button));
            }
        }
    }
}
