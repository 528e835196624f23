// The screen atlas: the real window signed in to the development shop, every
// section, popover and window of the shell, the splash and the sign-in screen,
// in light and dark, Spanish and Arabic, at the smallest window and a common
// one. Each picture is kept under the build's screenshots/atlas and must show
// no fallback icon, no popover or sheet outside the window, no cut section
// label, no text or icon under its contrast, and the program's own icon.
#include "ScreenAtlasFixture.h"

#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/HelpOrbelView.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/OrbelSplashView.h"
#include "app/RootView.h"
#include "app/AboutOrbelView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "repair/OrbelRepairSelect.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairListView.h"
#include "repair/RepairPopover.h"
#include "repair/RepairTagField.h"
#include "catalog/ProductHubRoute.h"
#include "catalog/ProductHubView.h"
#include "catalog/ProductsController.h"
#include "catalog/ProductsListView.h"
#include "pos/CartLineEditor.h"
#include "contacts/ContactEditorSheet.h"
#include "pos/CounterController.h"
#include "pos/MultiplePaySheet.h"
#include "pos/POSView.h"
#include "purchases/PurchaseCreateView.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/ReplyFilter.h"
#include "support/ScreenChecks.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "ui/OrbelSelect.h"
#include "ui/SheetPresenter.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QDialog>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>
#include <QElapsedTimer>
#include <QLayout>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <chrono>
#include <thread>
#include <atomic>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::ScreenFinding;
using orbel::test::awaitTask;
using namespace atlastest;

namespace {

TEST_P(ScreenAtlasTest, EveryScreenReadsFitsAndStaysInside)
{
    const Look look = GetParam();
    FallbackWatch watch;

    OrbelPosApp app;
    MainWindow& window = app.window();
    showDownloadedShop(window);
    if (HasFatalFailure())
        return;
    auto* shell = qobject_cast<MainShellView*>(window.rootView()->content());
    MainShellController* controller = shell->controller();
    EXPECT_EQ(window.size(), look.size);

    // The program's own icon, never the desktop's generic one.
    ASSERT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_FALSE(window.windowIcon().pixmap(32, 32).isNull());

    for (const AppSection section : allAppSections()) {
        // The panic section is the repair hub on its analyser, as its chip
        // opens it; every other section finds the hub on its job sheets.
        app.nav().setRepairHub(section == AppSection::panic ? RepairHubPane::panic : RepairHubPane::jobs);
        app.nav().setSection(section);
        QCoreApplication::processEvents();
        if (app.nav().section() != section)
            continue; // not for this user
        const QString screen = QStringLiteral("section-") + rawValue(section);
        if (section == AppSection::reports)
            awaitReportFigures(look, &window);
        // The lists judged with their rows, not while their first page loads.
        if (section == AppSection::sales)
            awaitListRows(&window, QStringLiteral("salesList"));
        if (section == AppSection::purchases)
            awaitListRows(&window, QStringLiteral("purchaseList"));
        judgeWindow(screen, &window);
        // Every section has its screen now: none may fall back to the plain name page.
        for (const QWidget* w : window.findChildren<QWidget*>()) {
            EXPECT_FALSE(w->isVisible() && w->objectName().startsWith(QStringLiteral("placeholder_")))
                << qPrintable(screen) << " shows a placeholder page";
        }

        // Every section's tab label whole, at the smallest window too.
        auto* strip = window.findChild<QWidget*>(QStringLiteral("tabStrip"));
        ASSERT_NE(strip, nullptr);
        if (section == AppSection::pos) {
            const QList<ScreenFinding> cut = orbel::test::clippedTexts(strip);
            EXPECT_TRUE(cut.isEmpty()) << "section labels cut:" << orbel::test::describe(cut);
            // Nor covered by the chips beside them.
            const auto inWindow = [&window](const QWidget* w) { return QRect(w->mapTo(&window, QPoint()), w->size()); };
            for (const char* chipName : {"locationChip", "userChip"}) {
                auto* chip = window.findChild<QWidget*>(QString::fromLatin1(chipName));
                if (chip && chip->isVisible()) {
                    EXPECT_FALSE(inWindow(strip).intersects(inWindow(chip))) << chipName << " over the section tabs";
                }
            }
            // The active branch is read on its chip, not guessed from a
            // bare symbol.
            if (auto* chip = window.findChild<QToolButton*>(QStringLiteral("locationChip")); chip && chip->isVisible()) {
                EXPECT_NE(chip->toolButtonStyle(), Qt::ToolButtonIconOnly) << "the branch chip shows its symbol alone";
                EXPECT_GE(chip->text().size(), 6) << "branch chip: \"" << chip->text().toStdString() << '"';
            }
        }
    }

    // The user chip's avatar, name and chevron side by side inside it, in
    // both reading directions.
    {
        auto* chip = window.findChild<QWidget*>(QStringLiteral("userChip"));
        ASSERT_NE(chip, nullptr);
        QList<QWidget*> parts = {chip->findChild<QWidget*>(QStringLiteral("userAvatar")),
                                 chip->findChild<QWidget*>(QStringLiteral("userChipName")),
                                 chip->findChild<QWidget*>(QStringLiteral("userChipChevron"))};
        // The smallest window leaves the name out for the branch's.
        if (parts[1] && parts[1]->isHidden())
            parts.removeAt(1);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            ASSERT_NE(parts[i], nullptr);
            EXPECT_TRUE(chip->rect().contains(parts[i]->geometry())) << i;
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                    << qPrintable(parts[i]->objectName()) << " over " << qPrintable(parts[j]->objectName());
        }
        // Reading order: the avatar leads.
        const bool rtl = look.lang == AppLang::ar;
        EXPECT_EQ(parts[0]->x() > parts[1]->x(), rtl);
    }

