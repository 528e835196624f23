/*
 * Loads pictures by reference from two local fake servers, one standing for the paired server and
 * one for a foreign origin, and checks what is fetched, refused, cached and shown. A reference
 * becomes an ordered list of candidate addresses, and the first that yields a usable picture wins
 * and is cached under its full address. The fixture gives PublicFile its base address and token
 * through program-wide providers, which must be set before a load. Most checks then read the
 * servers' request logs and ImageCache::shared(). The limit, photo check and cache capacity are
 * program-wide too, so tests that change them put them back.
 */
#include "support/QtWait.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "ui/ImageCache.h"
#include "ui/ImageDecoding.h"
#include "ui/PublicFile.h"
#include "ui/RemoteImage.h"
#include "ui/RepairLargeImage.h"
#include "ui/RepairPhotoLightbox.h"

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Gives the encoded bytes of a one-colour picture, so that a reply carries a real PNG that decodes
// to exactly w by h.
QByteArray png(int w, int h, QColor color = Qt::darkCyan)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    img.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from.
    img.save(&buffer, "PNG");
    return bytes;
}

// The default of 8 x 6 stays clear of the 1 x 1 pictures that the loader skips as tracking-size
// pixels.
FakeBackend::Reply pngReply(int w = 8, int h = 6)
{
    return FakeBackend::Reply::raw(png(w, h), 200, "image/png");
}

// Waits for the whole load, every candidate included. An empty result means that no candidate gave
// a usable picture.
std::optional<QImage> load(const QString& reference)
{
    return awaitTask(PublicFile::loadImage(reference));
}

// Two servers on one machine still count as two origins, because an origin includes the port. The
// test framework builds a new fixture for each test, so request logs start empty.
struct ImageFixture : ::testing::Test {
    FakeBackend server;  // the paired business system
    FakeBackend foreign; // another host (another origin)

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against a server that is not
        // there.
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(foreign.isListening());
        const QUrl base = server.baseUrl();
        // The provider stays installed after the fixture is gone, so it holds its own copy of the
        // address and no reference to the server.
        PublicFile::setServerProvider([base] { return base; });
        // A token is on offer for every load, so a request that arrives without one shows that the
        // loader held it back.
        PublicFile::setTokenProvider([] { return std::optional<QString>(QStringLiteral("secret-token")); });
        // Paths a test does not register answer 404, so a test sets up only the candidates it
        // cares about and the rest count as misses.
        server.setFallback(FakeBackend::Reply::raw("not here", 404));
        foreign.setFallback(FakeBackend::Reply::raw("not here", 404));
    }

    // Followed by a path that starts with a slash, this gives the full address that the cache uses
    // as its key.
    QString b() const { return server.baseUrl().toString(); }
    // Counts requests whose path matches exactly, whatever their method; each comparison adds 0 or
    // 1.
    int gets(FakeBackend& s, const QString& path) const
    {
        int n = 0;
        for (const auto& r : s.requests())
            n += r.path == path;
        return n;
    }
};

