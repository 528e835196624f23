/*
 * Pins down the app shell's decisions: where a navigation request lands, what help search finds,
 * how update manifests are read, how splash progress and text are fitted, and how the appearance
 * menu cycles. Much of this goes through static functions fed with literals, so those checks stand
 * alone. AppNav and HelpController are created fresh in their tests but keep state between calls,
 * so there each expectation rests on the steps before it. The menu test works on the shared
 * AppAppearance object and therefore sets its own starting language and mode.
 */
#include "app/AppMenus.h"
#include "ui/AppNav.h"
#include "app/HelpController.h"
#include "app/SplashController.h"

#include <QFont>
#include <QFontMetrics>
#include "app/UpdateChecker.h"
#include "backend/AppSection.h"
#include "ui/AppAppearance.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(AppNavTest, OpenersFillTheMailboxBeforeTheSection)
{
    AppNav nav;
    EXPECT_EQ(nav.section(), AppSection::pos);
    EXPECT_EQ(nav.salesDocumentMode(), QStringLiteral("sales"));
    EXPECT_EQ(nav.repairHub(), RepairHubPane::jobs);
    EXPECT_FALSE(nav.posEditSaleId() || nav.salesFocusId() || nav.repairFocusId() || nav.panicFocusId());

    bool detailSeenFirst = false;
    // The lambda samples the detail at the moment the id signal fires. Looking only after
    // editSaleInPOS returns would pass in either order, and a listener woken by the id could then
    // find no detail.
    QObject::connect(&nav, &AppNav::posEditSaleIdChanged, [&] { detailSeenFirst = nav.posEditDetail().has_value(); });
    nav.editSaleInPOS(9, QJsonObject{{"id", 9}});
    EXPECT_TRUE(detailSeenFirst);
    EXPECT_EQ(nav.section(), AppSection::pos);

    nav.openPanicReport(42);
    EXPECT_EQ(nav.section(), AppSection::repair);
    EXPECT_EQ(nav.repairHub(), RepairHubPane::panic);
    EXPECT_EQ(nav.panicFocusId(), 42);
    // The hub still shows panic from the call before, so jobs here proves that opening a repair
    // job switches the pane itself and does not lean on the default.
    nav.openRepairJob(7);
    EXPECT_EQ(nav.repairHub(), RepairHubPane::jobs);
    EXPECT_EQ(nav.repairFocusId(), 7);

    // Starting from quotations forces openSale to put the mode back to sales. This runs before the
    // spy exists, so the spy counts only what the two openSale calls emit.
    nav.setSalesDocumentMode(QStringLiteral("quotations"));
    QSignalSpy sectionSpy(&nav, &AppNav::sectionChanged);
    nav.openSale(5);
    nav.openSale(5); // already shown: the request still arrives
    // The first call moves from repair to sales, the second changes nothing, yet both must emit. A
    // setter that returns early on an equal value would give 1 here.
    EXPECT_EQ(sectionSpy.count(), 2);
    EXPECT_EQ(nav.salesDocumentMode(), QStringLiteral("sales"));
    EXPECT_EQ(nav.salesFocusId(), 5);
    EXPECT_EQ(allAppSections().size(), 11);
    EXPECT_FALSE(fromRaw<RepairHubPane>(QStringLiteral("other")));
}

