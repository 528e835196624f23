// The panic analyzer screen with real widgets offscreen against FakeBackend
// (PanicShop): a log opened from a file, analysed, the report drawn, the
// history searched, reopened and linked; screenshots light and dark, Spanish
// and Arabic. Also the report's headline and gauge rules.
#include "device/PanicAnalyzerController.h"
#include "device/PanicAnalyzerView.h"
#include "device/PanicHistoryDelegate.h"
#include "device/PanicHistoryModel.h"
#include "device/PanicLogBox.h"
#include "device/PanicReport.h"
#include "device/PanicUSBMonitor.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/OrbelSurface.h"

#include "support/FakeBackend.h"
#include "support/PanicShop.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/SignedInAccount.h"
#include "support/ScreenLooks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using orbel::test::FakeBackend;
using orbel::test::PanicShop;

// The headline is checked on bare match lists, with no window or server. Each case gives the
// confidences of the matches and expects the label of the strongest one plus a gauge fraction
// summed over all of them.
TEST(PanicReportRules, HeadlineAndGauge)
{
    // Builds one match as the server would send it. A default QJsonValue is null, not undefined,
    // so f(QJsonValue()) does insert a confidence key, holding null.
    auto f = [](const QJsonValue& confidence) {
        QJsonObject o{{"pattern_value", "x"}};
        if (!confidence.isUndefined())
            o.insert("confidence", confidence);
        return o;
    };
    // One row of the table: the name printed on failure, the matches passed in, and the headline
    // values expected back.
    struct Case {
        const char* what;
        QList<QJsonObject> matches;
        QString label;
        double fraction;
        int h;
    };
    // The fractions show how matches add up: medium gives 0.55 and low 0.25, so one of each makes
    // 0.8. Five lows would make 1.25 and are held at 1.0. An unknown word, a null and a number all
    // count as low: 0.9 is not read as a share, so it yields 0.25. Case does not matter, as "HIGH"
    // and "Medium" show.
    const Case cases[] = {
        {"none", {}, "Sin coincidencias", 0.0, 0},
        {"medium and low", {f("medium"), f("low")}, "Atención", 0.8, 0},
        {"five low, capped", {f("x"), f("x"), f("x"), f("x"), f(QJsonValue())}, "Bajo", 1.0, 0},
        {"high in capitals", {f("HIGH"), f("low")}, "Crítico", 1.0, 1},
        {"number is low", {f(0.9)}, "Bajo", 0.25, 0},
        {"mixed case medium", {f("Medium")}, "Atención", 0.55, 0},
    };
    for (const Case& c : cases) {
        // Without the trace a failure would name only the shared EXPECT line, not which row of the
        // table broke.
        SCOPED_TRACE(c.what);
        const auto h = PanicReport::headline(c.matches);
        EXPECT_EQ(h.label, c.label);
        EXPECT_DOUBLE_EQ(h.fraction, c.fraction);
        EXPECT_EQ(h.h, c.h);
        EXPECT_EQ(h.n, c.matches.size());
    }
    // The same flag goes to both calls, so the headline's colour has to come from levelColor for
    // that scheme and not from a colour of its own.
    EXPECT_EQ(PanicReport::headline({f("high")}, true).color, PanicReport::levelColor(PanicReport::Level::high, true));
    EXPECT_EQ(PanicReport::findingTitle({{"title", "T"}}), QStringLiteral("T"));
    // The presence of pattern_value decides, not its content: an empty one still wins over the
    // title and gives an empty string. The title is used when the key is absent, and the fixed
    // word when both are.
    EXPECT_EQ(PanicReport::findingTitle({{"pattern_value", ""}, {"title", "T"}}), QString());
    EXPECT_EQ(PanicReport::findingTitle({}), QStringLiteral("Hallazgo"));
}