    // The counter with a line in its cart, and the sheets the cart opens.
    app.nav().setSection(AppSection::pos);
    {
        POSView* view = nullptr;
        ORBEL_TRY_VERIFY((view = atlasShownCounter(window)) != nullptr);
        CounterController& pos = view->pos();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pos.catalog().isEmpty() && pos.selectedBranch(), 30000);
        auto* field = view->findChild<QLineEdit*>(QStringLiteral("productSearch"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QStringLiteral("V10"));
        QTest::keyClick(field, Qt::Key_Return);
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(pos.cart().size(), 1, 10000) << pos.errorText().toStdString();
        judgeWindow(QStringLiteral("counter-cart"), &window);
        view->splitPressed();
        ORBEL_TRY_VERIFY(view->multiplePaySheet() && view->multiplePaySheet()->isVisible());
        judgeWindow(QStringLiteral("counter-split"), &window);
        pos.setShowMultiplePay(false);
        pos.setEditingLineID(pos.cart().first().id());
        ORBEL_TRY_VERIFY(view->lineEditor() && view->lineEditor()->isVisible());
        judgeWindow(QStringLiteral("counter-line-editor"), &window);
        pos.setEditingLineID(std::nullopt);
        // The tallest sheet, at each window size, with its credit terms open.
        view->setShowContact(true);
        ORBEL_TRY_VERIFY(view->contactSheet() && view->contactSheet()->isVisible());
        view->contactSheet()->toggleCredit();
        ORBEL_TRY_VERIFY(view->contactSheet()->creditOpen());
        judgeWindow(QStringLiteral("counter-new-contact"), &window);
        // Every field whole in its card (the form scrolls rather than squeeze
        // them), typed and chosen ones as tall, their captions alike.
        QList<const QWidget*> fields;
        for (const QLineEdit* field : view->contactSheet()->findChildren<QLineEdit*>(QStringLiteral("contactField")))
            fields.append(field);
        fields.append(view->contactSheet()->findChild<OrbelSelect*>(QStringLiteral("payTermType")));
        const QLabel* firstCaption = nullptr;
        for (const QWidget* field : fields) {
            if (!field || !field->isVisible())
                continue;
            const QWidget* box = field->parentWidget();
            EXPECT_TRUE(box->rect().contains(field->geometry()) && field->y() >= 12)
                << qPrintable(field->objectName()) << " squeezed in a " << box->height() << " px box";
            EXPECT_EQ(field->height(), fields.first()->height()) << qPrintable(field->objectName());
            const QLabel* caption = box->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(caption, nullptr);
            if (!firstCaption)
                firstCaption = caption;
            EXPECT_TRUE(caption->font() == firstCaption->font()
                        && caption->foregroundRole() == firstCaption->foregroundRole())
                << qPrintable(caption->text()) << " captioned unlike " << qPrintable(firstCaption->text());
        }
        view->setShowContact(false);
        view->clearPressed();
        ORBEL_TRY_VERIFY(view->confirmCancel());
        {
            // What is behind the dimmed backdrop is not for reading.
            settle();
            auto* card = window.findChild<QWidget*>(QStringLiteral("confirmCard"));
            ASSERT_NE(card, nullptr);
            auto* dim = window.findChild<QWidget*>(QStringLiteral("confirmLayer"));
            ASSERT_TRUE(dim && dim->isVisible());
            EXPECT_EQ(dim->geometry(), SheetPresenter::contentArea(&window));
            EXPECT_TRUE(dim->geometry().contains(card->geometry().translated(dim->pos())));
            judge(QStringLiteral("counter-clear-cart"), card, orbel::test::renderWithPopups(&window),
                  card->mapTo(&window, QPoint()));
        }
        view->setConfirmCancel(false);

        // The repair desk's USB strip, with no phone on it.
        pos.enterRepairMode();
        {
            auto* strip = view->findChild<QWidget*>(QStringLiteral("usbStrip"));
            ORBEL_TRY_VERIFY(strip && strip->isVisible());
            if (look.lang == AppLang::ar) {
                for (const QString& text : orbel::test::spanishLeftIn(strip))
                    m_spanish << QStringLiteral("counter-usb: \"") + text + u'"';
            }
        }
        pos.enterSaleMode();

        // A live switch of the scheme repaints the window as a fresh start
        // draws it: the counter's bar and rows take the other scheme's fills
        // and every text reads on them.
        const bool toDark = look.mode != AppThemeMode::dark;
        AppAppearance::shared().setMode(toDark ? AppThemeMode::dark : AppThemeMode::light);
        ORBEL_TRY_VERIFY((view = atlasShownCounter(window)) != nullptr && view->findChild<QWidget*>(QStringLiteral("cartRow")));
        judgeWindow(QStringLiteral("counter-switched"), &window);
        {
            const QImage picture = window.grab().toImage();
            for (const char* name : {"bottomBar", "cartRow"}) {
                auto* surface = view->findChild<QWidget*>(QString::fromLatin1(name));
                ASSERT_NE(surface, nullptr);
                const QPoint at = surface->mapTo(&window, QPoint(surface->width() / 2, 3));
                EXPECT_EQ(QColor(picture.pixel(at)).lightnessF() < 0.5, toDark) << name;
            }
            // The menu bar above them too.
            const QWidget* bar = window.findChild<QMenuBar*>();
            ASSERT_NE(bar, nullptr);
            const QPoint barAt = bar->mapTo(&window, QPoint(bar->width() - 8, bar->height() / 2));
            EXPECT_EQ(QColor(picture.pixel(barAt)).lightnessF() < 0.5, toDark) << "menu bar";
        }
        AppAppearance::shared().setMode(look.mode);
        ORBEL_TRY_VERIFY(atlasShownCounter(window) != nullptr);
        atlasShownCounter(window)->pos().clear();
    }

