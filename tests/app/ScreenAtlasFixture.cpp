/*
 * Signs the program in to a fake shop server, waits until its screens hold data, then pictures the
 * window, its popups and its sheets and checks contrast, leftover Spanish, amount forms, text
 * direction and placement. signIn() hooks the server so that requests restart m_quiet, which
 * settle() reads, and replies fill m_shopTexts, which judge() uses to tell the shop's words from
 * the program's. judgeWindow() hands window, popups, sheets and floating lists to judge() one by
 * one; judgeAlone() does so for a separate window. judge() mostly gathers findings in the
 * fixture's lists, while placement, backdrop and popup-edge failures are raised at once.
 */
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
#include "support/ListFit.h"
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

namespace {

// Before the test main builds the application: a desktop-sized screen, so
// 1440x900 windows and their popovers are placed as on a real desktop.
[[maybe_unused]] const bool kScreenChosen = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ORBEL_ATLAS_SCREEN, 1);
    // The value only gives the static something to hold, so that the initialiser runs before
    // main(). The setenv above replaces a platform already set in the environment.
    return true;
}();

} // namespace

namespace atlastest {

// Rows painted by a delegate have no widget to ask, so their texts are read from the model behind
// each visible view. The result may hold a text twice, for instance when a row gives the same
// string for display and for editing.
QStringList shownTexts(QWidget* root)
{
    QStringList texts = orbel::test::visibleTexts(root);
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(root) || !view->model())
            continue;
        const QAbstractItemModel* model = view->model();
        // Reads column 0 of the first 40 top-level rows; a longer list is sampled, not read to its
        // end.
        for (int row = 0; row < std::min(model->rowCount(), 40); ++row) {
            const QModelIndex index = model->index(row, 0);
            // Walks roles 0 to 3 (display, decoration, edit, tooltip), then jumps from 4 to
            // Qt::UserRole and goes on through the 48 custom roles, where a delegate's own texts
            // may sit.
            for (int role = Qt::DisplayRole; role < Qt::UserRole + 48; ++role) {
                if (role == Qt::ToolTipRole + 1)
                    role = Qt::UserRole; // past Qt's own roles
                const QVariant v = model->data(index, role);
                // Numbers and other types are passed over: an amount kept as a number in the model
                // is not seen here, only one already written as text.
                if (v.typeId() == QMetaType::QString)
                    texts << v.toString();
            }
        }
    }
    return texts;
}

// Finds amounts with a loose pattern and holds each against the strict one, so a badly written
// amount is still recognised as an amount. "$1,234.50" passes both; "$1234.5" and "$ 5.00" match
// the loose one alone and are returned.
QStringList moneyFormsIn(QWidget* root)
{
    static const QRegularExpression token(QStringLiteral(R"([-\x{2212}]?\$\s*-?[0-9][0-9.,]*)"));
    static const QRegularExpression form(QStringLiteral(R"(^[-\x{2212}]?\$(0|[1-9][0-9]{0,2}(,[0-9]{3})*)\.[0-9]{2}$)"));
    static const QRegularExpression numeric(QStringLiteral("^-?[0-9][0-9.,]*$"));
    static const QRegularExpression editorForm(QStringLiteral(R"(^-?[0-9]+(\.[0-9]+)?$)"));
    static const QRegularExpression amountField(QStringLiteral("amount|price|cost|paid|tender|received|discount"),
                                                QRegularExpression::CaseInsensitiveOption);
    // The sign after the number ("450,00 $") is never the program's form.
    static const QRegularExpression signAfter(QStringLiteral(R"([0-9][0-9.,]*\s?\$)"));
    QStringList wrong;
    for (const QString& text : shownTexts(root)) {
        const QRegularExpressionMatch after = signAfter.match(text);
        if (after.hasMatch() && !wrong.contains(after.captured()))
            wrong << after.captured();
        // A text may hold several amounts, so each match is checked, not just the first.
        auto it = token.globalMatch(text);
        while (it.hasNext()) {
            QString found = it.next().captured();
            if (qEnvironmentVariableIsSet("ORBEL_ATLAS_DUMP"))
                qInfo().noquote() << "AMOUNT" << found;
            // A sentence's own full stop or comma after the amount.
            if (!form.match(found).hasMatch() && (found.endsWith(u'.') || found.endsWith(u',')))
                found.chop(1);
            // Tested again after the chop: "$5.00." has become "$5.00" and passes, while "$12."
            // has become "$12", still lacks its cents and is reported in that shortened form.
            if (!form.match(found).hasMatch() && !wrong.contains(found))
                wrong << found;
        }
    }
    // Fields are judged apart from labels because they hold a bare number without the sign. The
    // object name decides whether a field is an amount, so a new amount field must carry one of
    // the words in amountField to be checked.
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        const QString typed = edit->text().trimmed();
        if (!edit->isVisibleTo(root) || typed.isEmpty() || !amountField.match(edit->objectName()).hasMatch()
            || !numeric.match(typed).hasMatch())
            continue;
        // "3.50" and "12" pass; "1,234.50" has a comma and "3." has no digit after its point, so
        // both are reported with the field's name.
        if (!editorForm.match(typed).hasMatch())
            wrong << edit->objectName() + QStringLiteral(" \"") + typed + u'"';
    }
    return wrong;
}