// Fixture for the screen tests. SetUp fills the fake server, the local contacts and a log file on
// disk; a test then calls open() to build the screen and, where it needs a report, analyse().
// Tests that loop over languages call open() once per pass and must reset the window before the
// next one.
class PanicViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, though TearDown still runs, so
        // TearDown has to cope with a window and session that were never made.
        ASSERT_TRUE(orbel::test::signInAccount(server, QStringLiteral("tok-view")));
        orbel::test::grantAllRights();
        jobSheets = PanicShop::seedJobSheets();
        // The callback gives the fake server the customer names it puts in its answers. Id 3 has
        // to match the contact stored below, so that the form and the history speak of the same
        // person.
        shop = std::make_unique<PanicShop>(server, jobSheets, [](qint64 id) {
            return id == 3 ? QStringLiteral("Ana Pérez") : QStringLiteral("Cliente %1").arg(id);
        });
        // The older of the two seeded analyses has no job sheet (nullopt). The history lists the
        // newest first, so this one is the last card, the one the link tests click.
        shop->addAnalysis(PanicShop::samplePanic({"watchdog"}, "iPhone13,2"), 4, "panic-full-watchdog.ips",
                          std::nullopt, "2026-12-04 10:15");
        shop->addAnalysis(PanicShop::samplePanic({"Pearl"}, "iPhone14,5"), 3, "MacBook-crash.ips", 301,
                          "2026-12-08 10:15");
        LocalContact ana;
        ana.id = 3;
        ana.name = QStringLiteral("Ana Pérez");
        ana.type = QStringLiteral("customer");
        ana.mobile = QStringLiteral("6000-1111");
        // The customer picker reads the local database, not the fake server, so the contact has to
        // be stored there before choose(3) can find it.
        AppDatabase::shared().upsertContacts({{ana, std::nullopt}});
        ASSERT_TRUE(m_files.isValid());
        m_log = m_files.filePath(QStringLiteral("panic-full-2026-12-10.ips"));
        // The file is a local, so it is closed and flushed when SetUp returns, before the screen
        // reads it.
        QFile file(m_log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Three terms the server's patterns know, which become the three findings (storage,
        // charging, audio) that the report checks count.
        file.write(PanicShop::samplePanic({"ANS2", "tristar", "codec"}).toUtf8());
    }
    void TearDown() override
    {
        // The chooser is static and would outlive this test, so it is put back to empty for the
        // next one.
        PanicAnalyzerView::setFileChooser({});
        // The window goes before the session: the view inside it was built on that session and
        // must not outlive it.
        window.reset();
        session.reset();
        // The pane's reads still under way end on the next pass.
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
        orbel::test::restoreAppearance();
    }

    // Builds the whole screen on a fresh session and returns once the patterns and the history
    // have arrived, so tests can check their counts at once. Assigning the new session destroys
    // the previous one, hence any earlier window has to be reset before calling this again.
    void open()
    {
        session = std::make_unique<AuthSession>();
        window = std::make_unique<QWidget>();
        // Wide enough for the form and the report side by side; the screenshot test relies on it
        // when it expects a report pane over 700 pixels wide.
        window->resize(1280, 860);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new PanicAnalyzerView(*session, nav, window.get());
        layout->addWidget(view);
        window->show();
        ORBEL_TRY_COMPARE(view->controller().patternCount(), 11);
        // Compared with the shop's own list rather than a fixed number, because each analysis a
        // test runs is added to it and a later open() finds more.
        ORBEL_TRY_COMPARE(view->controller().history().size(), shop->analyses.size());
    }

    // File, customer, analysis: the report on show.
    void analyse()
    {
        const QString path = m_log;
        // Stands in for the file dialog, which would otherwise block the test waiting for a
        // person. The path is captured by value, so the stored function does not depend on the
        // fixture.
        PanicAnalyzerView::setFileChooser([path](QWidget*) { return path; });
        QTest::mouseClick(child<QPushButton>(view, "fileButton"), Qt::LeftButton);
        ORBEL_TRY_VERIFY(child<PanicLogBox>(view, "panicLogBox")->toPlainText().contains(QStringLiteral("tristar")));
        EXPECT_EQ(child<QLabel>(view, "fileLabel")->text(), QStringLiteral("panic-full-2026-12-10.ips"));
        auto* customers = child<OrbelSelect>(view, "customerSelect");
        customers->choose(qint64(3));
        EXPECT_EQ(customers->displayText(), QStringLiteral("Ana Pérez"));
        QTest::mouseClick(child<QPushButton>(view, "analyzeButton"), Qt::LeftButton);
        // Both conditions are needed: a new view starts with no analysis, so the id shows that an
        // answer came, and busy() shows that the controller has finished with it.
        ORBEL_TRY_VERIFY(view->controller().analysisId() != 0 && !view->controller().busy());
        QCoreApplication::processEvents();
    }

    // Finds a descendant by object name at any depth. A missing one is recorded as a failure under
    // its name and null is returned, so where absence is a legal outcome the tests call findChild
    // directly.
    template<typename T = QWidget>
    static T* child(QWidget* root, const char* name)
    {
        T* found = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Declared first and therefore destroyed last: the shop is built on this server and the
    // screen's requests end up at it.
    FakeBackend server;
    QList<QJsonObject> jobSheets;
    std::unique_ptr<PanicShop> shop;
    // Shared with the view in both directions: the view writes the job sheet to open into it, and
    // a test writes the analysis to focus. As a member it outlives every window.
    AppNav nav;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout and parent, so it dangles after window.reset() until
    // the next open() sets it again.
    PanicAnalyzerView* view = nullptr;
    // Removes the directory and the log in it when the fixture is destroyed.
    QTemporaryDir m_files;
    QString m_log;
};