    // The sales list's filter sheet.
    app.nav().setSection(AppSection::sales);
    {
        QAbstractButton* filters = nullptr;
        ORBEL_TRY_VERIFY((filters = window.findChild<QAbstractButton*>(QStringLiteral("salesFilterButton"))) != nullptr
                         && filters->isVisible());
        filters->click();
        DocumentFilterSheet* sheet = nullptr;
        ORBEL_TRY_VERIFY((sheet = window.findChild<DocumentFilterSheet*>()) != nullptr && sheet->isVisible());
        judgeWindow(QStringLiteral("sales-filters"), &window);
        sheet->reject();
        ORBEL_TRY_VERIFY(!sheet->isVisible());
    }
    // A sale opened from the list: the invoice pane beside it.
    {
        QListView* list = nullptr;
        ORBEL_TRY_VERIFY((list = window.findChild<QListView*>(QStringLiteral("salesList"))) != nullptr
                         && list->model()->rowCount() > 0);
        const QModelIndex first = list->model()->index(0, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(window.findChild<QWidget*>(QStringLiteral("invoicePaper")) != nullptr
                                          && window.findChild<QWidget*>(QStringLiteral("invoicePaper"))->isVisible(),
                                      20000);
        judgeWindow(QStringLiteral("sales-invoice"), &window);
    }

    // The product editor, and the choices of its first select.
    app.nav().setSection(AppSection::products);
    {
        // The hub's settings entries speak the chosen language too.
        QPointer<ProductHubView> hub;
        ORBEL_TRY_VERIFY((hub = shownChild<ProductHubView>(&window)) != nullptr);
        hub->setSettingsExpanded(true);
        QCoreApplication::processEvents();
        if (look.lang == AppLang::ar) {
            for (const QString& text : orbel::test::spanishLeftIn(hub))
                m_spanish << QStringLiteral("products-hub: \"") + text + u'"';
        }
        hub->setSettingsExpanded(false);
        // The list on screen once its units are in, found again while waiting.
        QPointer<ProductsListView> list;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((list = shownChild<ProductsListView>(&window)) != nullptr
                                          && !list->controller().units().isEmpty(),
                                      30000);
        QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("newButton")), Qt::LeftButton);
        QPointer<QWidget> editor;
        ORBEL_TRY_VERIFY(list && (editor = shownChild<QWidget>(list, QStringLiteral("productEditor"))) != nullptr);
        judgeWindow(QStringLiteral("products-editor"), &window);
        ASSERT_TRUE(editor && editor->isVisible()) << "products-editor: the editor went away while the window settled";
        const QPointer<OrbelSelect> type = editor->findChild<OrbelSelect*>(QStringLiteral("productTypeSelect"));
        ASSERT_NE(type, nullptr);
        type->openPopup();
        ORBEL_TRY_VERIFY(type && type->isOpen());
        judgeWindow(QStringLiteral("products-editor-select"), &window, Popup::open);
        QWidget* popup = popupOf(&window);
        ASSERT_NE(popup, nullptr) << "products-editor-select: the popup closed before Escape";
        QTest::keyClick(popup, Qt::Key_Escape);
        ORBEL_TRY_VERIFY(type && !type->isOpen());
        ASSERT_TRUE(editor);
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        // A product's detail beside the list.
        ORBEL_TRY_VERIFY(list && !shownChild<QWidget>(list, QStringLiteral("productEditor")));
        QListView* rows = list->listView();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(list && list->controller().detail() && !list->controller().detailLoading(), 20000);
        judgeWindow(QStringLiteral("products-detail"), &window);
        // The labels page, then back to the list.
        ASSERT_TRUE(hub);
        hub->setRoute(ProductHubRoute::labels);
        ORBEL_TRY_VERIFY(hub && hub->page() && hub->page()->isVisible());
        judgeWindow(QStringLiteral("products-labels"), &window);
        hub->setRoute(ProductHubRoute::list);
    }

    // A record opened from its list: its row clicked once the list holds
    // it, the window judged once `shown`, a widget of the record's detail,
    // is on screen.
    const auto openBeside = [&](const char* list, int row, const char* shown, const QString& screen) {
        QListView* rows = nullptr;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((rows = shownChild<QListView>(&window, QString::fromLatin1(list))) != nullptr
                                          && rows->model()->rowCount() > row,
                                      20000);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(row, 0)).center());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(shownChild<QWidget>(&window, QString::fromLatin1(shown)) != nullptr, 20000);
        judgeWindow(screen, &window);
    };

    // The purchase editor, opened on a new purchase. Embedded in the main
    // window, it leaves the window its frame and title bar: the flags the
    // window manager reads are the same after it opened and closed.
    app.nav().setSection(AppSection::purchases);
    {
        const Qt::WindowFlags framed = window.windowFlags();
        const QPoint placed = window.pos();
        QPushButton* create = nullptr;
        ORBEL_TRY_VERIFY((create = shownChild<QPushButton>(&window, QStringLiteral("purchaseCreate"))) != nullptr);
        create->click();
        QPointer<PurchaseCreateView> editor;
        // Pictured once its fade in is over.
        ORBEL_TRY_VERIFY((editor = shownChild<PurchaseCreateView>(&window)) != nullptr && !editor->graphicsEffect());
        // It covers the list, whose widgets stay visible under it.
        settle();
        judge(QStringLiteral("purchases-editor"), editor, window.grab().toImage().convertToFormat(QImage::Format_ARGB32),
              editor->mapTo(&window, QPoint()));
        ASSERT_TRUE(editor);
        EXPECT_EQ(window.windowFlags(), framed) << "purchase editor open";
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("purchaseEditorClose")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(!editor || !editor->isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(window.windowFlags(), framed) << "purchase editor closed";
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(window.pos(), placed) << "the window moved";
        // A purchase opened from the list: its detail beside it.
        openBeside("purchaseList", 0, "purchaseSupplierName", QStringLiteral("purchases-detail"));
    }

    // A contact opened from the list (a named one, not the walk-in
    // customer), then an expense: each detail beside its list.
    app.nav().setSection(AppSection::contacts);
    openBeside("contactsList", 1, "contactDetailContent", QStringLiteral("contacts-detail"));
    app.nav().setSection(AppSection::expenses);
    openBeside("expenseList", 0, "expenseDetail", QStringLiteral("expenses-detail"));

    // The repair wizard at each step, with its pickers and the fault list open.
    app.nav().setSection(AppSection::repair);
    {
        // A job sheet opened from the list first: its detail beside it.
        openBeside("repairList", 0, "repairJobDetail", QStringLiteral("repair-detail"));
        RepairListView* hub = nullptr;
        ORBEL_TRY_VERIFY((hub = window.findChild<RepairListView*>()) != nullptr);
        QTest::mouseClick(hub->findChild<QAbstractButton*>(QStringLiteral("newButton")), Qt::LeftButton);
        RepairEditorView* wizard = nullptr;
        ORBEL_TRY_VERIFY((wizard = hub->findChild<RepairEditorView*>()) != nullptr && wizard->isVisible());
        RepairEditorController& c = *wizard->controller();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(c.location() > 0 && c.status() > 0 && !c.brands().isEmpty(), 30000);
        judgeWindow(QStringLiteral("repair-wizard"), &window);
        {
            // The branch's caption sits at the row's top beside "Cliente",
            // not pushed down by the taller customer box.
            const QWidget* branch = wizard->findChild<QWidget*>(QStringLiteral("locationSelect"))->parentWidget();
            const QLabel* caption = branch->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(caption, nullptr);
            EXPECT_LE(caption->height(), caption->sizeHint().height() + 1) << "caption stretched down";
            // The branch select and the customer box beside it are one row
            // of fields: as tall as each other, level.
            const QWidget* select = wizard->findChild<QWidget*>(QStringLiteral("locationSelect"));
            const QWidget* box = wizard->findChild<QWidget*>(QStringLiteral("customerBox"));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->height(), select->height()) << "customer box and branch select of different heights";
            EXPECT_EQ(box->mapTo(wizard, QPoint()).y(), select->mapTo(wizard, QPoint()).y()) << "not level";
        }
        const auto judgeOpen = [&](const char* name, const QString& screen) {
            auto* select = wizard->findChild<OrbelRepairSelect*>(QString::fromLatin1(name));
            ASSERT_NE(select, nullptr) << name;
            select->openPopup();
            ORBEL_TRY_VERIFY(select->isOpen());
            judgeWindow(screen, &window, Popup::open);
            select->popup()->close();
            ORBEL_TRY_VERIFY(!select->isOpen());
        };
        judgeOpen("locationSelect", QStringLiteral("repair-wizard-branch"));
        auto* customer = wizard->findChild<QLineEdit*>(QStringLiteral("customerField"));
        ASSERT_NE(customer, nullptr);
        customer->setFocus();
        customer->selectAll();
        QTest::keyClicks(customer, QStringLiteral("Lu"));
        auto* results = window.findChild<QAbstractItemView*>(QStringLiteral("customerResults"));
        ORBEL_TRY_VERIFY(results && results->isVisible() && results->model()->rowCount() > 0);
        judgeWindow(QStringLiteral("repair-wizard-customers"), &window);
        QTest::keyClick(customer, Qt::Key_Escape);
        customer->clearFocus();
        c.setStep(1);
        judgeOpen("brandSelect", QStringLiteral("repair-wizard-brands"));
        judgeOpen("deviceSelect", QStringLiteral("repair-wizard-devices"));
        c.setStep(2);
        auto* faults = wizard->findChild<RepairTagField*>(QStringLiteral("defectsField"));
        ASSERT_NE(faults, nullptr);
        faults->editor()->setFocus();
        QTest::keyClicks(faults->editor(), QStringLiteral("@"));
        ORBEL_TRY_VERIFY(faults->popover()->isVisible());
        {
            // Making room for the list scrolls the page no further than the
            // field's caption.
            const auto* caption = faults->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            const QWidget* port = wizard->findChild<QScrollArea*>(QStringLiteral("editorScroll"))->viewport();
            ASSERT_NE(caption, nullptr);
            EXPECT_TRUE(QRect(port->mapTo(wizard, QPoint()), port->size())
                            .contains(QRect(caption->mapTo(wizard, QPoint()), caption->size())))
                << "the caption \"" << caption->text().toStdString() << "\" is cut";
        }
        judgeWindow(QStringLiteral("repair-wizard-faults"), &window);
        faults->setText(QString());
        c.setStep(3);
        judgeWindow(QStringLiteral("repair-wizard-delivery"), &window);
        c.finish();
        ORBEL_TRY_VERIFY(hub->findChild<RepairEditorView*>() == nullptr);
    }

    // The location chip shows on the counter only: open the popovers there,
    // so the location list is pictured whatever section the walk ended on.
    app.nav().setSection(AppSection::pos);
    controller->setShowAccount(true);
    ORBEL_TRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    judgeWindow(QStringLiteral("popover-account"), &window, Popup::open);
    controller->setShowAccount(false);
    ORBEL_TRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    ASSERT_TRUE(controller->locationChipVisible());
    {
        controller->setShowBranches(true);
        ORBEL_TRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        judgeWindow(QStringLiteral("popover-location"), &window, Popup::open);
        // The rule under the header is a soft line, not a heavy black one.
        QWidget* popover = QApplication::activePopupWidget();
        ASSERT_NE(popover, nullptr) << "popover-location: the popover closed";
        auto* rule = popover->findChild<QWidget*>(QStringLiteral("popoverDivider"));
        ASSERT_TRUE(rule && rule->isVisible());
        const QImage drawn = popover->grab().toImage();
        const QPoint at = rule->mapTo(popover, QPoint(rule->width() / 2, 0));
        const double ratio = orbel::test::contrastRatio(drawn.pixelColor(at), drawn.pixelColor(at.x(), at.y() - 4));
        EXPECT_LT(ratio, 2.0) << "a heavy rule under the header";
        controller->setShowBranches(false);
    }

    {
        AboutOrbelView about;
        about.show();
        judgeAlone(QStringLiteral("about"), &about);
    }
    {
        HelpOrbelView help{QString()};
        help.resize(860, 620);
        help.show();
        judgeAlone(QStringLiteral("help"), &help);
    }
    for (const bool meter : {false, true}) {
        // A status the program itself writes, in the chosen language.
        OrbelSplashView splash(L10n::t(meter ? QStringLiteral("splash.bootstrap") : QStringLiteral("splash.verify")), meter);
        splash.resize(look.size);
        splash.show();
        ORBEL_TRY_COMPARE(splash.entrance(), 1.0);
        judgeAlone(meter ? QStringLiteral("splash-meter") : QStringLiteral("splash"), &splash);
    }

    controller->signOut();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(window.rootView()->content()) == nullptr
                                      && window.rootView()->content() != nullptr
                                      && QString::fromLatin1(window.rootView()->content()->metaObject()->className())
                                             == QLatin1String("LoginView"),
                                  15000);
    judgeWindow(QStringLiteral("sign-in"), &window);

    // The server is asked to answer in the interface's language.
    const QList<FakeBackend::Request> asked = m_server->requests("GET", QStringLiteral("user/loggedin"));
    const QByteArray language = localeIdentifier(look.lang).toLatin1();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().header("accept-language"), language);

    EXPECT_TRUE(FallbackWatch::warnings().isEmpty()) << FallbackWatch::warnings().join(u'\n').toStdString();
    EXPECT_TRUE(Icons::fallbacks().isEmpty()) << Icons::fallbacks().join(u',').toStdString();
    EXPECT_TRUE(m_spanish.isEmpty()) << "left in Spanish:\n" << m_spanish.join(u'\n').toStdString();
    EXPECT_TRUE(m_money.isEmpty()) << "amounts in another form:\n" << m_money.join(u'\n').toStdString();
    EXPECT_TRUE(m_leftToRight.isEmpty()) << "Arabic read left to right:\n" << m_leftToRight.join(u'\n').toStdString();
    EXPECT_TRUE(m_sideways.isEmpty()) << "lists that scroll sideways:" << orbel::test::describe(m_sideways);
    EXPECT_TRUE(m_caretAway.isEmpty()) << "caret away from the placeholder:\n" << m_caretAway.join(u'\n').toStdString();
    EXPECT_TRUE(m_contrast.isEmpty()) << m_contrast.size() << " texts or icons under 4.5:1 / 3:1:"
                                      << orbel::test::describe(m_contrast);
}

const Look kLooks[] = {
    {"light-es-1100x700", AppThemeMode::light, AppLang::es, {1100, 700}},
    {"light-ar-1100x700", AppThemeMode::light, AppLang::ar, {1100, 700}},
    {"dark-es-1100x700", AppThemeMode::dark, AppLang::es, {1100, 700}},
    {"dark-ar-1100x700", AppThemeMode::dark, AppLang::ar, {1100, 700}},
    {"light-es-1440x900", AppThemeMode::light, AppLang::es, {1440, 900}},
    {"light-ar-1440x900", AppThemeMode::light, AppLang::ar, {1440, 900}},
    {"dark-es-1440x900", AppThemeMode::dark, AppLang::es, {1440, 900}},
    {"dark-ar-1440x900", AppThemeMode::dark, AppLang::ar, {1440, 900}},
    {"light-en-1440x900", AppThemeMode::light, AppLang::en, {1440, 900}},
    // The smallest window the program takes.
    {"light-es-1024x690", AppThemeMode::light, AppLang::es, {1024, 690}},
    {"dark-ar-1024x690", AppThemeMode::dark, AppLang::ar, {1024, 690}},
};

INSTANTIATE_TEST_SUITE_P(Looks, ScreenAtlasTest, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