TEST(HelpTest, SearchKeepsTableOrderAndMatchesSubstrings)
{
    struct Case
    {
        QString query;
        QStringList ids;
    };
    // Lists compare in order, so the ids must come in the expected sequence as well as match. Case
    // is ignored but accents count: "impresion" finds nothing while "impresión" finds two
    // articles.
    const Case cases[] = {
        {QStringLiteral("Yappy"), {"pos", "yappy", "problems"}},
        {QStringLiteral("yAPPY"), {"pos", "yappy", "problems"}},
        {QStringLiteral("impresion"), {}},
        {QStringLiteral("impresión"), {"sales", "print"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        QStringList ids;
        for (const HelpArticle& article : HelpController::filter(c.query))
            ids.append(article.id);
        EXPECT_EQ(ids, c.ids);
    }
    bool themeFound = false;
    // "venta" is only the start of "ventanas", so a search by whole words would miss this article.
    for (const HelpArticle& article : HelpController::filter(QStringLiteral("venta")))
        themeFound = themeFound || article.id == QLatin1String("theme");
    EXPECT_TRUE(themeFound); // "ventanas emergentes"
    // A query of nothing but spaces is not searched for literally. The figure is fixed, so a
    // change to the number of articles it returns has to be made here too.
    EXPECT_EQ(HelpController::filter(QStringLiteral("   ")).size(), 21);
}

TEST(HelpTest, ArticlesSpeakSpanishOfWhatThisComputerHas)
{
    // English screen names, a feminine article on a masculine noun, and a
    // fingerprint reader this computer does not have.
    const char* wrong[] = {"Mobile API Access", "Walk-In", "huella digital", "la permiso"};
    // The match is case-sensitive and looks at the body alone, so only these exact spellings are
    // caught. The title serves to name the article when a check fails.
    for (const HelpArticle& article : HelpArticle::all()) {
        for (const char* text : wrong)
            EXPECT_FALSE(article.body.contains(QString::fromUtf8(text))) << article.title.toStdString() << ": " << text;
    }
}

TEST(HelpTest, SelectionFollowsTheQueryAndSurvivesAnEmptyResult)
{
    HelpController help{QString()};
    EXPECT_EQ(help.current()->id, QStringLiteral("start"));
    help.setQuery(QStringLiteral("Yappy"));
    // "start" is not among the matches for this query (pos, yappy, problems), so the selection
    // moves to the first of them.
    EXPECT_EQ(help.selected(), QStringLiteral("pos"));
    help.select(QStringLiteral("problems"));
    // With no match there is no current article, but the choice of "problems" must be remembered:
    // clearing the query below brings it back instead of falling to the first article.
    help.setQuery(QStringLiteral("zzzz-nada"));
    EXPECT_FALSE(help.current());
    EXPECT_TRUE(help.filtered().isEmpty());
    help.setQuery(QString());
    EXPECT_EQ(help.current()->id, QStringLiteral("problems"));
    help.select(QString()); // a cleared list selection is ignored
    EXPECT_EQ(help.selected(), QStringLiteral("problems"));
}

TEST(UpdateCheckerTest, VersionComparison)
{
    // Pieces compare as numbers, 10 against 9. Compared as text, 1.9 would come out ahead.
    EXPECT_EQ(UpdateChecker::compareVersion("1.10", "1.9"), 1);
    // Missing trailing pieces count as zero.
    EXPECT_EQ(UpdateChecker::compareVersion("2.0", "2.0.0"), 0);
    EXPECT_EQ(UpdateChecker::compareVersion("1.2.3", "1.2.3-beta"), 1);
    EXPECT_EQ(UpdateChecker::compareVersion("v3.1", "1"), 0); // "v3" is dropped, leaving 1
    // The empty piece between the dots is skipped. Read as zero it would make 1.0.2, which is
    // lower than 1.2.
    EXPECT_EQ(UpdateChecker::compareVersion("1..2", "1.2"), 0);
}

TEST(UpdateCheckerTest, ManifestReading)
{
    // A "version" that is present but empty rejects the manifest even though "short_version" is
    // filled. The next manifest has no "version" key at all, and there "short_version" is used.
    const QJsonObject noVersion{{"version", ""}, {"short_version", "3.0"}};
    EXPECT_FALSE(UpdateChecker::parseManifest(noVersion));

    const auto release = UpdateChecker::parseManifest(QJsonObject{
        {"short_version", 4.5}, {"build", "12"}, {"download", "https://example.com/o.deb"}, {"mandatory", "yes"}});
    // Must be an ASSERT: the lines below dereference the result. They also show that loose types
    // are accepted: a number as the version, text as the build number, and "yes" as true.
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, QStringLiteral("4.5"));
    EXPECT_EQ(release->build, 12);
    EXPECT_EQ(release->url, QUrl("https://example.com/o.deb"));
    EXPECT_TRUE(release->mandatory);

    // An entry may be a string or an object with "text" or "title". The blank string and the
    // number 5 vanish, and an entry with its own dash gets no bullet.
    const QJsonObject notesList{{"version", "1"},
                                {"notes", QJsonArray{"Plain", "   ", QJsonObject{{"text", "- dashed"}},
                                                     QJsonObject{{"title", "Titled"}}, 5}}};
    EXPECT_EQ(UpdateChecker::parseNotes(notesList), QStringLiteral("• Plain\n- dashed\n• Titled"));
    const QJsonObject changes{{"changes", QJsonArray{"Plain", "", "* star"}}};
    // Here the empty string stays as a blank line, unlike the entry of three spaces above.
    EXPECT_EQ(UpdateChecker::parseNotes(changes), QStringLiteral("• Plain\n\n* star"));
    // A single line is trimmed and gets no bullet; bullets appear once the text has several lines.
    // In the next case two blank lines in a row shrink to one.
    EXPECT_EQ(UpdateChecker::parseNotes(QJsonObject{{"notes", "  one line  "}}), QStringLiteral("one line"));
    EXPECT_EQ(UpdateChecker::parseNotes(QJsonObject{{"notes", "first\n\n   \nlast"}}), QStringLiteral("• first\n\n• last"));
    EXPECT_EQ(UpdateChecker::parseNotes(QJsonObject{{"changelog", "a\r\nb"}}), QStringLiteral("• a\n• b"));
}

TEST(SplashTest, TheBarReachesTheFigureWithinAFewFrames)
{
    // From a quarter to 88 %, and back down after a fresh start: within 20
    // frames (a third of a second) the bar shows the figure.
    for (const auto& [from, to] : {std::pair{0.25, 0.88}, std::pair{0.9, 0.1}, std::pair{0.5, 0.5}}) {
        double shown = from;
        int frames = 0;
        // The exact comparison is deliberate: the bar has to land on the figure, not just come
        // close. The cap of 100 ends the loop if it never lands, and the check after it then
        // fails.
        while (shown != to && frames < 100) {
            const double next = SplashController::nextFill(shown, to);
            EXPECT_LE(std::abs(to - next), std::abs(to - shown)) << "moves away";
            shown = next;
            ++frames;
        }
        EXPECT_EQ(shown, to);
        EXPECT_LE(frames, 20) << from << " -> " << to;
    }
}

TEST(SplashTest, StepsAndMeter)
{
    using S = SplashController::StepState;
    struct Case
    {
        double progress;
        S states[4];
    };
    // Just under 0.1 the first step is already done while the second still waits, so at times no
    // step is running. Progress above 1 reads the same as 1.
    const Case cases[] = {
        {0.0, {S::running, S::waiting, S::waiting, S::waiting}},
        {0.1, {S::done, S::running, S::waiting, S::waiting}},
        {0.0995, {S::done, S::waiting, S::waiting, S::waiting}},
        {0.62, {S::done, S::done, S::running, S::waiting}},
        // Sales and expenses still coming down: nothing is being sent yet.
        {0.85, {S::done, S::done, S::done, S::waiting}},
        {0.90, {S::done, S::done, S::done, S::running}},
        {1.0, {S::done, S::done, S::done, S::done}},
        {1.4, {S::done, S::done, S::done, S::done}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(SplashController::stepState(i, c.progress), c.states[i]) << i;
    }
    // 380 × 0.02 is 7.6, so the floor of 8 wins; at 1000 the 2 % gives 20. Progress of 3 is held
    // to the full width.
    EXPECT_DOUBLE_EQ(SplashController::fillWidth(380, 0), 8);    // 2 % but never under 8 points
    EXPECT_DOUBLE_EQ(SplashController::fillWidth(1000, -1), 20); // 2 %
    EXPECT_DOUBLE_EQ(SplashController::fillWidth(380, 0.5), 190);
    EXPECT_DOUBLE_EQ(SplashController::fillWidth(380, 3), 380);
}

// A long cause cut the countdown to the next try off the splash ("…no tiene
// un formato válido. · Reinte…"): the cause gives way, the countdown stays.
TEST(SplashTest, ALongCauseNeverCutsTheCountdown)
{
    const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 11));
    const QString countdown = QStringLiteral(" · Reintento en 30 s");
    const QString cause = QStringLiteral("La respuesta del servidor no tiene un formato válido.");
    struct Case {
        QString text;
        int width;
        bool whole;
    };
    // Widths come from the same metrics the function receives, so the test holds whichever font
    // "Sans" resolves to. A text exactly as wide as the space must stay whole; half the space
    // forces a cut.
    const int full = metrics.horizontalAdvance(cause + countdown);
    const Case cases[] = {
        {cause + countdown, full, true},
        {cause + countdown, full / 2, false},
        {QStringLiteral("No se pudo guardar en este equipo: el disco está lleno. Libere espacio.") + countdown, full / 2,
         false},
    };
    for (const Case& c : cases) {
        const QString shown = SplashController::fitDetail(c.text, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(countdown)) << shown.toStdString();
        EXPECT_EQ(shown == c.text, c.whole) << shown.toStdString();
    }
    // Too narrow for the countdown and a few letters: the line is cut whole.
    const int narrow = metrics.horizontalAdvance(countdown);
    // Only the width limit is checked here, since the countdown alone already fills the space.
    EXPECT_LE(metrics.horizontalAdvance(SplashController::fitDetail(cause + countdown, metrics, narrow)), narrow);
}