TEST_F(PanicViewTest, FileToReportToHistoryAndLink)
{
    open();
    EXPECT_EQ(child<QLabel>(view, "patternCount")->text(), QStringLiteral("Laboratorio iPhone · 11 patrones en el servidor"));
    EXPECT_EQ(child<QLabel>(view, "usbBadgeName")->text(), QStringLiteral("Sin iPhone"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("reportEmpty"))->isVisible());
    // The empty report's hint shows all its wrapped lines.
    auto* hint = child<QLabel>(view, "reportEmptyHint");
    // A wrapping label can be given less height than its text needs and then clips the last lines;
    // heightForWidth tells how much this width calls for.
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
    EXPECT_FALSE(child<QPushButton>(view, "saveExamButton")->isVisible());

    // Typing reaches the controller without the editor being copied per key.
    auto* box = child<PanicLogBox>(view, "panicLogBox");
    QTest::keyClicks(box, QStringLiteral("abc"));
    EXPECT_EQ(view->controller().logText(), QStringLiteral("abc"));

    analyse();
    auto* banner = child<QLabel>(view, "panicBanner");
    // The number is 3 because SetUp seeded two analyses and the server numbers them in order.
    EXPECT_EQ(banner->text(), QStringLiteral("Informe #3 listo · 3 hallazgo(s)"));
    EXPECT_TRUE(banner->isVisible());
    ORBEL_TRY_COMPARE(child<QLabel>(view, "heroSeverity")->text(), QStringLiteral("Crítico"));
    EXPECT_EQ(child<QLabel>(view, "heroNumber")->text(), QStringLiteral("INFORME #3"));
    // A single high confidence among the three findings is enough for the critical label above and
    // for a full gauge below.
    EXPECT_EQ(child<QLabel>(view, "heroCounts")->text(), QStringLiteral("3 hallazgo(s) · 1 alta confianza"));
    QStringList categories;
    for (QLabel* l : view->findChildren<QLabel*>(QStringLiteral("diagnosisCategory")))
        categories << l->text();
    // The order matters as well as the content: the cards follow the order of the terms in the
    // log, ANS2, tristar, codec.
    EXPECT_EQ(categories, (QStringList{"Almacenamiento", "Carga", "Audio"}));
    // Read through Qt's property system, so the test needs no header for the gauge. A renamed
    // property would give 0.0 and fail here.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("panicGauge"))->property("fraction").toDouble(), 1.0);
    // The request carried the file name and the customer.
    const QJsonObject body = server.requests("POST", QStringLiteral("panic-analyzer/analyze")).last().json();
    EXPECT_EQ(body.value("original_filename").toString(), QStringLiteral("panic-full-2026-12-10.ips"));
    EXPECT_EQ(body.value("contact_id").toInt(), 3);

    // History: three cards, a search narrows them, "Ver informe" reopens one.
    QTest::mouseClick(child<QPushButton>(view, "historyTab"), Qt::LeftButton);
    auto* list = child<QListView>(view, "historyList");
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 3);
    EXPECT_EQ(child<QLabel>(view, "historyCount")->text(), QStringLiteral("3 informes"));
    // Typed in capitals while the stored name is "MacBook-crash.ips": the search ignores case and
    // covers the file name.
    QTest::keyClicks(child<QLineEdit>(view, "historySearch"), QStringLiteral("MACBOOK"));
    // Checked without waiting, so the filter has to act on the loaded rows as the keys arrive, not
    // after a new request.
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(child<QLabel>(view, "historyCount")->text(), QStringLiteral("1 informe"));
    child<QLineEdit>(view, "historySearch")->clear();
    ORBEL_TRY_COMPARE(list->model()->rowCount(), 3);

    // The oldest card (no sheet): link it to JS-0302 through the popover.
    const QModelIndex last = list->model()->index(2, 0);
    // A click can only land on a card inside the viewport, and visualRect gives its place after
    // this scroll.
    list->scrollTo(last);
    QCoreApplication::processEvents();
    const auto* model = static_cast<PanicHistoryModel*>(list->model());
    // The card's buttons are painted by the delegate and are not widgets. The test asks the
    // delegate for the same rectangles, with the list's own font and direction, and clicks the
    // viewport there.
    const auto buttons = PanicHistoryDelegate::buttons(PanicHistoryDelegate::cardRect(list->visualRect(last)),
                                                       model->row(2), list->font(), list->layoutDirection());
    // The first button depends on the row: link for an analysis without a job sheet, job for one
    // that has it. The last button is the one that opens the report.
    ASSERT_EQ(buttons.first().kind, PanicHistoryDelegate::Button::link);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, buttons.first().rect.center());
    QFrame* popover = nullptr;
    // The search is inside the condition, so every retry looks again until the click has created
    // the popover and shown it.
    ORBEL_TRY_VERIFY((popover = view->findChild<QFrame*>(QStringLiteral("linkPopover"))) && popover->isVisible());
    EXPECT_FALSE(child<QPushButton>(popover, "saveLinkButton")->isEnabled());
    // Only the chosen customer's job sheets are offered.
    ORBEL_TRY_VERIFY(child<OrbelSelect>(popover, "linkJobSelect")->choices().size() == 3);
    child<OrbelSelect>(popover, "linkJobSelect")->choose(qint64(303));
    EXPECT_TRUE(child<QPushButton>(popover, "saveLinkButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(popover, "saveLinkButton"), Qt::LeftButton);
    ORBEL_TRY_COMPARE(banner->text(), QStringLiteral("Informe vinculado a la hoja #303"));
    // Saving has to destroy the popover, not just hide it, as a hidden one would still be found by
    // name.
    ORBEL_TRY_VERIFY(view->findChild<QFrame*>(QStringLiteral("linkPopover")) == nullptr);
    ORBEL_TRY_COMPARE(model->row(2).jobLabel, QStringLiteral("JS-0303"));
    // The form's job picker follows the popover's choice.
    EXPECT_EQ(child<OrbelSelect>(view, "jobSelect")->displayText(), QStringLiteral("JS-0303"));

    // Its job sheet button opens the job sheet in the repair section.
    const auto linked = PanicHistoryDelegate::buttons(PanicHistoryDelegate::cardRect(list->visualRect(last)),
                                                      model->row(2), list->font(), list->layoutDirection());
    // The rectangles were worked out anew because the row now has a sheet, which changes its first
    // button from link to job.
    ASSERT_EQ(linked.first().kind, PanicHistoryDelegate::Button::job);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, linked.first().rect.center());
    EXPECT_EQ(nav.repairFocusId(), 303);

    // "Ver informe" of the first card reopens analysis 3 on the analysis tab.
    const auto first = PanicHistoryDelegate::buttons(PanicHistoryDelegate::cardRect(list->visualRect(list->model()->index(0, 0))),
                                                     model->row(0), list->font(), list->layoutDirection());
    // Analysis 3 is already on show from analyse(). Emptying the result first makes the wait below
    // depend on the click and not on the old id.
    view->controller().applyResult({});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.last().rect.center());
    ORBEL_TRY_COMPARE(view->controller().analysisId(), 3);
    EXPECT_EQ(view->controller().tab(), 0);

    // A focus request from elsewhere opens that analysis.
    nav.setPanicFocusId(1);
    ORBEL_TRY_COMPARE(view->controller().analysisId(), 1);
    ORBEL_TRY_COMPARE(child<QLabel>(view, "heroSeverity")->text(), QStringLiteral("Bajo"));
}