TEST(PublicFile, Candidates)
{
    const QUrl base("https://shop.example.com/");
    const QString B = "https://shop.example.com";
    // The order is part of what is checked: these folders are tried from first to last, after the
    // address the reference itself names.
    const QStringList folders = {"uploads/documents", "uploads/expenses", "uploads/expense_documents", "uploads/media",
                                 "uploads/img", "public/uploads/documents", "storage/uploads/documents"};
    auto under = [&](const QString& file) {
        QStringList out;
        for (const QString& f : folders)
            out << B + "/" + f + "/" + file;
        return out;
    };
    // A missing, empty or blank reference gives no candidate, so nothing is asked of the server.
    EXPECT_TRUE(PublicFile::candidates(std::nullopt, base).isEmpty());
    EXPECT_TRUE(PublicFile::candidates(QString(""), base).isEmpty());
    EXPECT_TRUE(PublicFile::candidates(QString("   "), base).isEmpty());
    // This default picture's path counts as no picture at all.
    EXPECT_TRUE(PublicFile::candidates(QString("uploads/img/default.png"), base).isEmpty());
    // A file address stands alone: its name is not looked for in the server's folders.
    EXPECT_EQ(PublicFile::candidates(QString("file:///tmp/a.png"), base), QStringList{"file:///tmp/a.png"});

    // The address itself comes first, then its file name in the seven folders of the server, eight
    // candidates in all.
    EXPECT_EQ(PublicFile::candidates(QString("https://cdn.example.net/x/p.png"), base),
              QStringList{"https://cdn.example.net/x/p.png"} + under("p.png"));
    // An address without a scheme comes out as https, which is also the scheme of the base here.
    EXPECT_EQ(PublicFile::candidates(QString("//cdn.example.net/p.png"), base),
              QStringList{"https://cdn.example.net/p.png"} + under("p.png"));
    // The address is already one of the seven folder addresses and is listed once: 1 + 7 - 1 = 7.
    EXPECT_EQ(PublicFile::candidates(QString(B + "/uploads/img/p.png"), base).size(), 7);

    QStringList rel = PublicFile::candidates(QString("uploads/img/p.png"), base);
    EXPECT_EQ(rel.size(), 7);
    // The named folder moves to the front and is left out further down, so uploads/documents
    // follows as the second.
    EXPECT_EQ(rel.first(), B + "/uploads/img/p.png");
    EXPECT_EQ(rel.at(1), B + "/uploads/documents/p.png");

    EXPECT_EQ(PublicFile::candidates(QString("/media/p.png"), base), QStringList{B + "/media/p.png"} + under("p.png"));
    // The direct address keeps the space as written, while the file name placed under the folders
    // is percent-encoded.
    const QStringList spaced = PublicFile::candidates(QString("fotos/mi foto.jpg"), base);
    EXPECT_EQ(spaced.first(), B + "/fotos/mi foto.jpg");
    EXPECT_EQ(spaced.at(1), B + "/uploads/documents/mi%20foto.jpg");

    // No known server: only absolute addresses.
    EXPECT_EQ(PublicFile::candidates(QString("uploads/img/p.png"), QUrl()), QStringList{});
}

// Scheme, host and port must all match the base, and plain http passes only for the loopback
// address.
TEST(PublicFile, TokenOnlyToTheServerOrigin)
{
    struct Case {
        const char* url;
        const char* base;
        bool token;
    };
    // The first three rows differ from their base only in form: 443 is the default port of https,
    // host names ignore case, and a closing slash on the base changes nothing. The seventh row has
    // the same origin on both sides and is still refused, because the token would travel
    // unencrypted.
    const Case cases[] = {
        {"https://shop.example.com/u/p.png", "https://shop.example.com", true},
        {"https://shop.example.com:443/u/p.png", "https://shop.example.com", true},
        {"https://SHOP.example.com/u/p.png", "https://shop.example.com/", true},
        {"https://cdn.example.com/u/p.png", "https://shop.example.com", false},
        {"https://shop.example.com:8443/p.png", "https://shop.example.com", false},
        {"http://shop.example.com/p.png", "https://shop.example.com", false},
        {"http://shop.example.com/p.png", "http://shop.example.com", false}, // plain http to a remote host
        {"http://127.0.0.1:8080/p.png", "http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8081/p.png", "http://127.0.0.1:8080", false},
        {"file:///etc/passwd", "https://shop.example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PublicFile::mayCarryToken(QUrl(c.url), QUrl(c.base)), c.token) << c.url << " / " << c.base;
}

TEST_F(ImageFixture, SecondLoadComesFromMemory)
{
    server.on("GET", "/uploads/img/p.png", pngReply(8, 6));
    const auto first = load("uploads/img/p.png");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(8, 6));
    EXPECT_EQ(gets(server, "/uploads/img/p.png"), 1);
    const auto req = server.requests().first();
    EXPECT_EQ(req.header("accept"), "image/*,*/*");
    EXPECT_EQ(req.bearerToken(), "secret-token");

    // The total is compared, not the count for one path, so a request to any other candidate would
    // show up too.
    const int before = int(server.requests().size());
    const auto second = load("uploads/img/p.png");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->size(), QSize(8, 6));
    EXPECT_EQ(int(server.requests().size()), before); // no request at all
    // The key is the full address that answered, not the short reference that was asked for.
    EXPECT_TRUE(ImageCache::shared().image(b() + "/uploads/img/p.png").has_value());
}

