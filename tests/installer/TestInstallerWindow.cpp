/*
 * Drives the installer's window as a user would and checks each page in Spanish, Arabic and
 * English, from texts and alignment down to the pixels drawn. A wrapper owns the application
 * object and looks widgets up by object name on each call, so tests can go on using it after the
 * page changes. Installations end with a signal that the tests wait for through a spy, so the
 * event loop has to turn before a result shows. A runner with two semaphores can hold a copy at
 * its privileged step while the window is examined.
 */
#include "InstallerFixture.h"

#include "ApplicationCopier.h"
#include "InstallerApp.h"
#include "InstallerTexts.h"
#include "PrivilegeRunner.h"
#include "StagedInstall.h"

#include "support/QtWait.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace installertest;
using namespace orbel::installer;

namespace {

// Holds the copy in its privileged step until the test lets it go.
class GateRunner : public PrivilegeRunner
{
public:
    // Blocks its caller, so the copy has to run outside the test's thread, which is the one that
    // opens the gate. Each run takes one permit from `gate`, so a retry needs a second release.
    Result run(const QStringList&) override
    {
        // Signalled before waiting: the other way round, the test would wait for `entered` while
        // this waits for `gate`.
        entered.release();
        gate.acquire();
        return {Result::Outcome::failed, QStringLiteral("Error executing command as another user: Request dismissed")};
    }
    QSemaphore entered;
    QSemaphore gate;
};

// The installer with its window up, plus lookups into it. Tests that do not need a privileged step
// leave the runner null.
struct Window
{
    explicit Window(const QString& payload, const QString& root, const QStringList& languages,
                    std::shared_ptr<PrivilegeRunner> runner = nullptr)
        : app(ApplicationCopier(payload, root, QStringLiteral(INSTALL_COPY_BINARY), std::move(runner)), languages)
    {
        // Done here so that the lookups below, which all start from app.window(), come only after
        // the launch step.
        app.applicationDidFinishLaunching();
    }

    QWidget* window() const { return app.window(); }
    QPushButton* primary() const { return window()->findChild<QPushButton*>(QStringLiteral("primaryButton")); }
    QPushButton* secondary() const { return window()->findChild<QPushButton*>(QStringLiteral("secondaryButton")); }
    QString status() const { return window()->findChild<QLabel*>(QStringLiteral("statusLine"))->text(); }
    bool barRunning() const
    {
        const auto* bar = window()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        // A maximum of 0 puts a Qt progress bar in its busy state, with no percentage. The bar
        // also counts as hidden while its window is.
        return bar->isVisible() && bar->maximum() == 0;
    }
    // The visible labels of the page area, in order.
    QList<QLabel*> pageLabels() const
    {
        QList<QLabel*> labels;
        const QLayout* layout = window()->findChild<QWidget*>(QStringLiteral("pageArea"))->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            // Titles and bodies are labels placed straight in the layout. Any other widget is a
            // row, whose text sits in a child label, and spacers have no widget and are skipped.
            // The welcome page gives five labels: title, body and three rows.
            if (auto* l = qobject_cast<QLabel*>(w)) {
                labels.append(l);
            } else if (w) {
                labels.append(w->findChild<QLabel*>(QStringLiteral("rowText")));
            }
        }
        return labels;
    }
    QStringList pageTexts() const
    {
        QStringList texts;
        for (const QLabel* l : pageLabels()) {
            texts.append(l->text());
        }
        return texts;
    }
    // `index` counts layout items, spacers included. On the welcome page 2 is the first row, after
    // title and body.
    Qt::Alignment rowAlignment(int index) const
    {
        const QLayout* layout = window()->findChild<QWidget*>(QStringLiteral("pageArea"))->layout();
        return layout->itemAt(index)->alignment();
    }
    // The key goes to the window, not to the button, so this also covers the window passing Return
    // on to its primary button.
    void pressReturn() const { QTest::keyClick(window(), Qt::Key_Return); }

    InstallerApp app;
};

QString t(InstallerText text, InstallerLanguage language)
{
    return installerText(text, language);
}