// A customer found by typing, past the first 400 the list starts with, is the
// one chosen: clearing the search after the pick reloads the first 400.
TEST_F(PanicViewTest, ACustomerFoundPastTheFirst400IsChosen)
{
    QList<AppDatabase::DatedContact> rows;
    for (int i = 0; i < 450; ++i) {
        LocalContact c;
        c.id = 1000 + i;
        // Padded to three digits, so 7 becomes "Cliente 007" and the names sort in number order.
        // All 450 come before "Zulema", which puts her beyond the first 400.
        c.name = QStringLiteral("Cliente %1").arg(i, 3, 10, QLatin1Char('0'));
        c.type = QStringLiteral("customer");
        // No date is given for the contact, as for the one stored in SetUp.
        rows.append({c, std::nullopt});
    }
    LocalContact last;
    last.id = 9000;
    last.name = QStringLiteral("Zulema Zúñiga");
    last.type = QStringLiteral("customer");
    rows.append({last, std::nullopt});
    AppDatabase::shared().upsertContacts(rows);
    // Opened after the rows are stored, so the picker's first load already sees the long list.
    open();
    auto* customers = child<OrbelSelect>(view, "customerSelect");
    customers->openPopup();
    QTest::keyClicks(customers->popup()->searchField(), QStringLiteral("Zulema"));
    // The pick must wait for the search: until the list has shrunk to one row, the customer is not
    // among the loaded contacts.
    ORBEL_TRY_COMPARE(view->controller().contacts().size(), 1);
    customers->choose(qint64(9000));
    ASSERT_TRUE(view->controller().selectedContact());
    EXPECT_EQ(view->controller().selectedContact()->name, QStringLiteral("Zulema Zúñiga"));
    // The reloaded list does not reach this customer, so the name shown has to come from the
    // selection kept by the controller.
    EXPECT_EQ(customers->displayText(), QStringLiteral("Zulema Zúñiga"));
    EXPECT_GE(view->controller().contacts().size(), 399); // the search was cleared
}

