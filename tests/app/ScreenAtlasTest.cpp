// The screen atlas: the real window signed in to the development shop, every
// section, popover and window of the shell, the splash and the sign-in screen,
// in light and dark, Spanish and Arabic, at the smallest window and a common
// one. Each picture is kept under the build's screenshots/atlas and must show
// no fallback icon, no popover or sheet outside the window, no cut section
// label, no text or icon under its contrast, and the program's own icon.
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
    return true;
}();

struct Look
{
    const char* name;
    AppThemeMode mode;
    AppLang lang;
    QSize size;
};

// Collects the icon table's missing-symbol warnings while it lives.
class FallbackWatch
{
public:
    FallbackWatch() { s_previous = qInstallMessageHandler(&FallbackWatch::handle); }
    ~FallbackWatch() { qInstallMessageHandler(s_previous); }
    static QStringList warnings() { return s_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String(Icons::missingSymbolWarning)))
            s_warnings.append(text);
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_warnings;
};

// Texts of `root` as people read them: labels, buttons and fields, and the
// rows of its visible lists (drawn by delegates, so not widgets of their own).
QStringList shownTexts(QWidget* root)
{
    QStringList texts = orbel::test::visibleTexts(root);
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(root) || !view->model())
            continue;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < std::min(model->rowCount(), 40); ++row) {
            const QModelIndex index = model->index(row, 0);
            for (int role = Qt::DisplayRole; role < Qt::UserRole + 48; ++role) {
                if (role == Qt::ToolTipRole + 1)
                    role = Qt::UserRole; // past Qt's own roles
                const QVariant v = model->data(index, role);
                if (v.typeId() == QMetaType::QString)
                    texts << v.toString();
            }
        }
    }
    return texts;
}

// Amounts written otherwise than the program's one form: "$1,234.50",
// "-$5.00" in labels and lists, "3.50" (a point, no grouping) in the amount
// fields a person types into.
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
        auto it = token.globalMatch(text);
        while (it.hasNext()) {
            QString found = it.next().captured();
            if (qEnvironmentVariableIsSet("ORBEL_ATLAS_DUMP"))
                qInfo().noquote() << "AMOUNT" << found;
            // A sentence's own full stop or comma after the amount.
            if (!form.match(found).hasMatch() && (found.endsWith(u'.') || found.endsWith(u',')))
                found.chop(1);
            if (!form.match(found).hasMatch() && !wrong.contains(found))
                wrong << found;
        }
    }
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        const QString typed = edit->text().trimmed();
        if (!edit->isVisibleTo(root) || typed.isEmpty() || !amountField.match(edit->objectName()).hasMatch()
            || !numeric.match(typed).hasMatch())
            continue;
        if (!editorForm.match(typed).hasMatch())
            wrong << edit->objectName() + QStringLiteral(" \"") + typed + u'"';
    }
    return wrong;
}

