/*
 * Makes an HTML page self-contained for printing by fetching its style sheets and pictures and
 * writing them into the page. embed creates one Embedder per page, which runs three passes: linked
 * sheets become style blocks, then image sources and last CSS url() values become data addresses.
 * Each download goes through fetch, which enforces the page's limits on count and size and checks
 * redirects. Whatever can't be fetched or recognised keeps its original text, so a failure costs
 * one resource and not the page. Downloads are awaited one after another, so the counters and the
 * picture cache need no lock.
 */
#include "PrintResources.h"

#include "HtmlEscape.h"
#include "PrintingLogging.h"
#include "backend/APIConfig.h"
#include "backend/NetworkAccess.h"
#include "ui/ImageDecoding.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>

namespace PrintResources {
namespace {

// Applies to each request separately, so a chain of redirects can take longer in total.
constexpr int kTimeoutMs = 20000;
constexpr int kMaxRedirects = 5;

// An attribute value in double quotes, single quotes or none, each form with its own capture
// group. Only one of the three takes part in a match, so readers use firstCaptured with the number
// of the first group.
const QString kUrlValue = QStringLiteral(R"re((?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re");

// Group 1 holds the tag from its start through "src=", so pictures can copy it back unchanged; the
// value is in groups 2 to 4. The blank required before src keeps data-src from matching.
const QRegularExpression& imgPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re((<img\b[^>]*?\ssrc\s*=\s*))re") + kUrlValue,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Matches the whole tag only. Its rel, href and media are looked up separately, because attributes
// can come in any order.
const QRegularExpression& linkPattern()
{
    static const QRegularExpression re(QStringLiteral(R"(<link\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Group 1 is the opening quote, possibly empty, and \1 demands the same one at the end. Group 2 is
// the address.
const QRegularExpression& cssUrlPattern()
{
    // The quote may be written as an entity inside a style attribute.
    static const QRegularExpression re(QStringLiteral(R"re(url\(\s*(&quot;|&#0*39;|["']?)\s*([^"'()\s]+?)\s*\1\s*\))re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString firstCaptured(const QRegularExpressionMatch& match, int from)
{
    for (int i = from; i <= match.lastCapturedIndex(); ++i) {
        // A group that took no part has start -1, which tells it from one that matched an empty
        // value. For src='a.png' read from group 2, that group is skipped and group 3 gives a.png.
        if (match.capturedStart(i) >= 0)
            return match.captured(i);
    }
    return {};
}

// The entities an attribute value may carry in a generated page.
QString decodeEntities(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9a-fA-F]+|[0-9]+);"));
    QString out;
    qsizetype last = 0;
    auto it = numeric.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString digits = m.captured(1);
        bool ok = false;
        const uint code = digits.startsWith(QLatin1Char('x')) ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
        // Zero and numbers beyond the Unicode range aren't characters, so such an entity stays as
        // written.
        out += ok && code > 0 && code < 0x110000 ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1)
                                                : m.captured();
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last. Decoded earlier, "&amp;lt;" would turn into "&lt;" and then into
    // "<", which is one step too many.
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// An address as written in the page: absolute, or "//host/..." (https).
// Relative ones resolve against `base` only (a style sheet's own address).
std::optional<QUrl> resourceUrl(const QString& written, const QUrl& base)
{
    QString text = decodeEntities(written).trimmed();
    // Data addresses already carry their content. This also lets the later passes run over text
    // that an earlier one has filled in.
    if (text.isEmpty() || text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    if (text.startsWith(QLatin1String("//")))
        text.prepend(QLatin1String("https:"));
    QUrl url(text);
    // With the empty base used for the page itself, a relative address gives nothing and stays as
    // it is. With a sheet in /css/ as base, "../img/b.png" becomes /img/b.png on the same host.
    if (url.isRelative()) {
        if (!isWeb(base))
            return std::nullopt;
        url = base.resolved(url);
    }
    if (!isWeb(url))
        return std::nullopt;
    // The fragment isn't part of what is downloaded, so addresses that differ only there share one
    // entry in the picture cache.
    url.setFragment(QString());
    return url;
}

struct Body {
    QByteArray bytes;
    QByteArray contentType;
};

class Embedder {
public:
    explicit Embedder(std::optional<QString> token)
        : m_token(std::move(token))
    {
    }

    // Sheets come first because their relative addresses must be resolved against the sheet's own
    // address while it is still known. The last pass covers the page's own styles and sees the
    // inserted sheets again, where finished data addresses are skipped and earlier failures are
    // answered from the cache.
    QCoro::Task<QString> page(QString html)
    {
        html = co_await styleSheets(html);
        html = co_await pictures(html);
        html = co_await cssUrls(html, QUrl());
        co_return html;
    }

private:
    // <link rel="stylesheet" href> becomes a <style> block of the sheet.
    QCoro::Task<QString> styleSheets(QString html)
    {
        static const QRegularExpression rel(QStringLiteral(R"re(\srel\s*=\s*["']?[^"'>]*\bstylesheet\b)re"),
                                            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression href(QStringLiteral(R"(\shref\s*=\s*)") + kUrlValue,
                                             QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression media(QStringLiteral(R"(\smedia\s*=\s*)") + kUrlValue,
                                              QRegularExpression::CaseInsensitiveOption);
        QString out;
        qsizetype last = 0;
        const QList<QRegularExpressionMatch> links = matches(linkPattern(), html);
        // `last` marks the end of the text already copied. A skipped link leaves it alone, so the
        // next copy takes that tag along unchanged. Offsets refer to the untouched input, which is
        // why the result is built in a separate string.
        for (const QRegularExpressionMatch& link : links) {
            const QString tag = link.captured();
            const QRegularExpressionMatch hrefMatch = href.match(tag);
            if (!rel.match(tag).hasMatch() || !hrefMatch.hasMatch())
                continue;
            const std::optional<QUrl> url = resourceUrl(firstCaptured(hrefMatch, 1), QUrl());
            if (!url)
                continue;
            const std::optional<QString> css = co_await sheet(*url);
            if (!css)
                continue;
            const QRegularExpressionMatch mediaMatch = media.match(tag);
            // The media value is kept so that a sheet meant for the screen doesn't start to apply
            // in print. It is decoded before being escaped again, or "&amp;" would end up as
            // "&amp;amp;".
            const QString mediaValue = mediaMatch.hasMatch() ? decodeEntities(firstCaptured(mediaMatch, 1)) : QString();
            out += QStringView(html).mid(last, link.capturedStart() - last);
            out += mediaValue.isEmpty() ? QStringLiteral("<style>")
                                        : QStringLiteral("<style media=\"%1\">").arg(htmlEscape(mediaValue));
            out += *css + QStringLiteral("</style>");
            last = link.capturedEnd();
        }
        out += QStringView(html).mid(last);
        co_return out;
    }

    QCoro::Task<QString> pictures(QString html)
    {
        QString out;
        qsizetype last = 0;
        const QList<QRegularExpressionMatch> images = matches(imgPattern(), html);
        for (const QRegularExpressionMatch& img : images) {
            const std::optional<QUrl> url = resourceUrl(firstCaptured(img, 2), QUrl());
            if (!url)
                continue;
            const std::optional<QString> data = co_await picture(*url);
            if (!data)
                continue;
            out += QStringView(html).mid(last, img.capturedStart() - last);
            // Group 1 ends just before the value, so the original quotes are replaced and new
            // double quotes are written around the data address.
            out += img.captured(1) + QLatin1Char('"') + *data + QLatin1Char('"');
            last = img.capturedEnd();
        }
        out += QStringView(html).mid(last);
        co_return out;
    }

    // url(...) pictures of a style sheet or of the page's style blocks and
    // attributes; relative ones resolve against `base`.
    QCoro::Task<QString> cssUrls(QString text, QUrl base)
    {
        QString out;
        qsizetype last = 0;
        const QList<QRegularExpressionMatch> found = matches(cssUrlPattern(), text);
        for (const QRegularExpressionMatch& m : found) {
            const std::optional<QUrl> url = resourceUrl(m.captured(2), base);
            if (!url)
                continue;
            const std::optional<QString> data = co_await picture(*url);
            if (!data)
                continue;
            out += QStringView(text).mid(last, m.capturedStart() - last);
            // Unquoted: the data address has no quote, blank or parenthesis,
            // and a style attribute keeps its own quotes.
            out += QStringLiteral("url(") + *data + QLatin1Char(')');
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
        co_return out;
    }

    QCoro::Task<std::optional<QString>> picture(QUrl url)
    {
        const QString key = url.toString();
        if (m_pictures.contains(key))
            co_return m_pictures.value(key);
        const std::optional<Body> body = co_await fetch(url);
        std::optional<QString> data;
        if (body)
            data = pictureData(*body);
        if (!data)
            qCInfo(lcPrinting) << "print page picture left out:" << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        // Failures are stored too, as an empty optional. A broken logo used ten times costs one
        // download and one log line.
        m_pictures.insert(key, data);
        co_return data;
    }

    QCoro::Task<std::optional<QString>> sheet(QUrl url)
    {
        const std::optional<Body> body = co_await fetch(url);
        // A server may answer a missing sheet with an ordinary HTML page and a success status, so
        // the content is checked as well.
        if (!body || ImageDecoding::looksLikeHtml(body->bytes))
            co_return std::nullopt;
        const QByteArray type = body->contentType.toLower();
        // A missing content type is accepted, and so is plain text, which some servers send for
        // style sheets.
        if (!type.isEmpty() && !type.contains("css") && !type.startsWith("text/plain"))
            co_return std::nullopt;
        QString css = QString::fromUtf8(body->bytes);
        // Kept inside its <style> block whatever the sheet's text says.
        css.replace(QLatin1String("</"), QLatin1String("<\\/"));
        css = co_await cssUrls(css, url);
        co_return css;
    }

    // The picture type comes from the bytes and not from the server's header, except for SVG,
    // where both the header and an <svg tag are required. Bytes that no branch recognises give
    // nothing, so the page keeps its original address.
    static std::optional<QString> pictureData(const Body& body)
    {
        const QByteArray& bytes = body.bytes;
        if (bytes.isEmpty() || ImageDecoding::looksLikeHtml(bytes))
            return std::nullopt;
        const QByteArray type = body.contentType.toLower();
        QByteArray mime;
        // Starts as the original bytes, which are embedded unchanged; only the HEIF branch below
        // replaces them.
        QByteArray encoded = bytes;
        if (type.startsWith("image/svg") && bytes.contains("<svg")) {
            mime = "image/svg+xml";
        } else {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Asks the reader which format it recognises in the content, without decoding the
            // whole picture.
            const QByteArray format = reader.format().toLower();
            static const QHash<QByteArray, QByteArray> known = {
                {"png", "image/png"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"gif", "image/gif"},
                {"webp", "image/webp"}, {"bmp", "image/bmp"}, {"ico", "image/x-icon"}, {"svg", "image/svg+xml"},
            };
            if (known.contains(format)) {
                mime = known.value(format);
            } else if (ImageDecoding::isHeif(bytes)) {
                // The renderer reads no phone photos: hand it a PNG.
                const QImage image = ImageDecoding::decode(bytes);
                if (image.isNull())
                    return std::nullopt;
                QBuffer png(&encoded);
                encoded.clear();
                png.open(QIODevice::WriteOnly);
                image.save(&png, "PNG");
                mime = "image/png";
            } else {
                return std::nullopt;
            }
        }
        return QStringLiteral("data:%1;base64,%2").arg(QString::fromLatin1(mime), QString::fromLatin1(encoded.toBase64()));
    }

    QCoro::Task<std::optional<Body>> fetch(QUrl url)
    {
        // Each attempt uses up one place, even if it fails, while bytes are counted only for a
        // body that is accepted.
        if (m_fetched >= kMaxResources || m_bytes >= kMaxPageBytes)
            co_return std::nullopt;
        ++m_fetched;
        // The resource gets its own limit or what is left of the page's budget, whichever is
        // smaller. With 1 MB left, a 2 MB picture is refused even if a single resource may be
        // larger.
        const qsizetype cap = std::min(kMaxResourceBytes, kMaxPageBytes - m_bytes);
        // Round 0 is the first request, so five redirects mean at most six requests. All of them
        // count as one resource.
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            QNetworkRequest request(url);
            // Redirects are followed by hand so that each new address is checked below, and the
            // decision to send the token is made again for each hop.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            request.setTransferTimeout(kTimeoutMs);
            // The token belongs to the paired server: never to another origin.
            if (m_token && !m_token->isEmpty() && APIConfig::shared().isServerOrigin(url))
                request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
            QNetworkReply* reply = NetworkAccess::manager()->get(request);
            // Stops an oversized download while it is running. The abort finishes the reply with
            // OperationCanceledError, which the check after the wait turns into no result, even if
            // a status had already arrived.
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64) {
                if (received > cap)
                    reply->abort();
            });
            co_await reply;
            // Deletion waits for the event loop, and nothing is awaited between here and the end
            // of the round, so the reply can still be read below.
            reply->deleteLater();
            const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Without a status no HTTP answer came at all, as when the connection fails.
            if (!statusAttr.isValid() || reply->error() == QNetworkReply::OperationCanceledError)
                co_return std::nullopt;
            const int status = statusAttr.toInt();
            const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
            if (status >= 300 && status <= 399 && location.isValid()) {
                // The Location header may be relative, so it is resolved against the address of
                // this hop and not of the first.
                const QUrl next = url.resolved(location.toUrl());
                // Never to a non-web scheme, never from https down to http.
                if (!isWeb(next) || (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")))
                    co_return std::nullopt;
                url = next;
                continue;
            }
            if (status < 200 || status > 299)
                co_return std::nullopt;
            Body body{reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
            // Checks the size actually read, because the progress signal only serves to stop a
            // transfer early.
            if (body.bytes.size() > cap)
                co_return std::nullopt;
            m_bytes += body.bytes.size();
            co_return body;
        }
        co_return std::nullopt;
    }

    // Collects the matches before the caller starts to wait for downloads. Each match keeps its
    // own offsets and captured text.
    static QList<QRegularExpressionMatch> matches(const QRegularExpression& re, const QString& text)
    {
        QList<QRegularExpressionMatch> list;
        auto it = re.globalMatch(text);
        while (it.hasNext())
            list.append(it.next());
        return list;
    }

    std::optional<QString> m_token;
    QHash<QString, std::optional<QString>> m_pictures;
    int m_fetched = 0;
    // Can't exceed kMaxPageBytes, because the cap in fetch never allows more than the remainder.
    qsizetype m_bytes = 0;
};

} // namespace

QCoro::Task<QString> embed(QString html, std::optional<QString> token)
{
    Embedder embedder(std::move(token));
    // The Embedder lives in this coroutine's frame, so it has to be awaited here; its members are
    // used across each suspension inside page.
    QString out = co_await embedder.page(std::move(html));
    co_return out;
}

} // namespace PrintResources