// The screen's own texts (header, tabs, form, selects, report, exam card,
// history and its cards) read as they always have in Spanish, and none is
// left in Spanish when Arabic is chosen.
TEST_F(PanicViewTest, SpeaksTheChosenLanguage)
{
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(language == AppLang::es ? "es" : "ar");
        AppAppearance::shared().setLanguage(language);
        open();
        // Collects a widget tree's visible texts and adds those of the selects, both the value on
        // show and the placeholder, so that neither goes unchecked.
        auto shownIn = [](QWidget* root) {
            QStringList texts = orbel::test::visibleTexts(root);
            for (const OrbelSelect* select : root->findChildren<OrbelSelect*>()) {
                if (select->isVisibleTo(root))
                    texts << select->displayText() << select->placeholder();
            }
            return texts;
        };
        // Before a report: the empty report and the phone's sources.
        QStringList shown = shownIn(window.get());
        // Taken at each stage and not once at the end, since the empty report, the filled one and
        // the history are not on show together.
        QStringList left = orbel::test::spanishLeftIn(window.get());
        analyse();
        // A phone on the cable shows the exam card; no automatic capture.
        view->controller().setUsbAllowedForTest(false);
        // Stopped before the state is set by hand, so that the real cable's state does not replace
        // the made-up phone.
        view->controller().usb()->stop();
        view->controller().usb()->apply({true, QStringLiteral("Ana"), QStringLiteral("ABCD1234"), QString()});
        ORBEL_TRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("examCard")) != nullptr);
        QCoreApplication::processEvents();
        shown << shownIn(window.get());
        left << orbel::test::spanishLeftIn(window.get());
        QTest::mouseClick(child<QPushButton>(view, "historyTab"), Qt::LeftButton);
        auto* list = child<QListView>(view, "historyList");
        ORBEL_TRY_COMPARE(list->model()->rowCount(), shop->analyses.size());
        shown << shownIn(window.get());
        left << orbel::test::spanishLeftIn(window.get());
        const auto* model = static_cast<PanicHistoryModel*>(list->model());
        // Painted button texts belong to no widget and would be missed above. The rectangle is
        // arbitrary here, because only the words are used.
        for (int row = 0; row < model->rowCount(); ++row) {
            for (const auto& button : PanicHistoryDelegate::buttons(QRect(0, 0, 800, 150), model->row(row), list->font(),
                                                                   list->layoutDirection()))
                shown << button.text;
        }

        // Read from the controller because the shop keeps its analyses between passes: the first
        // pass makes number 3, the second number 4.
        const QString id = QString::number(view->controller().analysisId());
        const QStringList spanish = {
            QStringLiteral("Analizador de Panic"), QStringLiteral("Laboratorio iPhone · 11 patrones en el servidor"),
            QStringLiteral("Conecte el iPhone por USB"), QStringLiteral("Analizar"), QStringLiteral("Historial"),
            QStringLiteral("Cliente"), QStringLiteral("Hoja de trabajo"), QStringLiteral("Serie del chip"),
            QStringLiteral("Origen del panic"), QStringLiteral("Archivo .ips"), QStringLiteral("Examinar"),
            QStringLiteral("Analizar panic"), QStringLiteral("Sin hoja"), QStringLiteral("Detectar automáticamente"),
            QStringLiteral("Informe de laboratorio"), QStringLiteral("Informe #%1 listo · 3 hallazgo(s)").arg(id),
            QStringLiteral("INFORME #%1").arg(id), QStringLiteral("Crítico"), QStringLiteral("3 hallazgo(s) · 1 alta confianza"),
            QStringLiteral("Almacenamiento"), QStringLiteral("Carga"), QStringLiteral("ALTA"), QStringLiteral("Examen de equipo"),
            QStringLiteral("Imprimir"), QStringLiteral("Pantalla"), QStringLiteral("Falla"), QStringLiteral("✔ Ana conectado."),
            QStringLiteral("Buscar cliente, modelo, hoja o archivo"), QStringLiteral("3 informes"),
            QStringLiteral("Ver informe"), QStringLiteral("Vincular hoja"), QStringLiteral("Desvincular"),
        };
        // The last argument tells whether Spanish is the language expected on screen. The same
        // list therefore serves both passes, as texts to find and as texts that must be gone.
        EXPECT_TRUE(orbel::test::spanishTextsAmiss(shown, spanish, language == AppLang::es).isEmpty())
            << orbel::test::spanishTextsAmiss(shown, spanish, language == AppLang::es).join(u'|').toStdString();
        if (language == AppLang::ar) {
            left.removeDuplicates();
            EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("محلل سجلات الانهيار")));
            // The crash log is named in Arabic, not as a Latin "panic"/"Panic";
            // the log's own line ("panic(cpu 2 …") is shown as read.
            const QStringList latin = shown.filter(QRegularExpression(
                QStringLiteral("(?<![.\\w-])panic(?![\\w(-])"), QRegularExpression::CaseInsensitiveOption));
            EXPECT_TRUE(latin.isEmpty()) << latin.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("عرض التقرير")));
        }
        // The view must be gone before the next open() replaces the session it was built on.
        window.reset();
    }
}