// Times 255 the three parts give 11.5, 15.3 and 21.7, hence 11, 15 and 22; the tolerance of 3
// absorbs rounding.
bool isBackground(QRgb pixel)
{
    // rgb(0.045, 0.06, 0.085) of the window's surface.
    return qAbs(qRed(pixel) - 11) <= 3 && qAbs(qGreen(pixel) - 15) <= 3 && qAbs(qBlue(pixel) - 22) <= 3;
}

// Left and right ends of what is drawn over the background in `band`.
std::pair<int, int> ink(const QImage& image, const QRect& band)
{
    // The start values make an empty band come back as (width, -1), here (720, -1), which fails
    // the callers' checks on either side instead of passing by accident.
    int left = image.width();
    int right = -1;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            if (!isBackground(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

// Saves the page and checks what it shows: the window's surface, the brand
// on the left in every language, and the page title on the side its
// language reads from.
// `settle` off leaves queued results undelivered, so a running copy's page stays.
void shoot(const Window& w, const QString& name, InstallerLanguage language, bool settle = true)
{
    if (settle) {
        QCoreApplication::processEvents();
    }
    const QImage image = w.window()->grab().toImage();
    // The exact size also means one image pixel per widget unit, which the bands below rely on. A
    // failed ASSERT only leaves this function; the calling test goes on.
    ASSERT_EQ(image.size(), QSize(720, 480));
    const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));

    EXPECT_TRUE(isBackground(image.pixel(4, 476))) << name.toStdString();
    const QWidget* brand = w.window()->findChild<QWidget*>(QStringLiteral("brandLabel"));
    // The band covers just the left half, and its first drawn pixel must lie within 40 of the
    // edge. A brand moved to the right half would leave the band empty and give 720.
    const QRect brandBand(QPoint(0, brand->mapTo(w.window(), QPoint()).y()), QSize(360, brand->height()));
    EXPECT_LE(ink(image, brandBand).first, 40) << name.toStdString() << ": brand not on the left";

    const QLabel* title = w.pageLabels().first();
    const QRect titleBand(QPoint(0, title->mapTo(w.window(), QPoint()).y()), QSize(720, title->height()));
    const auto [left, right] = ink(image, titleBand);
    // The two branches mirror each other: 720 - 54 - 6 = 660 is as far from the right edge as 54 +
    // 6 = 60 is from the left. The second bound in each makes sure that the title does not span
    // the whole line, where both sides would look right.
    if (language == InstallerLanguage::arabic) {
        EXPECT_GE(right, 720 - 54 - 6) << name.toStdString();
        EXPECT_GT(left, 200) << name.toStdString();
    } else {
        EXPECT_LE(left, 54 + 6) << name.toStdString();
        EXPECT_LT(right, 600) << name.toStdString();
    }
}

} // namespace

TEST(InstallerWindow, TheLanguageIsTheFirstPreferredOne)
{
    // Region and letter case do not matter ("ES-419" is Spanish). Only the first entry counts:
    // "pt-BR" before "es" gives English rather than moving on to Spanish, and an empty list gives
    // English too.
    const std::pair<QStringList, InstallerLanguage> cases[] = {
        {{QStringLiteral("ar-SA"), QStringLiteral("es-ES")}, InstallerLanguage::arabic},
        {{QStringLiteral("ES-419"), QStringLiteral("ar")}, InstallerLanguage::spanish},
        {{QStringLiteral("pt-BR"), QStringLiteral("es")}, InstallerLanguage::english},
        {{QStringLiteral("en-US"), QStringLiteral("ar")}, InstallerLanguage::english},
        {{}, InstallerLanguage::english},
    };
    for (const auto& [languages, expected] : cases) {
        EXPECT_EQ(installerLanguage(languages), expected) << languages.join(QLatin1Char(',')).toStdString();
    }
}

