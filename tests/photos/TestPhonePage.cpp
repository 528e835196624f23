// The real upload page in the web engine, scripts on, as a phone's browser
// sees it: two photos go through the bridge; a 49 MiB file is refused on the
// page before anything is sent.
#include "PhotosFixture.h"

#include "support/QtWait.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

using namespace photostest;

namespace {

// Each test gets its own profile and page on top of the fixture's bridge. open() loads the
// bridge's upload URL; after that eval() is the one way in, running script in the page and turning
// its result into text to compare.
class PhonePageTest : public PhotosFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes up first here and down last in TearDown(), so the page lives
        // wholly within its lifetime.
        PhotosFixture::SetUp();
        profile = std::make_unique<QWebEngineProfile>(); // off the record
        // Only the user agent string is a phone's; the engine running the page is still Qt's.
        profile->setHttpUserAgent(QStringLiteral(
            "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/17.1 Mobile/15E148 Safari/604.1"));
        page = std::make_unique<QWebEnginePage>(profile.get());
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    }

    void TearDown() override
    {
        // QWebEngineProfile must outlive the pages made on it, so the page goes first.
        page.reset();
        profile.reset();
        PhotosFixture::TearDown();
    }

    void open()
    {
        // The spy is connected before load() so that the signal can't be missed.
        QSignalSpy loaded(page.get(), &QWebEnginePage::loadFinished);
        page->load(bridge->uploadURL());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(loaded.size() == 1, 60000);
        // loadFinished also fires for a failed load, carrying false, so its arrival alone proves
        // nothing.
        ASSERT_TRUE(loaded[0][0].toBool());
    }

    QString eval(const QString& script)
    {
        QString result;
        bool done = false;
        // runJavaScript returns at once and delivers the value later through the event loop, which
        // the wait below keeps turning. A script without a result leaves the string empty.
        page->runJavaScript(script, [&](const QVariant& value) {
            result = value.toString();
            done = true;
        });
        // EXPECT, as gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000)) << script.toStdString();
        return result;
    }

    QString message() { return eval(QStringLiteral("document.getElementById('message').textContent")); }

    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<QWebEnginePage> page;
};

TEST_F(PhonePageTest, TwoPhotosArriveAndA49MiBFileIsRefusedOnThePage)
{
    startSession(QStringLiteral("reparacion-7"), QStringLiteral("repair"), false);
    open();
    EXPECT_EQ(eval(QStringLiteral("document.title")), QStringLiteral("OrbelPos Photos"));
    EXPECT_EQ(message(), QStringLiteral("Esperando selección"));

    // The picker's choice, as the browser hands it to the page.
    const QString choose = QStringLiteral(R"((function () {
        var bytes = Uint8Array.from(atob('%1'), function (c) { return c.charCodeAt(0); });
        var chosen = new DataTransfer();
        chosen.items.add(new File([bytes], 'puerta trasera.png', {type: 'image/png'}));
        chosen.items.add(new File([bytes], 'pantalla.png', {type: 'image/png'}));
        var input = document.getElementById('images');
        input.files = chosen.files;
        input.dispatchEvent(new Event('change'));
        return document.getElementById('files').textContent + '|' + document.getElementById('send').disabled;
    })())")
                               .arg(QString::fromLatin1(png(64, 48, Qt::darkCyan).toBase64()));
    // Assigning input.files from script fires no change event, so the script dispatches one
    // itself. The trailing "false" is the send button's disabled flag: with two files chosen it
    // can be pressed.
    EXPECT_EQ(eval(choose), QStringLiteral("2 foto(s) seleccionada(s)|false"));
    eval(QStringLiteral("document.getElementById('send').click()"));
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(message(), QStringLiteral("2 foto(s) recibida(s) por OrbelPos"), 60000);
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('message').className")), QStringLiteral("message ok"));
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(bridge->photos().size(), 2);
    EXPECT_EQ(bridge->photos()[0].originalName, QStringLiteral("puerta trasera.png"));
    EXPECT_EQ(bridge->photos()[1].originalName, QStringLiteral("pantalla.png"));
    EXPECT_EQ(bridge->photos()[0].entityType, QStringLiteral("repair"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto WHERE session_id='reparacion-7'")), 2);

    // 49 MiB among small ones: nothing is sent and the big one is named.
    const int before = storedFiles();
    const QString big = QStringLiteral(R"((function () {
        var chosen = new DataTransfer();
        chosen.items.add(new File([new Uint8Array(10)], 'a.jpg', {type: 'image/jpeg'}));
        chosen.items.add(new File([new Uint8Array(49 * 1024 * 1024)], 'enorme.jpg', {type: 'image/jpeg'}));
        chosen.items.add(new File([new Uint8Array(10)], 'c.jpg', {type: 'image/jpeg'}));
        var input = document.getElementById('images');
        input.files = chosen.files;
        input.dispatchEvent(new Event('change'));
        document.getElementById('send').click();
        return document.getElementById('message').textContent + '|' + document.getElementById('message').className
            + '|' + document.getElementById('send').disabled;
    })())");
    // The array is 51,380,224 bytes against 50,331,648 for 48 MiB. The message is read in the same
    // script run as the click, so the refusal has to be shown by the time click() returns.
    EXPECT_EQ(eval(big), QStringLiteral("La imagen enorme.jpg supera 48 MB|message bad|false"));
    // Nothing signals that no request was made, so a stray one gets a moment to arrive before the
    // counts are compared.
    QTest::qWait(200);
    EXPECT_EQ(storedFiles(), before);
    EXPECT_EQ(bridge->photos().size(), 2);
}

} // namespace