// Asks for visible screens because an old counter can still be among the children after a section
// switch. Null when none is visible, so callers must check.
POSView* atlasShownCounter(QWidget& window)
{
    for (POSView* candidate : window.findChildren<POSView*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

void ScreenAtlasTest::SetUp()
{
    // Comes before signIn(), which saves a token: set later, that token could go to the desktop's
    // keyring instead of the file.
    platform::SecretStore::setForceFileStore(true);
    AppAppearance::shared().setMode(GetParam().mode);
    AppAppearance::shared().setLanguage(GetParam().lang);
    signIn();
}

void ScreenAtlasTest::TearDown()
{
    // The appearance object is shared by the whole process, so the language is put back for
    // whatever runs next. The server is a member and outlives this method, so it can still answer
    // while endProgramWork() finishes open requests.
    AppAppearance::shared().setLanguage(AppLang::es);
    apptest::endProgramWork();
}

// The order matters: the server and its shop first, then the hooks, so that even the login's own
// reply is recorded, then the saved address, and last the login, which is given just a name and a
// password.
void ScreenAtlasTest::signIn()
{
    m_server = std::make_unique<FakeBackend>();
    DevShop::Options options;
    options.fiscal = true;
    // The shop is built on *m_server, and the fixture declares it after the server, so it is
    // destroyed first.
    m_shop = std::make_unique<DevShop>(*m_server, options);
    QObject::connect(m_server.get(), &FakeBackend::requestReceived, [this] { m_quiet.restart(); });
    // Started by hand because settle() may read the timer before a request has restarted it, and
    // an unstarted QElapsedTimer has no meaningful elapsed().
    m_quiet.start();
    // Every text the server sends is the shop's own data, shown as the
    // shop wrote it in any language.
    orbel::test::setReplyFilter(*m_server, [this](const FakeBackend::Request&, FakeBackend::Reply& reply) {
        // A std::function, since a lambda held by auto could not call itself by name. It gathers
        // string values at any depth but not object keys: {"name":"Caja","tags":["a"]} gives
        // "Caja" and "a".
        const std::function<void(const QJsonValue&)> keep = [&](const QJsonValue& v) {
            if (v.isString())
                m_shopTexts.insert(v.toString());
            for (const QJsonValue& inner : v.isArray() ? v.toArray() : QJsonArray())
                keep(inner);
            for (const QJsonValue& inner : v.isObject() ? v.toObject() : QJsonObject())
                keep(inner);
        };
        // The reply is read and left unchanged. A body that is not JSON parses to a null document,
        // whose empty object adds nothing.
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        keep(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    });
    apptest::keepUpdatesLocal(*m_server);
    POSConnection::save(m_server->baseUrl(), options.username);
    const QString token = *awaitTask(AuthService().login(options.username, options.password)).accessToken;
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue("orbelpos_username", options.username);
}

void ScreenAtlasTest::settle()
{
    // Each request restarts the timer, so requests at 0, 300 and 600 ms let this through just
    // after 1000 ms. A failed ASSERT leaves settle() alone; the calling method carries on.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_quiet.elapsed() > 400; }, 30000));
    QCoreApplication::processEvents();
}

void ScreenAtlasTest::showDownloadedShop(MainWindow& window)
{
    window.resize(GetParam().size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(window.rootView()->content()) != nullptr, 60000);
    // The product count is awaited before the idle check below, which by itself could pass before
    // the download had begun.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning()
                                      && SyncEngine::shared().historySync() != SyncEngine::HistoryPhase::running,
                                  120000);
}

// The look's name ends the file name, so the same screen in two looks gives two pictures.
QString ScreenAtlasTest::shotName(const QString& screen) const
{
    return QStringLiteral("%1-%2").arg(screen, QString::fromLatin1(GetParam().name));
}

// `offset` is where root's top left corner lies in `picture`; a picture of root alone takes the
// default of 0,0. Findings are added to the member lists under the screen's name, so one bad
// screen does not end the walk.
void ScreenAtlasTest::judge(const QString& screen, QWidget* root, const QImage& picture, const QPoint& offset)
{
    SCOPED_TRACE(screen.toStdString());
    EXPECT_FALSE(orbel::test::saveScreenshot(picture, QStringLiteral(ORBEL_SCREENSHOT_DIR), shotName(screen)).isEmpty());
    QList<ScreenFinding> findings = orbel::test::contrastFindings(root, picture, offset);
    findings << orbel::test::rowAndOutlineFindings(root, picture, offset);
    for (ScreenFinding f : std::as_const(findings)) {
        f.widget = screen + QStringLiteral(": ") + f.widget;
        m_contrast.append(f);
    }
    for (ScreenFinding f : orbel::test::sidewaysLists(root)) {
        f.widget = screen + QStringLiteral(": ") + f.widget;
        m_sideways.append(f);
    }
    // The development shop's units ("Unidad", "Caja") are its own data,
    // shown as the shop wrote them.
    static const QSet<QString> shopUnits = {QStringLiteral("Unidad"), QStringLiteral("Caja")};
    if (GetParam().lang == AppLang::ar) {
        // The exceptions go by screen and text together: "Caja" is passed over in a product
        // editor, yet noted on a screen outside these exceptions.
        for (const QString& text : orbel::test::spanishLeftIn(root)) {
            // A job sheet shows the shop's statuses and device names as the
            // server sent them ("Recibido", "Teléfono").
            if (screen == QLatin1String("repair-detail") && m_shopTexts.contains(text))
                continue;
            // Nor the name of the shop's user, "Caja", beside an expense.
            if (!((screen.startsWith(QStringLiteral("products-editor")) || screen == QLatin1String("products-detail")
                   || screen == QLatin1String("expenses-detail"))
                  && shopUnits.contains(text)))
                m_spanish << screen + QStringLiteral(": \"") + text + u'"';
        }
    }
    // Nor any other Spanish text outside the shop's own data. The help
    // articles are written in Spanish only.
    if (GetParam().lang != AppLang::es && screen != QLatin1String("help")) {
        // A second, wider pass that also covers English and the rows of lists. It leaves out the
        // shop's words through m_shopTexts, which must therefore already hold the replies behind
        // this screen.
        QStringList texts = shownTexts(root);
        for (const OrbelSelect* select : root->findChildren<OrbelSelect*>()) {
            if (select->isVisibleTo(root))
                texts << select->displayText();
        }
        for (const QString& text : orbel::test::spanishIn(texts, m_shopTexts)) {
            // The development shop's user is called "Caja": the expense's
            // "added by" shows her name.
            if (screen == QLatin1String("expenses-detail") && text == QLatin1String("Caja"))
                continue;
            // In Arabic the pass above may have noted this very line, so it is not added twice.
            if (!m_spanish.contains(screen + QStringLiteral(": \"") + text + u'"'))
                m_spanish << screen + QStringLiteral(": \"") + text + u'"';
        }
    }
    // An empty field's caret waits where its Arabic placeholder reads.
    if (GetParam().lang == AppLang::ar) {
        // Fields scrolled out of sight are skipped because repainting them draws nothing and their
        // caret would stay unplaced. A placeholder that does not read right to left is no case for
        // this check.
        for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
            if (!field->isVisibleTo(root) || field->visibleRegion().isEmpty() || !field->text().isEmpty()
                || !field->placeholderText().isRightToLeft())
                continue;
            field->repaint(); // a field places its caret when painting
            // The caret must be in the right half: in a field 200 wide, a centre at x 190 passes
            // and one at x 10 is noted.
            if (field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() < field->width() / 2)
                m_caretAway << screen + QStringLiteral(": \"") + field->placeholderText() + u'"';
        }
    }
    for (const QString& text : moneyFormsIn(root))
        m_money << screen + QStringLiteral(": ") + text;
    // An Arabic label that starts with a Latin word ("IMEI", "USB")
    // is laid out left to right, its words in the wrong order.
    if (GetParam().lang == AppLang::ar) {
        static const QRegularExpression arabic(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
        static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            // Tags are removed first, because isRightToLeft() goes by the first strongly directed
            // letter, and the "b" of a leading bold tag would count as Latin.
            const QString text = Qt::mightBeRichText(label->text()) ? QString(label->text()).remove(markup)
                                                                    : label->text();
            // Kept without the screen's name, so a label seen on many screens is listed once.
            if (label->isVisibleTo(root) && text.contains(arabic) && !text.isRightToLeft()
                && !m_leftToRight.contains(text))
                m_leftToRight << text;
        }
    }
}

// A popup is a window of its own, so its parent is asked which window it belongs to. A popup
// without a parent, or one opened from another window, gives null.
QWidget* ScreenAtlasTest::popupOf(const QWidget* window)
{
    QWidget* popup = QApplication::activePopupWidget();
    return popup && popup->isVisible() && popup->parentWidget() && popup->parentWidget()->window() == window
               ? popup
               : nullptr;
}

void ScreenAtlasTest::awaitReportFigures(const Look& look, QWidget* window)
{
    const auto texts = [](ReportsHubView* hub) {
        QStringList out;
        if (QWidget* host = hub->findChild<QWidget*>(QStringLiteral("reportHost")))
            for (const QLabel* label : host->findChildren<QLabel*>())
                out << label->text();
        return out;
    };
    // Looked up afresh on each poll, since the section may be rebuilt meanwhile. The cast on the
    // last return is needed because a lambda's returns must agree on one type.
    const auto shownHub = [window] {
        for (ReportsHubView* hub : window->findChildren<ReportsHubView*>()) {
            if (hub->isVisible())
                return hub;
        }
        return static_cast<ReportsHubView*>(nullptr);
    };
    const QString netProfit = L10n::t(QStringLiteral("rpt.k.net_profit"));
    ReportsHubView* hub = nullptr;
    // The assignment and its null test stand first because the later conditions use hub. The net
    // profit label is looked for in the language now set, so figures still named in another
    // language keep the wait going until it times out.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((hub = shownHub()) != nullptr && !hub->controller()->loadingData() && !hub->building()
                                      && hub->contentPage() == QStringLiteral("report") && texts(hub).contains(netProfit),
                                  60000)
        << (hub ? texts(hub).join(QStringLiteral(" | ")).toStdString() : std::string("no reports screen"));
    // The program's own names (the server's section rows keep theirs).
    if (look.lang != AppLang::es) {
        // Compared by prefix, so a label such as "Resultado 2026" is caught as well.
        const QStringList shown = texts(hub);
        for (const char* spanish : {"Ganancia neta", "Margen neto", "Resultado "})
            EXPECT_FALSE(std::any_of(shown.cbegin(), shown.cend(),
                                     [&](const QString& t) { return t.startsWith(QString::fromUtf8(spanish)); }))
                << spanish << " in " << shown.join(QStringLiteral(" | ")).toStdString();
    }
}