// The counter screen the shell shows (a section switch builds a new one).
POSView* atlasShownCounter(QWidget& window)
{
    for (POSView* candidate : window.findChildren<POSView*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

class ScreenAtlasTest : public ::testing::TestWithParam<Look>
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setForceFileStore(true);
        AppAppearance::shared().setMode(GetParam().mode);
        AppAppearance::shared().setLanguage(GetParam().lang);
        signIn();
    }

    void TearDown() override
    {
        AppAppearance::shared().setLanguage(AppLang::es);
        apptest::endProgramWork();
    }

    void signIn()
    {
        m_server = std::make_unique<FakeBackend>();
        DevShop::Options options;
        options.fiscal = true;
        m_shop = std::make_unique<DevShop>(*m_server, options);
        QObject::connect(m_server.get(), &FakeBackend::requestReceived, [this] { m_quiet.restart(); });
        m_quiet.start();
        // Every text the server sends is the shop's own data, shown as the
        // shop wrote it in any language.
        orbel::test::setReplyFilter(*m_server, [this](const FakeBackend::Request&, FakeBackend::Reply& reply) {
            const std::function<void(const QJsonValue&)> keep = [&](const QJsonValue& v) {
                if (v.isString())
                    m_shopTexts.insert(v.toString());
                for (const QJsonValue& inner : v.isArray() ? v.toArray() : QJsonArray())
                    keep(inner);
                for (const QJsonValue& inner : v.isObject() ? v.toObject() : QJsonObject())
                    keep(inner);
            };
            const QJsonDocument document = QJsonDocument::fromJson(reply.body);
            keep(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
        });
        apptest::keepUpdatesLocal(*m_server);
        POSConnection::save(m_server->baseUrl(), options.username);
        const QString token = *awaitTask(AuthService().login(options.username, options.password)).accessToken;
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
        QSettings().setValue("orbelpos_username", options.username);
    }

    // Nothing asked of the server for a while and the event queue drained:
    // lists have arrived and been drawn.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_quiet.elapsed() > 400; }, 30000));
        QCoreApplication::processEvents();
    }

    QString shotName(const QString& screen) const
    {
        return QStringLiteral("%1-%2").arg(screen, QString::fromLatin1(GetParam().name));
    }

    // Judges and keeps one picture: `root` drawn at `offset` of `picture`.
    void judge(const QString& screen, QWidget* root, const QImage& picture, const QPoint& offset = {})
    {
        SCOPED_TRACE(screen.toStdString());
        EXPECT_FALSE(orbel::test::saveScreenshot(picture, QStringLiteral(ORBEL_SCREENSHOT_DIR), shotName(screen)).isEmpty());
        QList<ScreenFinding> findings = orbel::test::contrastFindings(root, picture, offset);
        findings << orbel::test::rowAndOutlineFindings(root, picture, offset);
        for (ScreenFinding f : std::as_const(findings)) {
            f.widget = screen + QStringLiteral(": ") + f.widget;
            m_contrast.append(f);
        }
        // The development shop's units ("Unidad", "Caja") are its own data,
        // shown as the shop wrote them.
        static const QSet<QString> shopUnits = {QStringLiteral("Unidad"), QStringLiteral("Caja")};
        if (GetParam().lang == AppLang::ar) {
            for (const QString& text : orbel::test::spanishLeftIn(root)) {
                if (!((screen.startsWith(QStringLiteral("products-editor")) || screen == QLatin1String("products-detail"))
                      && shopUnits.contains(text)))
                    m_spanish << screen + QStringLiteral(": \"") + text + u'"';
            }
        }
        // Nor any other Spanish text outside the shop's own data. The help
        // articles are written in Spanish only.
        if (GetParam().lang != AppLang::es && screen != QLatin1String("help")) {
            QStringList texts = shownTexts(root);
            for (const OrbelSelect* select : root->findChildren<OrbelSelect*>()) {
                if (select->isVisibleTo(root))
                    texts << select->displayText();
            }
            for (const QString& text : orbel::test::spanishIn(texts, m_shopTexts)) {
                if (!m_spanish.contains(screen + QStringLiteral(": \"") + text + u'"'))
                    m_spanish << screen + QStringLiteral(": \"") + text + u'"';
            }
        }
        // An empty field's caret waits where its Arabic placeholder reads.
        if (GetParam().lang == AppLang::ar) {
            for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
                if (!field->isVisibleTo(root) || field->visibleRegion().isEmpty() || !field->text().isEmpty()
                    || !field->placeholderText().isRightToLeft())
                    continue;
                field->repaint(); // a field places its caret when painting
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
                const QString text = Qt::mightBeRichText(label->text()) ? QString(label->text()).remove(markup)
                                                                        : label->text();
                if (label->isVisibleTo(root) && text.contains(arabic) && !text.isRightToLeft()
                    && !m_leftToRight.contains(text))
                    m_leftToRight << text;
            }
        }
    }

    enum class Popup { none, open };

    // The shown `T` under `root`: a screen rebuilt a moment ago leaves its
    // old widgets hidden among the children until they are deleted, and a
    // plain findChild may hand one of those.
    template <typename T>
    static T* shownChild(const QWidget* root, const QString& name = {})
    {
        const QList<T*> all = root->findChildren<T*>(name);
        const auto shown = std::find_if(all.cbegin(), all.cend(), [](const T* w) { return w->isVisible(); });
        return shown == all.cend() ? nullptr : *shown;
    }

    // A popup of `window` on screen (a select's list, a popover), or none.
    static QWidget* popupOf(const QWidget* window)
    {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && popup->isVisible() && popup->parentWidget() && popup->parentWidget()->window() == window
                   ? popup
                   : nullptr;
    }

    // The window and its open popups: contrast in each, popups and sheets
    // inside the window, sheets below the menu bar over the dimmed window.
    // With Popup::open a popup must be on screen, and the kept picture must
    // show it where the user sees it.
    // The reports section pictured with its first report's figures, not
    // its loading card, and those figures named in the look's language.
    void awaitReportFigures(const Look& look, QWidget* window)
    {
        const auto texts = [](ReportsHubView* hub) {
            QStringList out;
            if (QWidget* host = hub->findChild<QWidget*>(QStringLiteral("reportHost")))
                for (const QLabel* label : host->findChildren<QLabel*>())
                    out << label->text();
            return out;
        };
        const auto shownHub = [window] {
            for (ReportsHubView* hub : window->findChildren<ReportsHubView*>()) {
                if (hub->isVisible())
                    return hub;
            }
            return static_cast<ReportsHubView*>(nullptr);
        };
        const QString netProfit = L10n::t(QStringLiteral("rpt.k.net_profit"));
        ReportsHubView* hub = nullptr;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((hub = shownHub()) != nullptr && !hub->controller()->loadingData() && !hub->building()
                                          && hub->contentPage() == QStringLiteral("report") && texts(hub).contains(netProfit),
                                      60000)
            << (hub ? texts(hub).join(QStringLiteral(" | ")).toStdString() : std::string("no reports screen"));
        // The program's own names (the server's section rows keep theirs).
        if (look.lang != AppLang::es) {
            const QStringList shown = texts(hub);
            for (const char* spanish : {"Ganancia neta", "Margen neto", "Resultado "})
                EXPECT_FALSE(std::any_of(shown.cbegin(), shown.cend(),
                                         [&](const QString& t) { return t.startsWith(QString::fromUtf8(spanish)); }))
                    << spanish << " in " << shown.join(QStringLiteral(" | ")).toStdString();
        }
    }

    void judgeWindow(const QString& screen, QWidget* window, Popup expect = Popup::none)
    {
        settle();
        // The popup is what the picture is for: still open once the window
        // has settled, or the walk stops here with the screen's name.
        if (expect == Popup::open) {
            ASSERT_TRUE(orbel::test::waitFor([window] { return popupOf(window) != nullptr; }, 5000))
                << screen.toStdString() << ": no popup opened";
        }
        const QImage picture = orbel::test::renderWithPopups(window);
        const QRect content(window->mapToGlobal(SheetPresenter::contentArea(window).topLeft()),
                            SheetPresenter::contentArea(window).size());
        bool sheetShown = false;
        QList<QWidget*> popups;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == window || !top->isVisible())
                continue;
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
        EXPECT_EQ(dimmed, sheetShown) << screen.toStdString() << ": a sheet without its backdrop, or a stray backdrop";
        // The window is judged without its popups over it: each popup is
        // judged on its own, and what it covers is not for reading. The
        // repair pickers' lists float over the window as children of it.
        if (!sheetShown) {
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
        if (expect == Popup::open) {
            EXPECT_FALSE(popups.isEmpty()) << screen.toStdString() << ": no popup opened";
            const QImage shown(kept);
            for (QWidget* top : std::as_const(popups)) {
                const QImage alone = top->grab().toImage().convertToFormat(QImage::Format_ARGB32);
                const QPoint at = top->geometry().topLeft() - window->geometry().topLeft();
                int same = 0, total = 0;
                for (int y = 0; y < alone.height(); y += 3) {
                    for (int x = 0; x < alone.width(); x += 3, ++total)
                        same += shown.valid(at + QPoint(x, y)) && shown.pixel(at + QPoint(x, y)) == alone.pixel(x, y);
                }
                EXPECT_GT(same, total * 9 / 10) << screen.toStdString() << ": the kept picture lacks the popup";
                // Its edge stands apart from the window behind it, on the
                // sides that are not at the window's edge (along most of
                // them: a card's outline behind may match it at one height).
                const auto apart = [&](int inside, int outside, int y) {
                    const QColor a = shown.pixelColor(inside, y);
                    const QColor b = shown.pixelColor(outside, y);
                    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue())
                           > 12;
                };
                for (const auto& [inside, outside] : {std::pair(at.x(), at.x() - 2),
                                                      std::pair(at.x() + alone.width() - 1, at.x() + alone.width() + 1)}) {
                    if (!shown.valid(outside, at.y()))
                        continue;
                    int seen = 0;
                    for (const int quarter : {1, 2, 3})
                        seen += apart(inside, outside, at.y() + alone.height() * quarter / 4) ? 1 : 0;
                    EXPECT_GE(seen, 2) << screen.toStdString() << ": the popup has no edge against the window at x "
                                      << inside;
                }
            }
        }
    }

    // A window of its own (About, Help, the splash).
    void judgeAlone(const QString& screen, QWidget* widget)
    {
        settle();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        judge(screen, widget, widget->grab().toImage().convertToFormat(QImage::Format_ARGB32));
    }

    std::unique_ptr<FakeBackend> m_server;
    std::unique_ptr<DevShop> m_shop;
    QElapsedTimer m_quiet;
    // Every picture's contrast findings, reported together at the end.
    QList<ScreenFinding> m_contrast;
    // Texts left in Spanish in the English and Arabic pictures.
    QStringList m_spanish;
    // Every text the server sent: the shop's own data.
    QSet<QString> m_shopTexts;
    // Amounts not written in the program's one form.
    QStringList m_money;
    // Arabic labels that read left to right.
    QStringList m_leftToRight;
    // Empty Arabic fields whose caret sits away from their placeholder.
    QStringList m_caretAway;
};

