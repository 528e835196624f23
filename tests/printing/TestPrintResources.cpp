/*
 * Checks how PrintResources::embed turns a page into one that carries its own pictures and style
 * sheets as data. Two fake servers play the paired system and a foreign origin: a test registers
 * replies, passes HTML and a token to embed, waits for the result, then examines both the returned
 * HTML and the requests that each server saw. The requests matter as much as the page, since they
 * show where the token went and what was never asked for.
 */
#include "printing/PrintResources.h"

#include "backend/POSConnection.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Returns a real encoded PNG, so that checks on the content see a true picture and not just a
// matching content type.
QByteArray png(int w, int h, QColor colour = Qt::darkBlue)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the requests for one path, which tells a resource fetched once from one fetched twice or
// not at all.
int gets(const FakeBackend& server, const QString& path)
{
    int count = 0;
    for (const FakeBackend::Request& request : server.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

struct ResourcesTest : ::testing::Test {
    FakeBackend server;  // the paired business system
    FakeBackend foreign; // another origin (a CDN, say)

    void SetUp() override
    {
        POSConnection::save(server.baseUrl(), QStringLiteral("caja1"));
        // An address that a test did not register answers 404 on both servers, so an unexpected
        // fetch fails quickly and is still recorded.
        server.setFallback(FakeBackend::Reply::raw("not here", 404));
        foreign.setFallback(FakeBackend::Reply::raw("not here", 404));
    }
    QString at(const FakeBackend& host, const char* path) const
    {
        return host.baseUrl().toString() + QLatin1String(path);
    }
};

TEST_F(ResourcesTest, PicturesAndStyleSheetsAreFetchedAndWrittenIntoThePage)
{
    server.on("GET", "/uploads/logo.png", FakeBackend::Reply::raw(png(40, 20), 200, "image/png"));
    // The sheet refers to its picture relative to itself, so img/band.png has to be looked up as
    // /css/img/band.png. It also contains a closing style tag, which would end the block early if
    // it were copied unchanged.
    foreign.on("GET", "/css/receipt.css",
               FakeBackend::Reply::raw(".brand{background:url('img/band.png')} .x{color:red}</style><p>", 200,
                                       "text/css; charset=utf-8"));
    foreign.on("GET", "/css/img/band.png", FakeBackend::Reply::raw(png(8, 8), 200, "image/png"));
    // Sent with a general content type, yet expected in the page as image/png, so the type has to
    // come from the bytes.
    foreign.on("GET", "/stamp.png", FakeBackend::Reply::raw(png(9, 9), 200, "application/octet-stream"));
    foreign.on("GET", "/script.js", FakeBackend::Reply::raw("alert(1)", 200, "text/javascript"));

    // The logo appears twice, with src first in double quotes and with src last in single quotes,
    // to cover both spellings with one address. The stamp sits in a style attribute, where its
    // quotes are written as &quot;.
    const QString html =
        QStringLiteral("<html><head><link rel=\"stylesheet\" media=\"print\" href=\"%1\">"
                       "<script src=\"%2\"></script></head><body>"
                       "<img src=\"%3\" alt=\"Logo\"><img alt=\"Logo\" src='%3'>"
                       "<div style=\"background:url(&quot;%4&quot;)\"></div></body></html>")
            .arg(at(foreign, "/css/receipt.css"), at(foreign, "/script.js"), at(server, "/uploads/logo.png"),
                 at(foreign, "/stamp.png"));
    const QString out = awaitTask(PrintResources::embed(html, QStringLiteral("tok-print")));

    EXPECT_FALSE(out.contains(QLatin1String("/uploads/logo.png"))) << out.toStdString();
    EXPECT_EQ(out.count(QLatin1String("<img src=\"data:image/png;base64,")), 1) << out.toStdString();
    // The line above matches just the tag that begins with src; this shorter text matches both,
    // giving 2.
    EXPECT_EQ(out.count(QLatin1String("src=\"data:image/png;base64,")), 2);
    EXPECT_TRUE(out.contains(QLatin1String("<style media=\"print\">.brand{background:url(data:image/png;base64,")))
        << out.toStdString();
    // The sheet's own text cannot close its block.
    EXPECT_TRUE(out.contains(QLatin1String(".x{color:red}<\\/style><p></style>")));
    EXPECT_TRUE(out.contains(QLatin1String("style=\"background:url(data:image/png;base64,")));
    // Scripts are never fetched (the renderer runs none).
    EXPECT_TRUE(out.contains(at(foreign, "/script.js")));
    EXPECT_EQ(gets(foreign, "/script.js"), 0);
    // One fetch per address.
    EXPECT_EQ(gets(server, "/uploads/logo.png"), 1);

    // The token goes to the paired server only.
    for (const FakeBackend::Request& request : server.requests())
        EXPECT_EQ(request.bearerToken(), QStringLiteral("tok-print"));
    for (const FakeBackend::Request& request : foreign.requests())
        EXPECT_TRUE(request.header("authorization").isEmpty()) << request.path.toStdString();
}

// Each address here fails in its own way, and the page must keep the original text for it. The
// redirected picture is the exception: it is embedded, but fetched without the token.
TEST_F(ResourcesTest, WhatIsNotAUsablePictureOrSheetIsLeftAsWritten)
{
    // Labelled as a picture but holding a web page, as a server might answer once a login has run
    // out. The content decides, not the label.
    server.on("GET", "/login.png", FakeBackend::Reply::raw("<!DOCTYPE html><html>login</html>", 200, "image/png"));
    // Begins with a valid PNG and is then padded by the full limit, so the size alone is the
    // reason to refuse it.
    server.on("GET", "/huge.png",
              FakeBackend::Reply::raw(png(8, 8) + QByteArray(PrintResources::kMaxResourceBytes, 'x'), 200, "image/png"));
    server.on("GET", "/not-an-image.png", FakeBackend::Reply::raw("just some text", 200, "text/plain"));
    server.on("GET", "/page.css", FakeBackend::Reply::raw("<html><body>Inicie sesión</body></html>", 200, "text/html"));
    server.on("GET", "/gone.png", FakeBackend::Reply::empty(500));
    // A redirect from the server to another origin does not carry the token there.
    server.on("GET", "/moved.png",
              FakeBackend::Reply::empty(302).header("Location", at(foreign, "/moved.png").toUtf8()));
    foreign.on("GET", "/moved.png", FakeBackend::Reply::raw(png(5, 5), 200, "image/png"));

    const QStringList kept = {
        at(server, "/login.png"), at(server, "/huge.png"), at(server, "/not-an-image.png"), at(server, "/gone.png"),
        QStringLiteral("/uploads/relative.png"), QStringLiteral("file:///etc/passwd"),
    };
    QString html = QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">").arg(at(server, "/page.css"));
    for (const QString& src : kept)
        html += QStringLiteral("<img src=\"%1\">").arg(src);
    html += QStringLiteral("<img src=\"%1\">").arg(at(server, "/moved.png"));

    const QString out = awaitTask(PrintResources::embed(html, QStringLiteral("tok-print")));
    EXPECT_TRUE(out.startsWith(QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">").arg(at(server, "/page.css"))));
    for (const QString& src : kept)
        EXPECT_TRUE(out.contains(QStringLiteral("<img src=\"%1\">").arg(src))) << src.toStdString();
    // The one embedded picture is the redirected one, which is why its address is not in the kept
    // list.
    EXPECT_EQ(out.count(QLatin1String("data:image/png;base64,")), 1);
    // Asserted, because the next line takes the first request and needs the list not to be empty.
    ASSERT_EQ(gets(foreign, "/moved.png"), 1);
    EXPECT_TRUE(foreign.requests().first().header("authorization").isEmpty());
    // Nothing outside the web is read.
    EXPECT_EQ(gets(server, "/uploads/relative.png"), 0);
}

} // namespace
