#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The photo bridge's own HTTP/1.1: pure functions over byte buffers, safe to
// call from any thread. One request per connection, one answer that closes it.
namespace PhotoBridgeHttp {

// Request buffer limit; one byte more is answered 413.
constexpr qint64 maxBuffer = 64LL * 1024 * 1024;
// Per-file limits of the raw, JSON and multipart upload forms.
constexpr qint64 maxRawFile = 48LL * 1024 * 1024;
constexpr qint64 maxJsonImage = 18LL * 1024 * 1024;
constexpr qint64 maxMultipartFile = 15LL * 1024 * 1024;
// Reads are asked for in pieces of at most this size.
constexpr qint64 readChunk = 1024 * 1024;

// Where a buffered request stands.
enum class Completion {
    incomplete, // read on
    complete,
    badLength,  // Content-Length negative or overflowing: 411
    tooLarge,   // the declared length would pass the buffer limit: 413
};

// A request read piece by piece. Remembers how far it has searched, so a
// large body costs one pass over its bytes, not one per read.
class RequestReader
{
public:
    // Appends and tells where the request stands now.
    Completion append(QByteArrayView bytes);
    Completion state() const { return m_state; }
    const QByteArray& buffer() const { return m_buffer; }
    QByteArray takeBuffer() { return std::move(m_buffer); }
    qsizetype size() const { return m_buffer.size(); }
    // The whole header block is in.
    bool headersRead() const { return m_headerEnd >= 0; }

private:
    Completion evaluate();

    QByteArray m_buffer;
    Completion m_state = Completion::incomplete;
    qsizetype m_headerEnd = -1;    // offset just after CR LF CR LF, once found
    qsizetype m_headerScan = 0;    // where the next search for it starts
    qsizetype m_chunkScan = -1;    // where the next chunk-size line starts
    bool m_chunked = false;
    bool m_isGet = false;
    bool m_headersRead = false;
    std::optional<qint64> m_length;
};

// The whole-buffer completion test (badLength and tooLarge count as whole:
// the bridge answers them at once).
Completion inspect(QByteArrayView data);
bool requestComplete(QByteArrayView data);

// Whether the request line names `expectedPath` exactly; none until the
// line is whole. Routing decides the same way on the whole request.
std::optional<bool> requestTargetIs(QByteArrayView data, const QByteArray& expectedPath);

// Offset just after the first CR LF CR LF, or -1.
qsizetype headerEnd(QByteArrayView data);
// The header block as UTF-8 text; empty when it is not valid UTF-8.
QString headerBlock(QByteArrayView data);

// The first "content-length:" line decides: its value as a decimal integer
// (optional sign); none when it is empty or not a number. A number too large
// for 64 bits reads as -1, which no caller uses as a length.
std::optional<qint64> contentLength(const QString& headers);
// The value of the first line named `name` (any case), trimmed of spaces and tabs.
std::optional<QString> headerValue(const QString& name, const QString& headers);
// Chunked transfer coding removed; none when malformed.
std::optional<QByteArray> decodedChunkedBody(QByteArrayView body);
// The same over `data` itself: the chunked body starting at `from` becomes
// the whole of `data`. False when malformed (`data` is then garbage).
bool decodeChunkedInPlace(QByteArray& data, qsizetype from);
// The non-empty contents of the parts that carry "filename=", in order.
QList<QByteArray> extractFiles(QByteArrayView body, const QString& boundary);
// The boundary parameter of a header block: after the last "boundary=", up
// to CR, LF or ";", quotes and spaces trimmed; none without "boundary=".
std::optional<QString> boundaryOf(const QString& headers);

// One whole answer: status line ("OK" only for 200), the four headers and the body.
QByteArray responseMessage(int status, const QByteArray& contentType, const QByteArray& body);
// {"success":...,"uploaded":n,"message":"..."} with no spaces, keys in that order.
QByteArray countBody(bool success, int count, const QString& message);
QByteArray messageBody(const QString& message); // {"success":false,"message":"..."}

// A name from outside reduced to a safe base name: no folders, no control
// characters, at most 200 characters; "archivo" when nothing is left.
QString safeFileName(const QString& name);
// "X-File-Name" percent-decoded and made safe; "archivo" when missing or not UTF-8.
QString uploadFileName(const std::optional<QString>& header);
// A capture session id as one folder name: characters outside
// [A-Za-z0-9._-] become "_", and so does a name of dots only.
QString safeSessionFolder(const QString& sessionID);
// The bytes of a JSON image upload ({"image": "data:...;base64,..."}); none
// when the body is not such an object.
std::optional<QByteArray> jsonImageBytes(QByteArrayView body);

// What the bridge does with one whole request.
struct Answer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

struct Routed
{
    enum class Form { none, raw, json, multipart };
    // Activity texts to publish, in order.
    QStringList activities;
    // The answer when no store is needed.
    std::optional<Answer> answer;
    Form form = Form::none;
    // The files to store, past the form's size limit, and the name they are
    // stored under. A raw or JSON upload with no file here is not stored.
    QList<QByteArray> files;
    QString fileName;
};

Routed route(QByteArray data, const QByteArray& expectedPath, bool allowsDocuments);

// The phone's page, with the documents wording when asked.
QByteArray uploadPage(bool allowsDocuments);

// The fixed answers.
Answer notFound();
Answer invalidUpload();
Answer incompleteUpload();
Answer tooLarge();
Answer lengthUnavailable();

} // namespace PhotoBridgeHttp