TEST_P(ScreenAtlasTest, EveryScreenReadsFitsAndStaysInside)
{
    const Look look = GetParam();
    FallbackWatch watch;

    OrbelPosApp app;
    MainWindow& window = app.window();
    window.resize(look.size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(window.rootView()->content()) != nullptr, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    // The year of sales comes in behind the shell: wait for it, so each
    // screen shows the shop's data and nothing more is on its way.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning()
                                      && SyncEngine::shared().historySync() != SyncEngine::HistoryPhase::running,
                                  120000);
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
        }
    }

    // The user chip's avatar, name and chevron side by side inside it, in
    // both reading directions.
    {
        auto* chip = window.findChild<QWidget*>(QStringLiteral("userChip"));
        ASSERT_NE(chip, nullptr);
        const QList<QWidget*> parts = {chip->findChild<QWidget*>(QStringLiteral("userAvatar")),
                                       chip->findChild<QWidget*>(QStringLiteral("userChipName")),
                                       chip->findChild<QWidget*>(QStringLiteral("userChipChevron"))};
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
    }

    // The repair wizard at each step, with its pickers and the fault list open.
    app.nav().setSection(AppSection::repair);
    {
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
    EXPECT_TRUE(m_caretAway.isEmpty()) << "caret away from the placeholder:\n" << m_caretAway.join(u'\n').toStdString();
    EXPECT_TRUE(m_contrast.isEmpty()) << m_contrast.size() << " texts or icons under 4.5:1 / 3:1:"
                                      << orbel::test::describe(m_contrast);
}