// The link popover of the history's last card opens inside the window, at
// the card's reading side, in Spanish and in Arabic.
TEST_F(PanicViewTest, TheLinkPopoverOfTheLastCardStaysInsideTheWindow)
{
    AppAppearance::installOnApplication();
    // Dated 1 to 3 November, before the seeded December ones, so they fill the end of the list.
    // The last card is then the one of 1 November, which has no sheet and so offers the link
    // button.
    for (int i = 0; i < 3; ++i)
        shop->addAnalysis(PanicShop::samplePanic({"watchdog"}, "iPhone12,1"), 4, "panic-full-old.ips", std::nullopt,
                          "2026-11-0" + QString::number(i + 1) + " 09:00");
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(language == AppLang::es ? "es" : "ar");
        AppAppearance::shared().setLanguage(language);
        QCoreApplication::processEvents();
        open();
        // Inside the offscreen screen, so the window is what bounds the popover.
        window->move(0, 0);
        // A small window leaves little room around the last card, so a popover placed without
        // regard to the edges would stick out.
        window->resize(780, 580);
        QTest::mouseClick(child<QPushButton>(view, "historyTab"), Qt::LeftButton);
        auto* list = child<QListView>(view, "historyList");
        ORBEL_TRY_COMPARE(list->model()->rowCount(), shop->analyses.size());
        QCoreApplication::processEvents();
        list->scrollToBottom();
        QCoreApplication::processEvents();
        const auto* model = static_cast<PanicHistoryModel*>(list->model());
        const int lastRow = model->rowCount() - 1;
        const QRect card = PanicHistoryDelegate::cardRect(list->visualRect(list->model()->index(lastRow, 0)));
        const auto buttons = PanicHistoryDelegate::buttons(card, model->row(lastRow), list->font(), list->layoutDirection());
        ASSERT_EQ(buttons.first().kind, PanicHistoryDelegate::Button::link);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, buttons.first().rect.center());
        QFrame* popover = nullptr;
        ORBEL_TRY_VERIFY((popover = view->findChild<QFrame*>(QStringLiteral("linkPopover"))) && popover->isVisible());
        // The popover's frame is in screen coordinates, so the window and the button are both
        // converted to them before comparing.
        const QRect inWindow(window->mapToGlobal(QPoint()), window->size());
        EXPECT_TRUE(inWindow.contains(popover->frameGeometry())) << popover->frameGeometry().x() << ","
                                                                  << popover->frameGeometry().y();
        const QRect button(list->viewport()->mapToGlobal(buttons.first().rect.topLeft()), buttons.first().rect.size());
        // The popover lines up with the edge where reading starts, right in Arabic and left in
        // Spanish, within 4 pixels.
        if (language == AppLang::ar)
            EXPECT_NEAR(popover->frameGeometry().right(), button.right(), 4);
        else
            EXPECT_NEAR(popover->frameGeometry().left(), button.left(), 4);
        // Closed without saving, so the analysis stays unlinked and the next language finds the
        // same link button on the last card.
        popover->close();
        window.reset();
    }
}