// The list is found again on each poll, as a rebuilt screen brings a new one. A list that is
// rightly empty fails here, so the shop must have rows for it.
void ScreenAtlasTest::awaitListRows(QWidget* window, const QString& name)
{
    QListView* rows = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((rows = shownChild<QListView>(window, name)) != nullptr
                                      && rows->model()->rowCount() > 0,
                                  60000)
        << name.toStdString() << " shows no rows";
}

void ScreenAtlasTest::judgeWindow(const QString& screen, QWidget* window, Popup expect)
{
    settle();
    // The popup is what the picture is for: still open once the window
    // has settled, or the walk stops here with the screen's name.
    if (expect == Popup::open) {
        ASSERT_TRUE(orbel::test::waitFor([window] { return popupOf(window) != nullptr; }, 5000))
            << screen.toStdString() << ": no popup opened";
    }
    // Rendered before anything is hidden further down; popups, floating lists and the kept picture
    // depend on this one image.
    const QImage picture = orbel::test::renderWithPopups(window);
    // In screen coordinates, to be comparable with the frameGeometry() of top-level widgets below.
    const QRect content(window->mapToGlobal(SheetPresenter::contentArea(window).topLeft()),
                        SheetPresenter::contentArea(window).size());
    bool sheetShown = false;
    QList<QWidget*> popups;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible())
            continue;
        // The application's top-level widgets include those of other windows, so a popup counts by
        // its parent's window and a sheet by its host window.
        const bool popup = top->windowType() == Qt::Popup && top->parentWidget()
                           && top->parentWidget()->window() == window;
        const bool sheet = qobject_cast<QDialog*>(top) && SheetPresenter::hostWindow(top) == window;
        if (!popup && !sheet)
            continue;
        SCOPED_TRACE(screen.toStdString());
        sheetShown = sheetShown || sheet;
        if (popup) {
            popups << top;
            judge(screen, top, picture, top->geometry().topLeft() - window->geometry().topLeft());
        }
        else
            judge(screen + QStringLiteral("-sheet"), top, top->grab().toImage().convertToFormat(QImage::Format_ARGB32));
        // A sheet has to stay within the content area, while a popup may use the whole window,
        // menu bar included.
        const QRect inside = sheet ? content : window->geometry();
        if (inside.contains(top->frameGeometry()))
            continue;
        const QString where = QStringLiteral("%1: %2 at %3,%4 %5x%6 outside %7,%8 %9x%10")
                                  .arg(screen, QString::fromLatin1(top->metaObject()->className()))
                                  .arg(top->x())
                                  .arg(top->y())
                                  .arg(top->width())
                                  .arg(top->height())
                                  .arg(inside.x())
                                  .arg(inside.y())
                                  .arg(inside.width())
                                  .arg(inside.height());
        ADD_FAILURE() << where.toStdString();
    }
    // A sheet dims the content area; what is behind it is not for reading.
    const QList<SheetBackdrop*> backdrops = window->findChildren<SheetBackdrop*>();
    const bool dimmed
        = std::any_of(backdrops.cbegin(), backdrops.cend(), [](const SheetBackdrop* b) { return b->isVisible(); });
    // Fails both ways: a sheet with nothing dimmed behind it, and a backdrop left visible after
    // its sheet has gone.
    EXPECT_EQ(dimmed, sheetShown) << screen.toStdString() << ": a sheet without its backdrop, or a stray backdrop";
    // The window is judged without its popups over it: each popup is
    // judged on its own, and what it covers is not for reading. The
    // repair pickers' lists float over the window as children of it.
    if (!sheetShown) {
        // Collected before the loop that hides them, so the same lists can be shown again
        // afterwards and the next step finds the window as it was.
        QList<RepairPopover*> floating;
        for (RepairPopover* over : window->findChildren<RepairPopover*>()) {
            if (over->isVisible() && over->parentWidget() == window)
                floating << over;
        }
        for (RepairPopover* over : std::as_const(floating)) {
            judge(screen + QStringLiteral("-list"), over, picture, over->pos());
            over->hide();
        }
        judge(screen, window, window->grab().toImage().convertToFormat(QImage::Format_ARGB32));
        for (RepairPopover* over : std::as_const(floating))
            over->show();
    }
    // The kept picture is the window as the user sees it, popups and all.
    const QString kept
        = orbel::test::saveScreenshot(picture, QStringLiteral(ORBEL_SCREENSHOT_DIR), shotName(screen));
    // The picture was saved last under the name judge() also used. Floating repair lists do not
    // count here: just real popup windows enter `popups`.
    if (expect == Popup::open) {
        EXPECT_FALSE(popups.isEmpty()) << screen.toStdString() << ": no popup opened";
        // Loaded back from the saved file, so the checks below judge what was kept and not the
        // image in memory.
        const QImage shown(kept);
        for (QWidget* top : std::as_const(popups)) {
            const QImage alone = top->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QPoint at = top->geometry().topLeft() - window->geometry().topLeft();
            int same = 0, total = 0;
            // Samples every third pixel both ways; points outside the picture count as different.
            // A 30x30 popup gives 100 samples, of which at least 91 must match.
            for (int y = 0; y < alone.height(); y += 3) {
                for (int x = 0; x < alone.width(); x += 3, ++total)
                    same += shown.valid(at + QPoint(x, y)) && shown.pixel(at + QPoint(x, y)) == alone.pixel(x, y);
            }
            EXPECT_GT(same, total * 9 / 10) << screen.toStdString() << ": the kept picture lacks the popup";
            // Its edge stands apart from the window behind it, on the
            // sides that are not at the window's edge (along most of
            // them: a card's outline behind may match it at one height).
            const auto apart = [&](int inside, int outside, int y) {
                // Adds up the three channel differences: greys 240 and 235 differ by 15 and stand
                // apart, while 244 and 240 differ by 12 and do not.
                const QColor a = shown.pixelColor(inside, y);
                const QColor b = shown.pixelColor(outside, y);
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                       > 12;
            };
            // Each pair is a column on the popup's edge and one two pixels further out. A popup at
            // x 100, 50 wide, compares 100 with 98 and 149 with 151.
            for (const auto& [inside, outside] : {std::pair(at.x(), at.x() - 2),
                                                  std::pair(at.x() + alone.width() - 1, at.x() + alone.width() + 1)}) {
                // The outer column lies beyond the picture, so the popup touches the window's edge
                // there and has nothing to stand apart from.
                if (!shown.valid(outside, at.y()))
                    continue;
                int seen = 0;
                // Looks at a quarter, half and three quarters of the height (50, 100 and 150 of
                // 200); two of the three must differ.
                for (const int quarter : {1, 2, 3})
                    seen += apart(inside, outside, at.y() + alone.height() * quarter / 4) ? 1 : 0;
                EXPECT_GE(seen, 2) << screen.toStdString() << ": the popup has no edge against the window at x "
                                  << inside;
            }
        }
    }
}

void ScreenAtlasTest::judgeAlone(const QString& screen, QWidget* widget)
{
    // Waits for quiet first, then for the window to be exposed, so the grab holds content that has
    // arrived. No popup, sheet or placement check is made for such a window.
    settle();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
    judge(screen, widget, widget->grab().toImage().convertToFormat(QImage::Format_ARGB32));
}

} // namespace atlastest