// ---- texts from the server are never markup ------------------------------------

// The hostile part every name, note and reference of the shop ends with: bold
// markup and a picture of this computer.
const QString kHostile = QStringLiteral(R"( <b>Ω</b><img src="/usr/share/pixmaps/debian-logo.png">)");

// Every JSON reply's names, notes and references end with kHostile.
void makeTextsHostile(const FakeBackend::Request&, FakeBackend::Reply& reply)
{
    static const QSet<QString> keys = {
        QStringLiteral("name"), QStringLiteral("first_name"), QStringLiteral("last_name"),
        QStringLiteral("supplier_business_name"), QStringLiteral("business_name"), QStringLiteral("product_name"),
        QStringLiteral("ref_no"), QStringLiteral("invoice_no"), QStringLiteral("expense_title"),
        QStringLiteral("additional_notes"), QStringLiteral("staff_note"), QStringLiteral("sell_note"),
        QStringLiteral("note"), QStringLiteral("notes"), QStringLiteral("display_name"), QStringLiteral("title"),
        QStringLiteral("category_name"), QStringLiteral("location_name"), QStringLiteral("customer_name"),
        QStringLiteral("contact_name"), QStringLiteral("user_full_name"), QStringLiteral("job_sheet_no"),
        QStringLiteral("comment"), QStringLiteral("product_description"), QStringLiteral("method_label"),
    };
    const std::function<QJsonValue(const QJsonValue&)> walk = [&walk](const QJsonValue& value) -> QJsonValue {
        if (value.isArray()) {
            QJsonArray out;
            for (const QJsonValue& v : value.toArray())
                out.append(walk(v));
            return out;
        }
        if (!value.isObject())
            return value;
        QJsonObject out = value.toObject();
        for (auto it = out.begin(); it != out.end(); ++it) {
            if (it.value().isString() && keys.contains(it.key()) && !it.value().toString().isEmpty())
                it.value() = it.value().toString() + kHostile;
            else if (it.value().isObject() || it.value().isArray())
                it.value() = walk(it.value());
        }
        return out;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonValue changed = walk(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    reply.body = (changed.isArray() ? QJsonDocument(changed.toArray()) : QJsonDocument(changed.toObject()))
                     .toJson(QJsonDocument::Compact);
}

// Labels and tooltips of `root` that would read kHostile as markup.
QStringList markupShown(QWidget* root)
{
    const auto rendersMarkup = [](const QLabel* label) {
        return label->textFormat() == Qt::RichText
               || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    };
    const QString bold = QStringLiteral("<b>Ω</b>");
    QStringList found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && label->text().contains(bold) && rendersMarkup(label))
            found << QStringLiteral("label %1 (%2)").arg(label->objectName(), QString::fromLatin1(label->metaObject()->className()));
    }
    // The tooltip as the user sees it: a hover's help event, then Qt's own
    // tooltip label.
    const auto hover = [&](QWidget* widget, const QPoint& at, const QString& what) {
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* tip = qobject_cast<QLabel*>(top);
            if (tip && tip->isVisible() && tip->objectName() == QLatin1String("qtooltip_label")
                && tip->text().contains(bold) && rendersMarkup(tip))
                found << QStringLiteral("tooltip of %1").arg(what);
        }
        QToolTip::hideText();
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(root) && widget->toolTip().contains(bold))
            hover(widget, QPoint(2, 2), widget->objectName());
    }
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(root) || !view->model())
            continue;
        for (int row = 0; row < std::min(view->model()->rowCount(), 5); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data(Qt::ToolTipRole).toString().contains(bold))
                hover(view->viewport(), view->visualRect(index).center(), view->objectName());
        }
    }
    return found;
}