// In a right-to-left paragraph a path's leading "/" would move to its end
// ("opt/OrbelPos/"): every Arabic text that names it keeps it left to right.
TEST(InstallerWindow, ArabicTextsKeepThePathLeftToRight)
{
    int naming = 0;
    // Relies on closeButton being the last text of the enum; one added after it would not be
    // checked.
    for (int i = 0; i <= int(InstallerText::closeButton); ++i) {
        const QString text = installerText(InstallerText(i), InstallerLanguage::arabic);
        if (!text.contains(QLatin1String("/opt/OrbelPos")))
            continue;
        ++naming;
        // U+2066 opens a left-to-right isolate and U+2069 closes it, so the path is laid out on
        // its own, whatever the direction of the text around it.
        EXPECT_TRUE(text.contains(QStringLiteral("\u2066/opt/OrbelPos\u2069"))) << text.toStdString();
        EXPECT_FALSE(installerText(InstallerText(i), InstallerLanguage::spanish).contains(QChar(0x2066)));
    }
    // Keeps the loop from passing without having checked a text. Change the number when an Arabic
    // text starts or stops naming the path.
    EXPECT_EQ(naming, 4);
}

// Every page in each language: its texts, alignment and buttons, driven as
// a user would (Return presses the primary button), with a screenshot each.
TEST(InstallerWindow, ThePagesInEachLanguageFromWelcomeToOpen)
{
    // "pt-BR" stands for a language without texts of its own, so this row checks the fallback to
    // English.
    const std::tuple<QString, InstallerLanguage, Qt::Alignment> languages[] = {
        {QStringLiteral("es-419"), InstallerLanguage::spanish, Qt::AlignLeft},
        {QStringLiteral("ar-SA"), InstallerLanguage::arabic, Qt::AlignRight},
        {QStringLiteral("pt-BR"), InstallerLanguage::english, Qt::AlignLeft},
    };
    for (const auto& [code, lang, side] : languages) {
        SCOPED_TRACE(code.toStdString());
        Scratch scratch;
        const QString root = scratch / QStringLiteral("root");
        const QString payloadParent = scratch / QStringLiteral("dist");
        // Only the parent exists at first. The payload is made later, so that the first
        // installation fails and the second succeeds in the same window.
        QDir().mkpath(payloadParent);
        Window w(payloadParent + QStringLiteral("/OrbelPos"), root, {code, QStringLiteral("en")});
        QSignalSpy quit(&w.app, &InstallerApp::quitRequested);
        QSignalSpy finished(&w.app, &InstallerApp::installationFinished);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));

        EXPECT_EQ(w.window()->windowTitle(), t(InstallerText::windowTitle, lang));
        EXPECT_EQ(w.window()->size(), QSize(720, 480));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        EXPECT_EQ(w.window()->minimumSize(), w.window()->maximumSize());
        EXPECT_EQ(w.window()->findChild<QLabel*>(QStringLiteral("headerSubtitle"))->text(), t(InstallerText::header, lang));
        // The layout stays left to right even in Arabic; only the page's texts and rows change
        // sides. That is why Cancel is expected left of Continue in every language.
        EXPECT_EQ(w.window()->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(w.pageTexts(), (QStringList{t(InstallerText::welcomeTitle, lang), t(InstallerText::welcomeBody, lang),
                                              t(InstallerText::allUsersRow, lang), t(InstallerText::destinationRow, lang),
                                              t(InstallerText::updatesRow, lang)}));
        for (const QLabel* l : w.pageLabels()) {
            // AlignAbsolute keeps Qt from swapping left and right in a right-to-left setting, so
            // AlignRight here means the right-hand side of the screen.
            EXPECT_EQ(l->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute), side | Qt::AlignAbsolute)
                << l->text().toStdString();
        }
        EXPECT_EQ(w.rowAlignment(2) & Qt::AlignHorizontal_Mask, side);
        EXPECT_EQ(w.secondary()->text(), t(InstallerText::cancelButton, lang));
        EXPECT_EQ(w.primary()->text(), t(InstallerText::continueButton, lang));
        EXPECT_LT(w.secondary()->x(), w.primary()->x()) << "the button row is not mirrored";
        shoot(w, QStringLiteral("welcome-") + code, lang);

        w.pressReturn();
        EXPECT_EQ(w.app.page(), 1);
        EXPECT_EQ(w.pageTexts(), (QStringList{t(InstallerText::readyTitle, lang), t(InstallerText::copyBody, lang),
                                              t(InstallerText::spaceRow, lang)}));
        EXPECT_EQ(w.secondary()->text(), t(InstallerText::backButton, lang));
        EXPECT_EQ(w.primary()->text(), t(InstallerText::installButton, lang));
        shoot(w, QStringLiteral("confirmation-") + code, lang);

        // No payload yet: the failure, and the confirmation page stays for a retry.
        w.pressReturn();
        // The result arrives through the event loop, so the status and buttons can be checked only
        // after this wait.
        ORBEL_TRY_COMPARE(finished.size(), 1);
        EXPECT_EQ(w.status(), t(InstallerText::failedPrefix, lang) + QStringLiteral("Missing installation payload"));
        EXPECT_TRUE(w.primary()->isEnabled() && w.secondary()->isEnabled());
        EXPECT_FALSE(w.barRunning());
        EXPECT_EQ(w.primary()->text(), t(InstallerText::installButton, lang));
        // A missing root and an empty one both give an empty list here.
        EXPECT_EQ(namesIn(root), QStringList()) << "nothing touched";
        shoot(w, QStringLiteral("failed-") + code, lang);

        // Back keeps the failure under the welcome page until the next installation.
        w.secondary()->click();
        EXPECT_EQ(w.app.page(), 0);
        EXPECT_EQ(w.status(), t(InstallerText::failedPrefix, lang) + QStringLiteral("Missing installation payload"));
        w.pressReturn();
        makePayload(payloadParent);
        QCoreApplication::processEvents(); // lets the new page show before the copy starts

        w.pressReturn();
        // Nothing from the key press to the screenshot turns the event loop, so these checks see
        // the Installing state even if the copy is already done.
        EXPECT_FALSE(w.primary()->isEnabled());
        EXPECT_FALSE(w.secondary()->isEnabled());
        EXPECT_TRUE(w.barRunning());
        EXPECT_EQ(w.status(), t(InstallerText::installingStatus, lang));
        shoot(w, QStringLiteral("installing-") + code, lang, false);

        ORBEL_TRY_COMPARE(finished.size(), 2);
        // The second signal's first argument tells whether the installation succeeded.
        EXPECT_EQ(finished.at(1).at(0).toBool(), true);
        EXPECT_EQ(w.status(), QString());
        EXPECT_FALSE(w.barRunning());
        EXPECT_EQ(w.pageTexts(), (QStringList{t(InstallerText::readyToOpenTitle, lang), t(InstallerText::completedBody, lang),
                                              t(InstallerText::installedRow, lang)}));
        EXPECT_EQ(w.secondary()->text(), t(InstallerText::closeButton, lang));
        EXPECT_EQ(w.primary()->text(), t(InstallerText::openButton, lang));
        EXPECT_TRUE(QFileInfo(StagedInstall::programPath(root)).isExecutable());
        shoot(w, QStringLiteral("success-") + code, lang);
        EXPECT_EQ(quit.size(), 0);

        // Open starts the installed program, detached, and ends the installer.
        const QString launched = QDir::homePath() + QStringLiteral("/orbelpos-launched");
        // Each round uses the same file in the home folder, so the earlier one is removed to make
        // sure that this start wrote what is read.
        QFile::remove(launched);
        w.pressReturn();
        EXPECT_EQ(quit.size(), 1);
        // The payload's script writes its own "$0" without a newline, so the content is exactly
        // the path it was started by. It runs detached and writes in its own time, hence the wait.
        ORBEL_TRY_COMPARE(readFile(launched), StagedInstall::programPath(root).toUtf8());
    }
}