// A store failure on the splash was cut right after its shared opening ("No
// se pudo guardar en este equipo: los da…"): under the bar it is shown
// whole, the countdown with it; only a text longer than three lines loses
// the end of its cause.
TEST(SplashTest, AStoreFailureIsShownWholeUnderTheBar)
{
    const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 11));
    const QString countdown = QStringLiteral(" · Reintento en 30 s");
    const QString failure = QStringLiteral("No se pudo guardar en este equipo: los datos están ocupados por otro "
                                           "programa. Lo que falta se descargará en el próximo intento.");
    const int width = 380;
    const QStringList lines = SplashController::detailLines(failure + countdown, metrics, width);
    EXPECT_LE(lines.size(), 3);
    // Joining with single spaces must give back the text exactly, so lines may break only at
    // spaces and nothing is dropped or shortened.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), failure + countdown);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();

    const QString endless = failure + QLatin1Char(' ') + failure + QLatin1Char(' ') + failure + countdown;
    const QStringList cut = SplashController::detailLines(endless, metrics, width);
    // Three copies of the failure overflow three lines. The cut must keep both ends: the opening
    // on the first line and the countdown on the last.
    ASSERT_EQ(cut.size(), 3);
    EXPECT_TRUE(cut.last().endsWith(countdown)) << cut.last().toStdString();
    EXPECT_TRUE(cut.first().startsWith(QStringLiteral("No se pudo guardar en este equipo: los datos")));
    for (const QString& line : cut)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
}