TEST_F(PanicViewTest, ScreenshotsLightDarkSpanishArabic)
{
    AppAppearance::installOnApplication();
    const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        // The look is put on before open(), so the widgets are built in its language and scheme.
        orbel::test::wear(look);
        const QString suffix = look.suffix();
        open();
        view->controller().seedHardware();
        // One damaged part among the seeded ones gives the exam card a fault to show in the
        // picture.
        view->controller().setMark(QStringLiteral("display"), QStringLiteral("damaged"));
        analyse();
        // A phone on the cable: the exam card above the report.
        view->controller().setUsbAllowedForTest(false);
        view->controller().usb()->stop();
        view->controller().usb()->apply({true, QStringLiteral("Ana"), QStringLiteral("ABCD1234"), QString()});
        ORBEL_TRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("printExamButton")) != nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();

        // Only the form and the report share the split (nothing else slips in).
        auto* split = view->findChild<QSplitter*>(QStringLiteral("analyzerSplit"));
        // A widget added to the splitter by mistake would become a third pane and take width from
        // the other two.
        EXPECT_EQ(split->count(), 2);
        EXPECT_GT(view->findChild<QWidget*>(QStringLiteral("panicReportPane"))->width(), 700);
        const QImage report = orbel::test::renderWithPopups(window.get());
        ASSERT_FALSE(orbel::test::saveScreenshot(report, dir, QStringLiteral("panic-report") + suffix).isEmpty());
        const QStringList texts = orbel::test::visibleTexts(window.get());
        // The texts are looked up in the language of the pass, and the number comes from the
        // controller because it grows with each look.
        const QString number = L10n::t(QStringLiteral("panic.reportNumber")).arg(view->controller().analysisId());
        for (const QString& must : {L10n::t(QStringLiteral("panic.title")), L10n::t(QStringLiteral("panic.critical")), number,
                                    L10n::t(QStringLiteral("panic.cat.storage")), L10n::t(QStringLiteral("panic.cat.charging")),
                                    L10n::t(QStringLiteral("panic.analyze"))})
            EXPECT_TRUE(texts.contains(must)) << must.toStdString();
        // The form sits at the leading side: left in Spanish, right in Arabic.
        QWidget* form = view->findChild<QWidget*>(QStringLiteral("panicForm"));
        QWidget* pane = view->findChild<QWidget*>(QStringLiteral("panicReportPane"));
        // Both positions are mapped to the window, since x() alone is relative to each widget's
        // own parent.
        const int formX = form->mapTo(window.get(), QPoint()).x();
        const int paneX = pane->mapTo(window.get(), QPoint()).x();
        EXPECT_EQ(formX < paneX, !rtl);
        // The report pane's background follows the scheme; the gauge is red.
        const QRect paneRect(pane->mapTo(window.get(), QPoint()), pane->size());
        // (At its top middle: the scroll bar sits at its reading side.)
        const QColor paneColor = report.pixelColor(paneRect.topLeft() + QPoint(paneRect.width() / 2, 6));
        EXPECT_EQ(paneColor.lightness() < 100, dark);
        QWidget* gauge = view->findChild<QWidget*>(QStringLiteral("panicGauge"));
        // A point at the middle of the gauge, 4 pixels below its top, lies on the arc. The
        // critical report fills the gauge, so the colour there is that of the level and not of the
        // empty track.
        const QPoint top = gauge->mapTo(window.get(), QPoint(gauge->width() / 2, 4));
        const QColor arc = report.pixelColor(top);
        EXPECT_GT(arc.red(), 180);
        EXPECT_LT(arc.green(), 120);
        // The analyse and print buttons keep their symbol and words side by
        // side in their middle in both reading directions.
        for (const auto& [name, ink] : {std::pair{"analyzeButton", QColor(Qt::white)},
                                        std::pair{"printExamButton", OrbelSurface::ink(dark)}}) {
            SCOPED_TRACE(name);
            auto* button = child<QPushButton>(view, name);
            const QRect box(button->mapTo(window.get(), QPoint()), button->size());
            // The bounds start crossed over, left at the right edge and right at the left edge. If
            // no ink is found they stay so, and the ASSERT_LT below fails.
            int left = box.right();
            int right = box.left();
            // Scans one pixel column at a time for the ink colour. The margins of 4 pixels at the
            // sides and 6 above and below keep the button's border out of the count.
            for (int x = box.left() + 4; x < box.right() - 4; ++x) {
                if (orbel::test::colourCount(report, QRect(x, box.top() + 6, 1, box.height() - 12), ink, 40) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            ASSERT_LT(left, right);
            // The ink as a whole has to be centred: in a box from 100 to 299, ink from 150 to 249
            // has its middle at 199.5 against 199, well within 8.
            EXPECT_NEAR((left + right) / 2.0, box.center().x(), 8.0) << left << ".." << right << " in " << box.left()
                                                                      << ".." << box.right();
            // No gap between them beyond the usual spacing (the symbol's
            // edge pixels are drawn solid, up to its box).
            const int together = button->iconSize().width() + QFontMetrics(button->font()).horizontalAdvance(button->text()) + 13;
            EXPECT_LE(right - left, together);
        }
        const auto findings = orbel::test::contrastFindings(pane, report, pane->mapTo(window.get(), QPoint()));
        EXPECT_TRUE(findings.isEmpty()) << orbel::test::describe(findings);

        QTest::mouseClick(child<QPushButton>(view, "historyTab"), Qt::LeftButton);
        auto* list = child<QListView>(view, "historyList");
        ORBEL_TRY_COMPARE(list->model()->rowCount(), shop->analyses.size());
        QCoreApplication::processEvents();
        const QImage history = orbel::test::renderWithPopups(window.get());
        ASSERT_FALSE(orbel::test::saveScreenshot(history, dir, QStringLiteral("panic-history") + suffix).isEmpty());
        // The highlighted card (analysis 3, first) has the accent border;
        // the "Ver informe" capsule is filled with the accent.
        const QRect card = PanicHistoryDelegate::cardRect(list->visualRect(list->model()->index(0, 0)));
        const auto buttons = PanicHistoryDelegate::buttons(card, static_cast<PanicHistoryModel*>(list->model())->row(0),
                                                           list->font(), list->layoutDirection());
        // Sampled 3 pixels under the button's top edge at its middle, above the words, so the
        // pixel shows the fill and not a letter.
        const QPoint reportButton = list->viewport()->mapTo(window.get(), buttons.last().rect.topLeft() + QPoint(buttons.last().rect.width() / 2, 3));
        const QColor fill = history.pixelColor(reportButton);
        const QColor accent = OrbelSurface::accent();
        // The differences in green and blue are added, so 15 and 20 pass with 35 while 25 and 20
        // do not.
        EXPECT_LT(std::abs(fill.green() - accent.green()) + std::abs(fill.blue() - accent.blue()), 40);
        // In Arabic "Ver informe" sits at the card's left end.
        EXPECT_EQ(buttons.last().rect.center().x() < card.center().x(), rtl);
        // The card fits the list, and its customer's name sits at the
        // leading side: left in Spanish, right in Arabic.
        EXPECT_LE(card.width(), list->viewport()->width());
        // Skips the card's side padding and what lies above the name, then the band below keeps 20
        // pixels of height, so that other lines of the card do not count as ink.
        const QRect nameLine = QRect(list->viewport()->mapTo(window.get(), card.topLeft()), card.size())
                                   .adjusted(14, 32, -14, 0);
        const QRect nameBand(nameLine.left(), nameLine.top(), nameLine.width(), 20);
        const QRect leftHalf(nameBand.left(), nameBand.top(), nameBand.width() / 2, nameBand.height());
        const QRect rightHalf(nameBand.center().x(), nameBand.top(), nameBand.width() / 2, nameBand.height());
        const QColor ink = OrbelSurface::ink(dark);
        // The name is short enough to stay in its half, so more than 10 pixels of ink on one side
        // and no more than that on the other show which way the card is laid out.
        EXPECT_EQ(orbel::test::colourCount(history, rightHalf, ink, 40) > 10, rtl);
        EXPECT_EQ(orbel::test::colourCount(history, leftHalf, ink, 40) > 10, !rtl);
        window.reset();
    }
}