TEST_F(ImageFixture, PagesTinyBodiesAndPixelsAreSkipped)
{
    // The candidates are met in this order: a page sent with status 200, a 1 x 1 picture, a body
    // of four bytes, then the 12 x 10 picture. The status alone cannot tell the first three from a
    // good answer.
    server.on("GET", "/media/p.png",
              FakeBackend::Reply::raw("<!DOCTYPE html><html><body>Iniciar sesión</body></html>", 200, "text/html"));
    server.on("GET", "/uploads/documents/p.png", pngReply(1, 1));
    server.on("GET", "/uploads/expenses/p.png", FakeBackend::Reply::raw("tiny", 200, "image/png"));
    server.on("GET", "/uploads/expense_documents/p.png", pngReply(12, 10));
    const auto image = load("/media/p.png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(12, 10));
    // Only the address that gave the picture is cached; the ones skipped on the way leave no
    // entry.
    EXPECT_FALSE(ImageCache::shared().image(b() + "/media/p.png").has_value());
    EXPECT_FALSE(ImageCache::shared().image(b() + "/uploads/documents/p.png").has_value());

    // The failed candidates before the good one are asked again next time.
    EXPECT_TRUE(load("/media/p.png").has_value());
    EXPECT_EQ(gets(server, "/media/p.png"), 2);
    // Still one request after two loads: the second load asks the earlier candidates again, then
    // finds this address in memory.
    EXPECT_EQ(gets(server, "/uploads/expense_documents/p.png"), 1);

    // Nothing usable anywhere: nothing, and nothing cached.
    server.on("GET", "/uploads/*", FakeBackend::Reply::raw("<html>login</html>                            ", 200, "text/html"));
    EXPECT_FALSE(load("only-pages.png").has_value());
    // One side of a single pixel is enough for the cache to refuse a picture, and a null picture
    // is refused as well.
    EXPECT_FALSE(ImageCache::shared().store(QImage(1, 5, QImage::Format_RGB32), "x"));
    EXPECT_FALSE(ImageCache::shared().store(QImage(), "x"));
}

TEST_F(ImageFixture, NoTokenToAForeignHost)
{
    const QString foreignPicture = foreign.baseUrl().toString() + "/pics/p.png";
    foreign.on("GET", "/pics/p.png", pngReply());
    ASSERT_TRUE(load(foreignPicture).has_value());
    ASSERT_EQ(gets(foreign, "/pics/p.png"), 1);
    // The foreign address answers at once, so this loop has at least the one request asserted
    // above to look at.
    for (const auto& r : foreign.requests())
        EXPECT_FALSE(r.bearerToken().has_value()) << r.path.toStdString();

    // A redirect from the server to another origin is followed without it.
    server.on("GET", "/uploads/img/moved.png",
              FakeBackend::Reply::raw("", 302).header("Location", (foreign.baseUrl().toString() + "/pics/moved.png").toUtf8()));
    foreign.on("GET", "/pics/moved.png", pngReply(9, 9));
    const auto moved = load("uploads/img/moved.png");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->size(), QSize(9, 9));
    // The first load never reached the server, so its first request is the one that was
    // redirected, and that one did carry the token.
    EXPECT_EQ(server.requests().first().bearerToken(), "secret-token");
    for (const auto& r : foreign.requests())
        EXPECT_FALSE(r.bearerToken().has_value()) << r.path.toStdString();
    // Looks at the raw header as well, which would also show credentials that are not a bearer
    // token.
    EXPECT_FALSE(foreign.requests().last().header("authorization").size() > 0);
}

TEST_F(ImageFixture, LocalFilesAndFileAddresses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("foto.png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png(5, 4));
    // Closing writes out what is still buffered, so the load below finds the whole picture on
    // disk.
    f.close();
    // Without the program's check no local file is read.
    EXPECT_FALSE(load(path).has_value());
    // A photo the check owns is read in place (as a path or a file:
    // address), not cached; nothing else is.
    PublicFile::setLocalPhotoCheck([path](const QString& asked) { return asked == path; });
    // Clears the check on every way out, a failed assertion included. The second check below
    // refers to a local list and must not stay installed after this test.
    const auto restore = qScopeGuard([] { PublicFile::setLocalPhotoCheck({}); });
    const auto local = load(path);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->size(), QSize(5, 4));
    EXPECT_FALSE(ImageCache::shared().image(path).has_value());
    EXPECT_TRUE(load(QUrl::fromLocalFile(path).toString()).has_value());
    // The check accepts only the one path above, so any other file address gives nothing.
    EXPECT_FALSE(load("file:///etc/hostname").has_value());

    // The check hears of a path before anything on disk is looked at: it
    // can refuse one that names a place never to be touched.
    QStringList asked;
    PublicFile::setLocalPhotoCheck([&asked](const QString& path) {
        asked.append(path);
        return false;
    });
    EXPECT_FALSE(load("/net/servidor-caido/foto.png").has_value());
    // Asked exactly once and with the path as given, even though the answer was no.
    EXPECT_EQ(asked, QStringList{"/net/servidor-caido/foto.png"});
}