TEST(MenuTest, AppearanceItemsCycleAndFollowTheLanguage)
{
    AppAppearance& appearance = AppAppearance::shared();
    appearance.setLanguage(AppLang::es);
    appearance.setMode(AppThemeMode::system);
    // Three steps must lead back to the starting mode.
    for (int i = 0; i < 3; ++i)
        appearance.cycle();
    EXPECT_EQ(appearance.mode(), AppThemeMode::system);

    appearance.setLanguage(AppLang::en);
    EXPECT_EQ(AppMenus::themeItemTitle(), QStringLiteral("Theme: System"));
    EXPECT_TRUE(AppMenus::languageItemTitle().endsWith(QStringLiteral(": English")));
    appearance.setLanguage(AppLang::ar);
    EXPECT_TRUE(AppMenus::languageItemTitle().endsWith(QStringLiteral("العربية")));

    AppLang lang = AppLang::system;
    QList<AppLang> seen;
    // nextLanguage works from its argument, not from the shared language, which is Arabic by now.
    // Four steps visit each choice once and end on system again.
    for (int i = 0; i < 4; ++i) {
        lang = AppMenus::nextLanguage(lang);
        seen.append(lang);
    }
    // The parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(seen, (QList<AppLang>{AppLang::es, AppLang::en, AppLang::ar, AppLang::system}));
}