// The rows' symbols come with the installer: the same pictures whether the
// desktop has the Breeze icon theme or no icon theme at all, and each one
// draws a glyph of its own.
TEST(InstallerWindow, RowSymbolsAreBuiltInWhateverTheIconTheme)
{
    const QString themeBefore = QIcon::themeName();
    auto symbolsOfFirstPages = [](const QString& theme) {
        QIcon::setThemeName(theme);
        Scratch scratch;
        Window w(scratch / QStringLiteral("dist/OrbelPos"), scratch / QStringLiteral("root"), {QStringLiteral("es")});
        // EXPECT, because an ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.window()));
        QList<QImage> symbols;
        const auto collect = [&] {
            for (const QLabel* l : w.window()->findChildren<QLabel*>(QStringLiteral("rowSymbol"))) {
                // The search also finds rows that exist but are not shown, such as those of
                // another page. One common pixel format makes the images comparable between the
                // two runs.
                if (l->isVisible())
                    symbols.append(l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32));
            }
        };
        collect(); // the welcome page's three rows
        w.pressReturn();
        EXPECT_EQ(w.app.page(), 1);
        QCoreApplication::processEvents(); // the new page's rows show on the next turn
        collect(); // the confirmation page's one
        return symbols;
    };
    const QList<QImage> breeze = symbolsOfFirstPages(QStringLiteral("breeze"));
    const QList<QImage> none = symbolsOfFirstPages(QStringLiteral("no-such-theme"));
    // The theme name is global to the application, so it is put back before the ASSERTs below can
    // end the test.
    QIcon::setThemeName(themeBefore);

    // Three symbols from the welcome page and one from the confirmation page.
    ASSERT_EQ(breeze.size(), 4);
    ASSERT_EQ(none.size(), breeze.size());
    for (int i = 0; i < breeze.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(none[i] == breeze[i]) << "the symbol depends on the desktop's icon theme";
        int inked = 0;
        for (int y = 0; y < none[i].height(); ++y)
            for (int x = 0; x < none[i].width(); ++x)
                inked += qAlpha(none[i].pixel(x, y)) > 128;
        // Counts pixels more than half opaque and asks for more than one full row's worth: a
        // symbol 24 pixels wide needs at least 25.
        EXPECT_GT(inked, none[i].width()) << "an empty symbol";
        // Compares each pair once, six pairs for four symbols.
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(none[i] == none[j]) << "rows " << j << " and " << i << " share one glyph";
    }
}