TEST_F(ImageFixture, ADrawingFromTheServerIsNeverDrawn)
{
    // A picture on this computer that an SVG from the server names.
    QTemporaryDir dir;
    const QString secret = dir.filePath("secreto.png");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 255));
    ASSERT_TRUE(picture.save(secret, "PNG"));
    // The drawing links to the local picture by its absolute path, so drawing it would copy that
    // file's pixels into the result.
    const QByteArray svg = R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" )"
                           R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64">)"
                           R"(<image x="0" y="0" width="64" height="64" xlink:href=")"
                           + secret.toUtf8() + R"("/></svg>)";
    // Shows that the drawing itself is valid, so the refusals below cannot come from a broken
    // file.
    ASSERT_FALSE(QImage::fromData(svg).isNull()); // what Qt alone would draw
    // The first reply has a picture's name and a drawing's type, the second the reverse. Neither
    // the name nor the stated type alone would be enough to catch both.
    server.on("GET", "/uploads/img/logo.png", FakeBackend::Reply::raw(svg, 200, "image/svg+xml"));
    server.on("GET", "/uploads/img/logo.svg", FakeBackend::Reply::raw(svg, 200, "image/png"));
    for (const char* reference : {"uploads/img/logo.png", "uploads/img/logo.svg"}) {
        SCOPED_TRACE(reference);
        EXPECT_FALSE(load(reference).has_value());
        EXPECT_FALSE(ImageCache::shared().image(b() + "/" + reference).has_value());
    }
    // The plain fetch is a separate way in and has to refuse the drawing too.
    const std::optional<QImage> plain = awaitTask(PublicFile::fetchPlain(QUrl(b() + "/uploads/img/logo.png")));
    EXPECT_FALSE(plain.has_value());

    RemoteImage view(44);
    QSignalSpy loaded(&view, &RemoteImage::loaded);
    view.setUrlString(QString("uploads/img/logo.png"));
    view.show();
    // The signal also comes when a load ends without a picture, so waiting for it works for
    // failures as well.
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(view.hasImage());
}

TEST_F(ImageFixture, HeicPicturesDecode)
{
    // A 64 x 48 red phone photo in HEIC.
    QFile sample(QStringLiteral(ORBEL_UI_TEST_DATA "/red-64x48.heic"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    EXPECT_TRUE(ImageDecoding::isHeif(bytes));
    server.on("GET", "/uploads/documents/IMG_0001.HEIC", FakeBackend::Reply::raw(bytes, 200, "image/heic"));
    const auto loaded = load("IMG_0001.HEIC");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), QSize(64, 48));
    // The bounds are loose because HEIC compression is lossy and shifts the colour a little.
    const QColor centre = loaded->pixelColor(32, 24);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 100);
    EXPECT_TRUE(ImageDecoding::decodeHeif("garbage").isNull());
    // The first 200 bytes keep the start of a real file, so this tests a damaged picture and not
    // just unknown data.
    EXPECT_TRUE(ImageDecoding::decodeHeif(bytes.left(200)).isNull()); // cut short
}

TEST_F(ImageFixture, RemoteImageShowsThePictureOrThePlaceholder)
{
    server.on("GET", "/uploads/img/a.png", pngReply(10, 10));
    RemoteImage view(44);
    // The spy is connected before the address is set, so that no signal can be missed.
    QSignalSpy loaded(&view, &RemoteImage::loaded);
    view.setUrlString(QString("uploads/img/a.png"));
    view.show();
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_TRUE(view.hasImage());
    // A reference that gives nothing brings the placeholder back.
    view.setUrlString(QString("uploads/img/missing.png"));
    EXPECT_TRUE(view.hasImage()); // the old picture stays while loading
    // Waits for a further signal, the one for the second reference, as the first has already been
    // counted.
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(view.hasImage());
}