class ServerTextsTest : public ScreenAtlasTest
{
};

// Every screen of the shell over a shop whose every name, note and reference
// carries markup and a local picture: each shows them as written.
TEST_P(ServerTextsTest, NoScreenReadsAServerTextAsMarkup)
{
    orbel::test::setReplyFilter(*m_server, &makeTextsHostile);
    OrbelPosApp app;
    MainWindow& window = app.window();
    window.resize(GetParam().size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(window.rootView()->content()) != nullptr, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning()
                                      && SyncEngine::shared().historySync() != SyncEngine::HistoryPhase::running,
                                  120000);
    auto* shell = qobject_cast<MainShellView*>(window.rootView()->content());
    QStringList found;
    int hostileShown = 0;
    const auto walk = [&](const QString& screen) {
        settle();
        for (const QString& f : markupShown(&window))
            found << screen + QStringLiteral(": ") + f;
        for (const QLabel* label : window.findChildren<QLabel*>())
            hostileShown += label->isVisible() && label->text().contains(kHostile) ? 1 : 0;
    };
    for (const AppSection section : allAppSections()) {
        app.nav().setSection(section);
        QCoreApplication::processEvents();
        if (app.nav().section() == section)
            walk(QStringLiteral("section-") + rawValue(section));
    }
    app.nav().setSection(AppSection::pos);
    shell->controller()->setShowAccount(true);
    ORBEL_TRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    walk(QStringLiteral("popover-account"));
    for (const QString& f : markupShown(QApplication::activePopupWidget()))
        found << QStringLiteral("popover-account: ") + f;
    shell->controller()->setShowAccount(false);
    // The shop's hostile texts did reach the screens.
    EXPECT_GT(hostileShown, 0);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// ---- server data: no local file, no made-up figure, no spoofed name ----------

// What the hostile shop's server data points at: a named pipe (which blocks
// whoever opens it to read, and tells the test it was opened) and an SVG
// that names it.
struct LocalWitness {
    QString fifo;
    QString svg;
};

// Every name gets a right-to-left override and a NUL; descriptions load the
// pipe as a style sheet and a picture; picture references name it as a path,
// a file: address or through the SVG; every other amount is one no money can
// be ("1e308", NaN, null, words…).
void makeServerDataHostile(const LocalWitness& witness, const FakeBackend::Request& request, FakeBackend::Reply& reply)
{
    // The names of products, contacts and locations: the records' own, in
    // their lists and readings.
    const QString route = request.apiPath.section(QLatin1Char('/'), 0, 0);
    const bool namedRecords = route == QLatin1String("product") || route == QLatin1String("contactapi")
                              || route == QLatin1String("business-location");
    static const QSet<QString> names = {QStringLiteral("name"), QStringLiteral("supplier_business_name")};
    static const QSet<QString> pictures = {QStringLiteral("image_url"), QStringLiteral("media_url"),
                                           QStringLiteral("display_url"), QStringLiteral("image")};
    static const QSet<QString> amounts = {QStringLiteral("final_total"), QStringLiteral("total_before_tax"),
                                          QStringLiteral("tax_amount"),  QStringLiteral("amount"),
                                          QStringLiteral("sell_due"),    QStringLiteral("purchase_due"),
                                          QStringLiteral("total_paid"),  QStringLiteral("amount_paid"),
                                          QStringLiteral("line_total")};
    const QList<QJsonValue> hostileAmounts = {QStringLiteral("1e308"), QStringLiteral("-1e20"), QStringLiteral("NaN"),
                                              QJsonValue::Null,        QStringLiteral("Infinity"), QStringLiteral("doce")};
    const QStringList references = {witness.fifo, QUrl::fromLocalFile(witness.fifo).toString(), witness.svg};
    int amountTurn = 0;
    int pictureTurn = 0;
    // `depth` 0 is the reply, 1 its "data", 2 a record of a "data" list.
    const std::function<QJsonValue(const QJsonValue&, int)> walk = [&](const QJsonValue& value, int depth) -> QJsonValue {
        if (value.isArray()) {
            QJsonArray out;
            for (const QJsonValue& v : value.toArray())
                out.append(walk(v, depth + 1));
            return out;
        }
        if (!value.isObject())
            return value;
        QJsonObject out = value.toObject();
        const bool record = namedRecords && (depth == 1 || depth == 2);
        for (auto it = out.begin(); it != out.end(); ++it) {
            const QString key = it.key();
            if (record && it.value().isString() && names.contains(key) && !it.value().toString().isEmpty()) {
                it.value() = it.value().toString() + QChar(0x202E) + QStringLiteral("gpj.exe") + QChar(u'\0')
                             + QStringLiteral(" fin");
            } else if (key == QLatin1String("product_description")) {
                it.value() = QStringLiteral(R"(<link rel="stylesheet" href="%1"><p>Descripción</p><img src="%1">)")
                                 .arg(witness.fifo);
            } else if (pictures.contains(key) && it.value().isString()) {
                it.value() = references.at(pictureTurn++ % references.size());
            } else if (amounts.contains(key) && (it.value().isDouble() || it.value().isString())) {
                // Every other amount: the shop keeps figures to compare with.
                if (amountTurn++ % 2 == 0)
                    it.value() = hostileAmounts.at((amountTurn / 2) % hostileAmounts.size());
            } else if (it.value().isObject() || it.value().isArray()) {
                it.value() = walk(it.value(), key == QLatin1String("data") && depth == 0 ? 1 : depth + 2);
            }
        }
        return out;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonValue changed =
        walk(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), 0);
    reply.body = (changed.isArray() ? QJsonDocument(changed.toArray()) : QJsonDocument(changed.toObject()))
                     .toJson(QJsonDocument::Compact);
}

// Every screen over a shop whose server data is hostile: no file the data
// names is opened, a missing or absurd amount shows "—" (the sums that leave
// one out say so), and no name reorders or cuts what it is drawn with.
TEST_P(ServerTextsTest, NoScreenOpensALocalFileShowsAMadeUpFigureOrASpoofedName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LocalWitness witness{dir.filePath(QStringLiteral("witness.css")), dir.filePath(QStringLiteral("witness.svg"))};
    ASSERT_EQ(::mkfifo(QFile::encodeName(witness.fifo).constData(), 0600), 0);
    {
        QFile svg(witness.svg);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                 R"(width="10" height="10"><image xlink:href="%1" width="10" height="10"/></svg>)")
                      .arg(QUrl::fromLocalFile(witness.fifo).toString())
                      .toUtf8());
    }
    std::atomic<bool> stop = false;
    std::atomic<int> opened = 0;
    std::thread watcher([&, path = QFile::encodeName(witness.fifo)] {
        while (!stop) {
            // Succeeds only while someone has the pipe open to read.
            if (const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                ++opened;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto joinWatcher = qScopeGuard([&] {
        stop = true;
        watcher.join();
    });
    orbel::test::setReplyFilter(*m_server, [witness](const FakeBackend::Request& request, FakeBackend::Reply& reply) {
        makeServerDataHostile(witness, request, reply);
    });
    OrbelPosApp app;
    MainWindow& window = app.window();
    window.resize(GetParam().size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(window.rootView()->content()) != nullptr, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning()
                                      && SyncEngine::shared().historySync() != SyncEngine::HistoryPhase::running,
                                  120000);
    // A figure of more than fifteen digits before the cents is made up.
    const QRegularExpression madeUp(QStringLiteral(R"(\d[\d,]{19,}\.\d\d)"));
    QStringList found;
    int dashes = 0;
    int leftOut = 0;
    const auto walk = [&](const QString& screen) {
        settle();
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisible())
                continue;
            const QString text = label->text();
            if (text.contains(QChar(0x202E)) || text.contains(QChar(u'\0')))
                found << screen + QStringLiteral(": bidi control or NUL in ") + label->objectName();
            if (madeUp.match(text).hasMatch())
                found << screen + QStringLiteral(": made-up figure ") + text + QStringLiteral(" in ") + label->objectName();
            dashes += text == QStringLiteral("\u2014") ? 1 : 0;
            leftOut += text.endsWith(QStringLiteral(" + \u2014")) ? 1 : 0;
        }
        for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model())
                continue;
            for (int row = 0; row < std::min(view->model()->rowCount(), 40); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                for (int role = Qt::DisplayRole; role <= Qt::UserRole + 40; role = role == Qt::DisplayRole ? Qt::UserRole : role + 1) {
                    const QString text = index.data(role).toString();
                    if (text.contains(QChar(0x202E)) || text.contains(QChar(u'\0')))
                        found << screen + QStringLiteral(": bidi control or NUL in a row of ") + view->objectName();
                    if (madeUp.match(text).hasMatch())
                        found << screen + QStringLiteral(": made-up figure ") + text + QStringLiteral(" in a row of ")
                                     + view->objectName();
                    dashes += text == QStringLiteral("\u2014") ? 1 : 0;
                }
            }
        }
    };
    for (const AppSection section : allAppSections()) {
        app.nav().setSection(section);
        QCoreApplication::processEvents();
        if (app.nav().section() == section)
            walk(QStringLiteral("section-") + rawValue(section));
    }
    // A product's detail, whose description names the pipe, open on its
    // first rows.
    app.nav().setSection(AppSection::products);
    QPointer<ProductsListView> products;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((products = shownChild<ProductsListView>(&window)) != nullptr
                                      && products->listView()->model()->rowCount() > 2,
                                  30000);
    for (int row = 0; row < 3; ++row) {
        QListView* rows = products->listView();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(row, 0)).center());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(products && products->controller().detail() && !products->controller().detailLoading(),
                                      20000);
        walk(QStringLiteral("product-detail-") + QString::number(row));
    }
    // The names reached the screens, cleaned.
    int namesShown = 0;
    for (const QLabel* label : window.findChildren<QLabel*>())
        namesShown += label->isVisible() && label->text().contains(QStringLiteral("gpj.exe fin")) ? 1 : 0;
    EXPECT_GT(namesShown, 0);
    EXPECT_GT(dashes, 0);
    EXPECT_GT(leftOut, 0);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    EXPECT_EQ(opened.load(), 0) << "a file named by the server's data was opened";
}

INSTANTIATE_TEST_SUITE_P(OneLook, ServerTextsTest,
                         ::testing::Values(Look{"light-es-1440x900", AppThemeMode::light, AppLang::es, {1440, 900}}),
                         [](const ::testing::TestParamInfo<Look>&) { return std::string("light_es"); });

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
