// The bridge's HTTP/1.1 on byte buffers: completion, headers, chunks,
// multipart, answers, names and routing.
#include "photos/PhotoBridgeHttp.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace PhotoBridgeHttp;

namespace {

// The one target the routing tests hand to route() as valid. It is compared whole: the same path
// with "?a=1" behind it gets 404.
const QByteArray path = "/upload/0123456789ABCDEF0123456789ABCDEF";

// Each header line passed in must bring its own CR LF, because the one added after them makes the
// blank line that ends the headers. No length is added, so callers can choose chunked framing or a
// wrong length.
QByteArray post(const QByteArray& headers, const QByteArray& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
}

// The length is the body's size in bytes, which is what the reader counts.
QByteArray withLength(const QByteArray& headers, const QByteArray& body)
{
    return post(headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body);
}

// Turns a result into a word, so a failed comparison prints "badLength" instead of a bare number.
const char* name(Completion c)
{
    switch (c) {
    case Completion::incomplete: return "incomplete";
    case Completion::complete: return "complete";
    case Completion::badLength: return "badLength";
    case Completion::tooLarge: return "tooLarge";
    }
    return "?";
}

} // namespace

TEST(PhotoBridgeHttp, CompletionTable)
{
    const QByteArray hdr = "POST /u HTTP/1.1\r\n";
    struct Case
    {
        const char* what;
        QByteArray data;
        Completion expected;
    };
    // Size lines are hexadecimal: "10" announces 16 bytes. "ab", CR LF, "0" and two CR LF are only
    // 9 of them, so the last-chunk bytes inside are data and the request is unfinished; "cdefghi"
    // supplies the other 7. A GET ends at its blank line whatever length it declares. Broken
    // framing counts as complete because more bytes can't mend it; route() then answers 400. A
    // length or chunk size past the limit is reported before its data arrives.
    const Case cases[] = {
        {"no blank line, however long", "POST /u HTTP/1.1\r\nContent-Length: 0\r\n" + QByteArray(5000, 'a'),
         Completion::incomplete},
        {"GET at its blank line", "GET /u HTTP/1.1\r\n\r\n", Completion::complete},
        {"GET with a body", "GET /u HTTP/1.1\r\nContent-Length: 50\r\n\r\nxx", Completion::complete},
        {"lower-case get is not GET", "get /u HTTP/1.1\r\n\r\n", Completion::incomplete},
        {"length 10, 9 bytes", hdr + "Content-Length: 10\r\n\r\n123456789", Completion::incomplete},
        {"length 10, 10 bytes", hdr + "Content-Length: 10\r\n\r\n1234567890", Completion::complete},
        {"length 10, 11 bytes", hdr + "Content-Length: 10\r\n\r\n1234567890X", Completion::complete},
        {"odd case and spaces", hdr + "Content-LENGTH:      12\r\n\r\n123456789012", Completion::complete},
        {"first length line decides", hdr + "Content-Length: abc\r\nContent-Length: 2\r\n\r\n12", Completion::incomplete},
        {"negative length", hdr + "Content-Length: -5\r\n\r\n", Completion::badLength},
        {"overflowing length", hdr + "Content-Length: 99999999999999999999999\r\n\r\n", Completion::badLength},
        {"length past the limit", hdr + "Content-Length: 67108864\r\n\r\n", Completion::tooLarge},
        {"largest 64-bit length", hdr + "Content-Length: 9223372036854775807\r\n\r\n", Completion::tooLarge},
        {"chunked with its last chunk", hdr + "Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", Completion::complete},
        {"chunked, only the last chunk", hdr + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Completion::complete},
        {"chunked, not finished", hdr + "Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", Completion::incomplete},
        {"chunk data holding the last-chunk bytes", hdr + "Transfer-Encoding: chunked\r\n\r\n10\r\nab\r\n0\r\n\r\n",
         Completion::incomplete},
        {"the same chunk whole", hdr + "Transfer-Encoding: chunked\r\n\r\n10\r\nab\r\n0\r\n\r\ncdefghi\r\n0\r\n\r\n",
         Completion::complete},
        {"last chunk with a trailer", hdr + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-T: 1\r\n\r\n",
         Completion::complete},
        {"last chunk, trailers not ended", hdr + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-T: 1\r\n",
         Completion::incomplete},
        {"broken framing is whole at once", hdr + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab", Completion::complete},
        {"a chunk past the limit", hdr + "Transfer-Encoding: chunked\r\n\r\n7FFFFFFF\r\nab", Completion::tooLarge},
        {"chunked needs one space", hdr + "Transfer-Encoding:chunked\r\n\r\n0\r\n\r\n", Completion::incomplete},
        {"neither length nor chunks", hdr + "\r\nabc", Completion::incomplete},
        {"headers not UTF-8", "GET /u\xff HTTP/1.1\r\n\r\n", Completion::incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(name(inspect(c.data)), name(c.expected));
        // requestComplete() is true for complete alone; badLength and tooLarge give false just as
        // incomplete does.
        EXPECT_EQ(requestComplete(c.data), c.expected == Completion::complete);
    }
    // The limit itself still fits: headers plus length of exactly 64 MiB.
    const QByteArray head = hdr + "Content-Length: ";
    const qint64 fits = maxBuffer - (head.size() + 12 + 4);
    // Not one body byte follows, so an accepted length must give incomplete, where a length judged
    // too big would give tooLarge. Padding to eight digits keeps the size of the header
    // independent of the number.
    EXPECT_EQ(inspect(head + QByteArray::number(fits).rightJustified(8, '0') + "\r\n\r\n"), Completion::incomplete);
}

// Read piece by piece, the reader must agree with the whole-buffer test at
// every cut, terminators split across reads included.
TEST(PhotoBridgeHttp, ReaderAgreesWithWholeBufferAtEveryCut)
{
    // One message for each way to end: the last chunk, a counted body, the blank line of a GET,
    // and a negative length that stops the reader with badLength.
    const QByteArray messages[] = {
        post("Transfer-Encoding: chunked\r\n", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n"),
        withLength("Content-Type: application/octet-stream\r\n", "hello world"),
        "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n",
        post("Content-Length: -1\r\n", ""),
    };
    for (const QByteArray& message : messages) {
        // A step of 1 splits every CR LF pair and every size line; the larger steps put the cuts
        // elsewhere and let one read span several elements.
        for (qsizetype step : {1, 2, 3, 7}) {
            RequestReader reader;
            for (qsizetype at = 0; at < message.size(); at += step) {
                // left() stops at the end of the message by itself, but sliced() must stay in
                // range, hence the qMin below. With 10 bytes and a step of 7, the second round has
                // a prefix of 10 and a piece of 3.
                const QByteArray prefix = message.left(at + step);
                const Completion got = reader.append(QByteArrayView(message).sliced(at, qMin(step, message.size() - at)));
                // inspect() judges the whole prefix from scratch while the reader has seen only
                // pieces, so any state it loses between reads shows up as a difference here.
                ASSERT_STREQ(name(got), name(inspect(prefix))) << message.constData() << " cut at " << prefix.size();
                // Any other result is final, so the reader gets no bytes after it.
                if (got != Completion::incomplete)
                    break;
            }
        }
    }
}

TEST(PhotoBridgeHttp, HeaderLookups)
{
    const QString headers = QStringLiteral("POST /u HTTP/1.1\r\nX-File-Name: \t foto%20uno.jpg \t\r\n"
                                           "content-length: +12\r\nX-Empty:\r\n");
    // Names match in any case, and spaces and tabs around the value are dropped, but percent
    // escapes stay; decoding them is left to uploadFileName().
    EXPECT_EQ(headerValue(QStringLiteral("X-FILE-NAME"), headers), QStringLiteral("foto%20uno.jpg"));
    // A header that is present but empty yields an empty string, an absent one nullopt. Callers
    // can tell the two apart.
    EXPECT_EQ(headerValue(QStringLiteral("x-empty"), headers), QString());
    EXPECT_EQ(headerValue(QStringLiteral("x-missing"), headers), std::nullopt);
    EXPECT_EQ(contentLength(headers), 12);
    // Text that is no number, such as nothing at all or "1 2", counts as no length.
    EXPECT_EQ(contentLength(QStringLiteral("POST /u\r\nContent-Length:\r\n")), std::nullopt);
    EXPECT_EQ(contentLength(QStringLiteral("POST /u\r\nContent-Length: 1 2\r\n")), std::nullopt);
    // A negative number is handed on as it is and one too big for 64 bits becomes -1, so both are
    // below zero. The completion table shows inspect() answering badLength for these two kinds.
    EXPECT_EQ(contentLength(QStringLiteral("POST /u\r\nContent-Length: -7\r\n")), -7);
    EXPECT_EQ(contentLength(QStringLiteral("POST /u\r\nContent-Length: 123456789012345678901\r\n")), -1);
}

TEST(PhotoBridgeHttp, ChunkedDecodingTable)
{
    struct Case
    {
        const char* what;
        QByteArray body;
        // nullopt means broken framing. An empty array is a valid result, the one for a body made
        // of the last chunk alone.
        std::optional<QByteArray> expected;
    };
    // 26 bytes is 1A in hexadecimal, so the size line needs a letter and both cases can be tried.
    const QByteArray a26(26, 'a');
    // The size is what stands before any ";", with blanks trimmed, so " 4\t ;x" reads as 4. "10"
    // asks for 16 bytes where only 11 are left, and 18 digits of F need 72 bits; both fail instead
    // of returning part of the data. Decoding stops at the last chunk, so "garbage" behind the
    // trailers does no harm. The no-break space literal is split in two because "\xa04" would be
    // read as one escape.
    const Case cases[] = {
        {"one chunk", "4\r\nWiki\r\n0\r\n\r\n", QByteArray("Wiki")},
        {"extension ignored", "4;name=x\r\nWiki\r\n0\r\n\r\n", QByteArray("Wiki")},
        {"trailers ignored", "4\r\nWiki\r\n0\r\nX-Trailer: 1\r\n\r\ngarbage", QByteArray("Wiki")},
        {"upper hex", "1A\r\n" + a26 + "\r\n0\r\n\r\n", a26},
        {"lower hex", "1a\r\n" + a26 + "\r\n0\r\n\r\n", a26},
        {"plus sign", "+4\r\nWiki\r\n0\r\n\r\n", QByteArray("Wiki")},
        {"only the last chunk", "0\r\n\r\n", QByteArray("")},
        {"data not followed by CR LF", "4\r\nWikiXX0\r\n\r\n", std::nullopt},
        {"letters outside hex", "zz\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"0x prefix is not hex digits", "0x4\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"empty size line", "\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"negative size", "-4\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"size past the bytes", "10\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"size past 64 bits", "FFFFFFFFFFFFFFFFFF\r\nWiki\r\n", std::nullopt},
        {"no size line end", "4", std::nullopt},
        {"no last chunk", "4\r\nWiki\r\n", std::nullopt},
        {"size not UTF-8", "4\xff\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"blanks around the size", " 4\t ;x\r\nWiki\r\n0\r\n\r\n", QByteArray("Wiki")},
        {"no-break space around the size", "\xc2\xa0" "4\r\nWiki\r\n0\r\n\r\n", QByteArray("Wiki")},
        {"other text after the size", "4 x\r\nWiki\r\n0\r\n\r\n", std::nullopt},
        {"empty body", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodedChunkedBody(c.body), c.expected);
    }
}

TEST(PhotoBridgeHttp, MultipartFilesAndBoundaries)
{
    // Five parts, of which two count as files: "note" has no filename and "e.jpg" has no content.
    // The last one has a filename but no name, and that is enough.
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhola\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.jpg\"\r\n"
                            "Content-Type: image/jpeg\r\n\r\nAAA\r\n\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"e\"; filename=\"e.jpg\"\r\n\r\n\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; filename=\"b.png\"\r\n\r\nBB\r\n"
                            "--XyZ--\r\n";
    // Only the CR LF that belongs to the boundary is cut off. The first file ends in a CR LF of
    // its own, which must survive, or binary data would lose bytes.
    EXPECT_EQ(extractFiles(body, QStringLiteral("XyZ")), (QList<QByteArray>{"AAA\r\n", "BB"}));
    // With a boundary that never occurs the result is an empty list.
    EXPECT_TRUE(extractFiles(body, QStringLiteral("other")).isEmpty());

    // The quotes go, and so does everything from the next ";" on.
    EXPECT_EQ(boundaryOf(QStringLiteral("Content-Type: multipart/form-data; boundary=\"XyZ\"; charset=utf-8\r\n")),
              QStringLiteral("XyZ"));
    // With several boundaries the last one wins, whichever header it stands in, trimmed of blanks.
    EXPECT_EQ(boundaryOf(QStringLiteral("a: boundary=first\r\nb: boundary= last \r\n")), QStringLiteral("last"));
    // An empty boundary and none at all must stay distinct: route() answers 400 to the first and
    // goes on to look for files for the second, ending in 422.
    EXPECT_EQ(boundaryOf(QStringLiteral("Content-Type: multipart/form-data; boundary=\"\"\r\n")), QString());
    EXPECT_EQ(boundaryOf(QStringLiteral("Content-Type: text/plain\r\n")), std::nullopt);
}

TEST(PhotoBridgeHttp, AnswersAreByteExact)
{
    // The reason phrase is just "Error" for this 404 and "OK" for the 200 below; the status number
    // carries the meaning.
    EXPECT_EQ(responseMessage(404, "text/plain", "Not found"),
              QByteArray("HTTP/1.1 404 Error\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                         "Cache-Control: no-store\r\nConnection: close\r\n\r\nNot found"));
    const QByteArray ok = countBody(true, 1, QStringLiteral("Foto recibida"));
    // Compared as bytes, so the order of the keys counts too. QJsonObject would sort them and put
    // "message" first.
    EXPECT_EQ(ok, QByteArray(R"({"success":true,"uploaded":1,"message":"Foto recibida"})"));
    EXPECT_EQ(responseMessage(200, "application/json", ok),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(ok.size())
                  + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + ok);
    // Content-Length counts bytes, not characters.
    const Answer incomplete = incompleteUpload();
    EXPECT_EQ(incomplete.body, QByteArray(R"({"success":false,"message":"La carga llegó incompleta"})"));
    // The "ó" in the message takes two bytes in UTF-8, so a count of characters would come out one
    // short and cut off the closing brace.
    EXPECT_TRUE(responseMessage(400, incomplete.contentType, incomplete.body)
                    .contains("Content-Length: " + QByteArray::number(incomplete.body.size()) + "\r\n"));
    EXPECT_EQ(lengthUnavailable().status, 411);
    EXPECT_EQ(tooLarge().body, QByteArray(R"({"success":false,"message":"La imagen es demasiado grande"})"));
}

TEST(PhotoBridgeHttp, OutsideNamesBecomeSafe)
{
    // Both slashes separate folders and only the last part is kept. Then control characters and
    // the right-to-left override go, as do leading dots and blanks, so ". .x.jpg" becomes "x.jpg".
    // If nothing is left the name is "archivo". Long names shrink to 200 characters at the expense
    // of the stem: 195 plus the 5 of ".jpeg".
    const std::pair<QString, QString> files[] = {
        {QStringLiteral("foto.png"), QStringLiteral("foto.png")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("C:\\fotos\\a.jpg"), QStringLiteral("a.jpg")},
        {QStringLiteral(".."), QStringLiteral("archivo")},
        {QStringLiteral("..evil.png"), QStringLiteral("evil.png")},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("...."), QStringLiteral("archivo")},
        {QStringLiteral(". .x.jpg"), QStringLiteral("x.jpg")},
        {QStringLiteral("a/"), QStringLiteral("archivo")},
        {QStringLiteral("  "), QStringLiteral("archivo")},
        {QStringLiteral("ma\nl\x01o\u202Egpj.exe"), QStringLiteral("malogpj.exe")},
        {QString(300, QLatin1Char('x')) + QStringLiteral(".jpeg"), QString(195, QLatin1Char('x')) + QStringLiteral(".jpeg")},
    };
    for (const auto& [in, out] : files)
        EXPECT_EQ(safeFileName(in), out) << in.toStdString();

    EXPECT_EQ(uploadFileName(QStringLiteral("Se%C3%B1al%20de%20la%20puerta.HEIC")), QStringLiteral("Señal de la puerta.HEIC"));
    // Percent escapes are decoded before the name is cleaned. The other way round, "%2F" would
    // pass as harmless text and turn into a slash afterwards.
    EXPECT_EQ(uploadFileName(QStringLiteral("..%2F..%2Fx.jpg")), QStringLiteral("x.jpg"));
    EXPECT_EQ(uploadFileName(QStringLiteral("%2E%2E%2F.bashrc")), QStringLiteral("bashrc"));
    // The bytes FF FE are not UTF-8, and such a name falls back to "archivo", as a missing header
    // does on the next line.
    EXPECT_EQ(uploadFileName(QStringLiteral("%FF%FE")), QStringLiteral("archivo"));
    EXPECT_EQ(uploadFileName(std::nullopt), QStringLiteral("archivo"));

    // Every character other than plain letters, digits, ".", "-" and "_" becomes one "_", so "a
    // b/ñ" gives "a_b__". Dots are kept, which is why ".", ".." and the empty id need a case of
    // their own: as folder names they would mean the parent or the folder itself.
    const std::pair<QString, QString> sessions[] = {
        {QStringLiteral("6F1C2A-uuid_1.x"), QStringLiteral("6F1C2A-uuid_1.x")},
        {QStringLiteral("../x"), QStringLiteral(".._x")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("a b/ñ"), QStringLiteral("a_b__")},
    };
    for (const auto& [in, out] : sessions)
        EXPECT_EQ(safeSessionFolder(in), out) << in.toStdString();
}

TEST(PhotoBridgeHttp, RoutingTable)
{
    // This part sits between two small ones in the multipart body. It is left out without an error
    // and both neighbours are still found, hence 2 files in that row.
    const QByteArray big16(16 * 1024 * 1024, 'x');
    const QByteArray multipart = "--B\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nA1\r\n"
                                 "--B\r\nContent-Disposition: form-data; filename=\"big\"\r\n\r\n" + big16 + "\r\n"
                                 "--B\r\nContent-Disposition: form-data; filename=\"b\"\r\n\r\nB2\r\n--B--\r\n";
    const QByteArray jpegUrl = QJsonDocument(QJsonObject{{"image", "data:image/jpeg;base64,QUJD"}}).toJson();
    struct Case
    {
        const char* what;
        QByteArray request;
        int status;        // 0: goes to the store step
        Routed::Form form; // for the store step
        // Counted only for requests that go on to the store step.
        int files;
        // The texts route() reports along the way, compared in full and in order; a refused
        // request can have more than one.
        QStringList activities;
    };
    using F = Routed::Form;
    const QStringList none;
    const QStringList rejected{QStringLiteral("Solicitud rechazada")};
    // The target is checked first, and any other one gets 404. After that the raw marks decide
    // whatever the method is, as the PUT row shows. They need the space after the colon: without
    // it the POST is searched for multipart files and ends in 422 with two activities. Chunks that
    // can't be decoded give 400 and report no activity, while an empty chunked body is still one
    // raw file of no bytes.
    const Case cases[] = {
        {"the page", "GET " + path + " HTTP/1.1\r\n\r\n", 200, F::none, 0, none},
        {"another token", "GET /upload/ABC HTTP/1.1\r\n\r\n", 404, F::none, 0, rejected},
        {"the root", "GET / HTTP/1.1\r\n\r\n", 404, F::none, 0, rejected},
        {"a query string", "GET " + path + "?a=1 HTTP/1.1\r\n\r\n", 404, F::none, 0, rejected},
        {"no target", "GET\r\n\r\n", 404, F::none, 0, rejected},
        {"raw by its header", withLength("Content-Type: text/plain\r\nX-OrbelPos-Upload: image\r\n", "abc"), 0, F::raw, 1, none},
        {"raw by its content type, any method",
         "PUT " + path + " HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Length: 2\r\n\r\nab", 0, F::raw, 1, none},
        {"PUT of anything else", "PUT " + path + " HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nab",
         400, F::none, 0, {QStringLiteral("Formato de subida inválido")}},
        {"colon without its space", withLength("X-OrbelPos-Upload:image\r\nContent-Type:application/octet-stream\r\n", "ab"),
         422, F::none, 0, {QStringLiteral("Recibiendo imágenes…"), QStringLiteral("No se encontraron imágenes")}},
        {"plain POST without boundary", withLength("Content-Type: text/plain\r\n", "hola"), 422, F::none, 0,
         {QStringLiteral("Recibiendo imágenes…"), QStringLiteral("No se encontraron imágenes")}},
        {"empty boundary", withLength("Content-Type: multipart/form-data; boundary=\"\"\r\n", "x"), 400, F::none, 0,
         {QStringLiteral("Formato de subida inválido")}},
        {"JSON image", withLength("Content-Type: application/json\r\n", jpegUrl), 0, F::json, 1, none},
        {"JSON image without comma",
         withLength("Content-Type: application/json\r\n", R"({"image":"QUJD"})"), 422, F::none, 0, {QStringLiteral("Imagen inválida")}},
        {"JSON not an object", withLength("Content-Type: application/json\r\n", "[1]"), 422, F::none, 0,
         {QStringLiteral("Imagen inválida")}},
        {"multipart, the 16 MiB part skipped",
         withLength("Content-Type: multipart/form-data; boundary=B\r\n", multipart), 0, F::multipart, 2,
         {QStringLiteral("Recibiendo imágenes…")}},
        {"bad chunks", post("Transfer-Encoding: chunked\r\nX-OrbelPos-Upload: image\r\n", "4\r\nWikiXX0\r\n\r\n"), 400,
         F::none, 0, none},
        {"empty chunked body still reaches the store", post("Transfer-Encoding: chunked\r\nX-OrbelPos-Upload: image\r\n", "0\r\n\r\n"),
         0, F::raw, 1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Routed r = route(c.request, path, false);
        EXPECT_EQ(r.activities, c.activities);
        if (c.status) {
            // ASSERT, because the next line reads through the optional.
            ASSERT_TRUE(r.answer);
            EXPECT_EQ(r.answer->status, c.status);
        } else {
            // No answer means that route() has only sorted the request and taken out its files;
            // the reply depends on the store step.
            EXPECT_FALSE(r.answer);
            EXPECT_EQ(int(r.form), int(c.form));
            EXPECT_EQ(r.files.size(), c.files);
        }
    }
}

TEST(PhotoBridgeHttp, RawUploadsKeepTheirLimitAndName)
{
    // Exactly the limit, so that one byte more can be tried below.
    const QByteArray atLimit(maxRawFile, 'j');
    const QByteArray headers = "X-OrbelPos-Upload: image\r\nX-File-Name: ..%2Ffoto%201.png\r\n";
    Routed r = route(withLength(headers, atLimit), path, false);
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(r.files.first().size(), maxRawFile);
    // "..%2Ffoto%201.png" decodes to "../foto 1.png", of which the last part is kept.
    EXPECT_EQ(r.fileName, QStringLiteral("foto 1.png"));
    r = route(withLength(headers, atLimit + "j"), path, false);
    EXPECT_EQ(int(r.form), int(Routed::Form::raw));
    // One byte over the limit, the request is still raw and carries no answer, only an empty list.
    // The store step has to check for that.
    EXPECT_TRUE(r.files.isEmpty());
    // Only the declared length is taken.
    r = route(post(headers + "Content-Length: 3\r\n", "abcdef"), path, false);
    // Six bytes arrive but three are declared; the rest is no part of the file.
    EXPECT_EQ(r.files, QList<QByteArray>{"abc"});
    // A chunked body is decoded over the request's own bytes: every chunk,
    // in order, nothing of the headers or the framing.
    r = route(post(headers + "Transfer-Encoding: chunked\r\n", "4\r\nWiki\r\n5\r\npedia\r\n1\r\n\r\r\n0\r\n\r\n"), path,
              false);
    // The chunks hold 4, 5 and 1 bytes. The last one is a single CR right before the CR LF that
    // closes it, so a decoder that looked for line ends instead of counting would lose it.
    EXPECT_EQ(r.files, QList<QByteArray>{"Wikipedia\r"});
}

TEST(PhotoBridgeHttp, PageWordingFollowsTheDocumentsFlag)
{
    const QByteArray photos = uploadPage(false);
    ASSERT_FALSE(photos.isEmpty());
    // The page's script and the phone page test find these elements by id, so a renamed one breaks
    // more than the layout.
    for (const char* id : {"id=\"images\"", "id=\"files\"", "id=\"send\"", "id=\"bar\"", "id=\"message\""})
        EXPECT_TRUE(photos.contains(id)) << id;
    EXPECT_TRUE(photos.contains("accept=\"image/*\" capture=\"environment\""));
    const QByteArray documents = uploadPage(true);
    EXPECT_TRUE(documents.contains("Subir fotos o PDF"));
    EXPECT_TRUE(documents.contains("Seleccione fotos o documentos PDF desde este dispositivo."));
    EXPECT_TRUE(documents.contains("accept=\"image/*,.pdf,application/pdf\""));
    // The capture attribute asks a phone for its camera straight away, which would get in the way
    // of picking a PDF.
    EXPECT_FALSE(documents.contains("capture="));
    // This word is feminine plural and agrees with "fotos" alone, so it must not be left over in
    // the wording that also covers documents.
    EXPECT_FALSE(documents.contains(QString::fromUtf8("selecciónelas").toUtf8()));
}