// A picture past what a photo can be is dropped, not held: a real picture
// padded to 100 MB (stated length, at the real limit) and one that never
// ends (no length; its bytes counted against a limit of 4 MB, which a
// sanitized build under load reaches in time where 40 MB took it past a
// minute). The picture was found, so it is not looked for again at the
// other addresses a reference may stand for (each of them as large, or as
// slow, as the first).
TEST_F(ImageFixture, APicturePastItsSizeIsNotShown)
{
    // Matches the end of the path because the other candidates differ only in their folder, so a
    // try at any of them is counted too.
    const auto asked = [this](const QString& file) {
        int count = 0;
        for (const FakeBackend::Request& request : server.requests())
            count += request.path.endsWith(file) ? 1 : 0;
        return count;
    };
    // The bytes begin with a complete picture, so only the size can be the reason to drop it.
    server.on("GET", "/uploads/img/huge.png",
              FakeBackend::Reply::raw(png(10, 10) + QByteArray(100 * 1024 * 1024, '\0'), 200, "image/png"));
    FakeBackend::Reply endless = FakeBackend::Reply::withFault(FakeBackend::Fault::endless);
    endless.body = png(10, 10);
    server.on("GET", "/uploads/img/endless.png", endless);
    const auto restoreLimit = qScopeGuard([] { PublicFile::setPictureLimitOverride(std::nullopt); });
    for (const char* reference : {"uploads/img/huge.png", "uploads/img/endless.png"}) {
        SCOPED_TRACE(reference);
        // The first reference runs against the real limit; only the endless one gets the lower
        // limit of 4 194 304 bytes.
        if (QByteArray(reference).contains("endless"))
            PublicFile::setPictureLimitOverride(4 * 1024 * 1024);
        RemoteImage view(44);
        QSignalSpy loaded(&view, &RemoteImage::loaded);
        view.setUrlString(QString(reference));
        view.show();
        // The signal may already have come, and wait() sees only new ones, so the spy is looked at
        // first.
        ASSERT_TRUE(!loaded.isEmpty() || loaded.wait(60000));
        EXPECT_FALSE(view.hasImage());
        // The last part of the reference is the file name: "uploads/img/huge.png" is counted as
        // "huge.png".
        EXPECT_EQ(asked(QString::fromLatin1(reference).section(u'/', -1)), 1);
    }
}

TEST_F(ImageFixture, APictureGoneMidLoadEndsItsLoadAndTriesNoOtherAddress)
{
    // The reply is held far past the wait below (and past the 18 s transfer
    // limit), so only the abort can end the load in time.
    server.on("GET", "/slow.png", pngReply().delayed(120000));
    // Held by pointer so that the view can be destroyed in the middle of its load.
    auto view = std::make_unique<RemoteImage>(44);
    view->setUrlString(QString("/slow.png"));
    view->show();
    // The request must have reached the server first; otherwise the view could go before there is
    // anything to abort.
    ORBEL_TRY_COMPARE(gets(server, "/slow.png"), 1);
    ASSERT_EQ(PublicFile::loadsUnderWay(), 1);
    view.reset();
    // Ten seconds is less than both the transfer limit and the held reply, so neither of those can
    // bring the count to zero in time.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(PublicFile::loadsUnderWay(), 0, 10000);
    EXPECT_EQ(int(server.requests().size()), 1); // none of the other candidates
}