TEST(InstallerWindow, CancelAndCloseEndTheProgramExceptWhileACopyRuns)
{
    Scratch scratch;
    const QString payload = makePayload(scratch.path());
    const QString root = scratch / QStringLiteral("root");
    blockEntry(root); // the plain copy fails, so the copy waits in the runner
    // Shared with the copier, so the test can work the semaphores while the copy is inside run().
    auto runner = std::make_shared<GateRunner>();
    Window w(payload, root, {QStringLiteral("es-ES")}, runner);
    QSignalSpy quit(&w.app, &InstallerApp::quitRequested);
    QSignalSpy finished(&w.app, &InstallerApp::installationFinished);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));

    // Continue, Back, then Cancel on the welcome page.
    w.primary()->click();
    w.secondary()->click();
    ASSERT_EQ(w.app.page(), 0);
    // The same button is Back on the confirmation page and Cancel on the welcome page. Cancel
    // raises the quit signal, and the test goes on with the same window.
    w.secondary()->click();
    EXPECT_EQ(quit.size(), 1);

    w.primary()->click();
    w.primary()->click();
    // Waits without turning the event loop until the copy is inside the runner. From here to the
    // release it cannot finish, so the checks in between do not race with it.
    ASSERT_TRUE(runner->entered.tryAcquire(1, 60000));
    // close() returns false when the window refuses the close event.
    EXPECT_FALSE(w.window()->close()) << "closing is ignored while copying";
    EXPECT_TRUE(w.window()->isVisible());
    w.pressReturn();
    EXPECT_EQ(quit.size(), 1);
    // Has to come before the wait below, since the copy cannot finish while the gate is shut.
    runner->gate.release();
    ORBEL_TRY_COMPARE(finished.size(), 1);
    // Written out instead of taken from the text table, so the Spanish wording itself is checked,
    // with the runner's message after the prefix.
    EXPECT_EQ(w.status(), QStringLiteral("Error de instalación: Error executing command as another user: Request dismissed"));

    // A retry shows the Installing text and runs the bar again.
    w.primary()->click();
    EXPECT_EQ(w.status(), QStringLiteral("Instalando OrbelPos…"));
    EXPECT_TRUE(w.barRunning());
    ASSERT_TRUE(runner->entered.tryAcquire(1, 60000));
    runner->gate.release();
    ORBEL_TRY_COMPARE(finished.size(), 2);

    // With no copy running the close is accepted and asks to quit as Cancel did, so the count goes
    // from 1 to 2.
    EXPECT_TRUE(w.window()->close());
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_EQ(quit.size(), 2);
}