TEST_F(ImageFixture, GalleryNavigatesAndShowsEachState)
{
    server.on("GET", "/uploads/img/one.png", pngReply(20, 10));
    QTemporaryDir dir;
    // The capital suffix checks that a PDF is recognised whatever the case of its name.
    const QString pdf = dir.filePath("FACTURA.PDF");
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();

    QWidget window;
    window.resize(800, 600);
    RepairPhotoLightbox box(&window);
    // Three sources with two titles: the empty title and the absent one both fall back to "Foto"
    // below.
    box.setSources({"uploads/img/one.png", pdf, "uploads/img/none.bin"}, {"Frente", ""});
    window.show();
    // Setting the sources does not open the gallery; choosing an index does.
    EXPECT_FALSE(box.isVisible());

    box.setIndex(0);
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.title(0), "Frente");
    EXPECT_EQ(box.title(1), "Foto");
    EXPECT_EQ(box.title(2), "Foto");
    QSignalSpy state(box.largeImage(), &RepairLargeImage::stateChanged);
    ORBEL_TRY_COMPARE(box.largeImage()->state(), RepairLargeImage::State::image);

    QTest::mouseClick(box.findChild<QPushButton*>("lightboxPrevious"), Qt::LeftButton);
    // Going back from the first picture wraps round to the last, index 2 of 3, and the counter
    // shows it counted from one.
    EXPECT_EQ(box.index(), 2);
    EXPECT_EQ(box.counterText(), "3 / 3");
    EXPECT_EQ(box.largeImage()->state(), RepairLargeImage::State::loading); // cleared at once
    ORBEL_TRY_COMPARE(box.largeImage()->state(), RepairLargeImage::State::failed);

    QTest::mouseClick(box.findChild<QPushButton*>("lightboxNext"), Qt::LeftButton);
    // Going forward from the last picture wraps round to the first.
    EXPECT_EQ(box.index(), 0);
    QTest::mouseClick(box.findChild<QPushButton*>("lightboxNext"), Qt::LeftButton);
    // A local PDF shows its card at once, without a request.
    const int before = int(server.requests().size());
    EXPECT_EQ(box.largeImage()->state(), RepairLargeImage::State::pdf);
    EXPECT_EQ(int(server.requests().size()), before);

    box.setIndex(7); // outside the sources: shown as closed
    EXPECT_FALSE(box.isVisible());
    box.setIndex(0);
    QTest::mouseClick(box.findChild<QPushButton*>("lightboxClose"), Qt::LeftButton);
    // Closing clears the index, and does not merely hide the gallery.
    EXPECT_EQ(box.index(), std::nullopt);
    EXPECT_FALSE(box.isVisible());

    box.setSources({"uploads/img/one.png"}, {});
    box.setIndex(0);
    // With a single picture there is nowhere to go, so the button is hidden and the counter is
    // empty.
    EXPECT_FALSE(box.findChild<QPushButton*>("lightboxNext")->isVisible());
    EXPECT_EQ(box.counterText(), "");
}

TEST(ImageCacheBound, DropsTheLeastRecentlyUsedPicturesPastTheLimit)
{
    ImageCache& cache = ImageCache::shared();
    // The cache is shared by the whole program, so its capacity is kept here and put back at the
    // end.
    const qint64 before = cache.capacityBytes();
    // Starts from empty so that the byte totals below count only this test's pictures.
    cache.clear();
    const QImage photo(100, 100, QImage::Format_RGB32); // 40 000 decoded bytes
    // Room for exactly three pictures: 3 x 40 000 = 120 000 bytes.
    cache.setCapacityBytes(3 * photo.sizeInBytes());

    EXPECT_TRUE(cache.store(photo, "a"));
    EXPECT_TRUE(cache.store(photo, "b"));
    EXPECT_TRUE(cache.store(photo, "c"));
    // Reading a picture counts as a use, so the order from oldest becomes b, c, a, and storing "d"
    // pushes out "b".
    EXPECT_TRUE(cache.image("a").has_value()); // "b" is now the oldest use
    EXPECT_TRUE(cache.store(photo, "d"));
    EXPECT_FALSE(cache.image("b").has_value());
    for (const char* kept : {"a", "c", "d"})
        EXPECT_TRUE(cache.image(kept).has_value()) << kept;
    EXPECT_EQ(cache.totalBytes(), 3 * photo.sizeInBytes());

    // Replacing a key does not count it twice.
    EXPECT_TRUE(cache.store(photo, "d"));
    EXPECT_EQ(cache.totalBytes(), 3 * photo.sizeInBytes());

    // A picture larger than the whole cache is usable but not kept, and keeps the others.
    EXPECT_TRUE(cache.store(QImage(400, 400, QImage::Format_RGB32), "huge"));
    EXPECT_FALSE(cache.image("huge").has_value());
    EXPECT_TRUE(cache.image("a").has_value());

    // A thousand phone photos never hold more than the limit.
    for (int i = 0; i < 1000; ++i)
        cache.store(photo, QString::number(i));
    EXPECT_LE(cache.totalBytes(), cache.capacityBytes());
    // Only the last three stored fit, so "999" is still there and "0" is long gone.
    EXPECT_TRUE(cache.image("999").has_value());
    EXPECT_FALSE(cache.image("0").has_value());

    // Lowering the limit drops pictures at once, without waiting for the next store: three
    // pictures become one.
    cache.setCapacityBytes(photo.sizeInBytes());
    EXPECT_EQ(cache.totalBytes(), photo.sizeInBytes());
    cache.clear();
    cache.setCapacityBytes(before);
}

} // namespace
