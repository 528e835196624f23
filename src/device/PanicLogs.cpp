#include "device/PanicLogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QThreadPool* g_filePool = nullptr;

// A file read or folder scan still running at exit finishes before the
// statics go.
void finishFileWork()
{
    if (g_filePool)
        g_filePool->waitForDone(30000);
}

QThreadPool& filePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("orbel-panic-files"));
        g_filePool = p;
        qAddPostRoutine(&finishFileWork);
        return p;
    }();
    return *pool;
}

// Position after the `count`-th grapheme, or nothing when the text has
// fewer. Works on a growing window so that a long text is never scanned
// whole: a boundary before the window's end does not depend on what follows.
std::optional<qsizetype> graphemeEnd(QStringView text, int count)
{
    if (count <= 0)
        return 0;
    // Most text is one unit per character: start just past that, grow when needed.
    qsizetype window = qsizetype(count) + 64;
    for (;;) {
        const qsizetype n = std::min(window, text.size());
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), n);
        qsizetype pos = 0;
        int found = 0;
        while (found < count) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0)
                break;
            pos = next;
            ++found;
        }
        if (found == count && (pos < n || n == text.size()))
            return pos;
        if (n == text.size())
            return std::nullopt;
        window *= 2;
    }
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF),
// eight ASCII bytes at a time: logs are almost all ASCII.
bool validUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (!(word & 0x8080808080808080ULL)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool codePointGreater(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ub.begin(), ub.end(), ua.begin(), ua.end());
}

} // namespace

namespace {

// Every needle of both classifiers, found in one pass over the text (a log
// can be tens of megabytes; twenty separate searches would read it twenty
// times). Each needle's bit tells whether it occurs anywhere.
enum Needle : quint32 {
    kMacBook, kIMac, kMacPro, kMacmini, kMac14, kMac15, kMac16, kMac17, kMacOS, kModelCode, kOsVersion,
    kAppBundle, kProcName, kAppName, kAppNameSpaced, kBug309, kBug309Spaced,
    kPanicString, kPanicFull, kBug210, kBug210Spaced, kIPhone, kIPad, kIncident, kBugType, kNeedleCount
};

struct NeedleText {
    Needle id;
    const char* text;
};

constexpr NeedleText kNeedles[] = {
    {kMacBook, "MacBook"},
    {kIMac, "iMac"},
    {kMacPro, "MacPro"},
    {kMacmini, "Macmini"},
    {kMac14, "Mac14,"},
    {kMac15, "Mac15,"},
    {kMac16, "Mac16,"},
    {kMac17, "Mac17,"},
    {kMacOS, "macOS"},
    {kModelCode, "modelCode"},
    {kOsVersion, "os_version"},
    {kAppBundle, "/Contents/MacOS/"},
    {kProcName, "\"procName\" : \"OrbelPos\""},
    {kAppName, "\"app_name\":\"OrbelPos\""},
    {kAppNameSpaced, "\"app_name\": \"OrbelPos\""},
    {kBug309, "bug_type\":\"309"},
    {kBug309Spaced, "\"bug_type\" : \"309\""},
    {kPanicString, "panicString"},
    {kPanicFull, "panic-full"},
    {kBug210, "bug_type\":\"210"},
    {kBug210Spaced, "\"bug_type\" : \"210\""},
    {kIPhone, "iPhone"},
    {kIPad, "iPad"},
    {kIncident, "Incident Identifier"},
    {kBugType, "bug_type"},
};

// The needles by their first two (ASCII) characters: a bit per pair says
// whether any needle starts with it, so most positions cost one lookup.
struct PairTable {
    quint64 bits[128 * 128 / 64] = {};
    QVarLengthArray<const NeedleText*, 2> byPair[128 * 128];
    PairTable()
    {
        for (const NeedleText& n : kNeedles) {
            const int key = uchar(n.text[0]) * 128 + uchar(n.text[1]);
            bits[key / 64] |= quint64(1) << (key % 64);
            byPair[key].append(&n);
        }
    }
    bool any(int key) const { return bits[key / 64] & (quint64(1) << (key % 64)); }
};

template<typename Char>
quint32 foundNeedles(const Char* data, qsizetype size)
{
    static const PairTable table;
    quint32 found = 0;
    constexpr quint32 all = (1u << kNeedleCount) - 1;
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const unsigned a = data[i];
        const unsigned b = data[i + 1];
        if ((a | b) >= 128)
            continue;
        const int key = int(a) * 128 + int(b);
        if (!table.any(key))
            continue;
        for (const NeedleText* n : table.byPair[key]) {
            const quint32 bit = 1u << n->id;
            if (found & bit)
                continue;
            qsizetype k = 2;
            while (n->text[k] && i + k < size && unsigned(data[i + k]) == uchar(n->text[k]))
                ++k;
            if (!n->text[k])
                found |= bit;
        }
        if (found == all)
            break;
    }
    return found;
}

quint32 foundNeedles(QStringView text)
{
    return foundNeedles(text.utf16(), text.size());
}

bool has(quint32 found, Needle n)
{
    return found & (1u << n);
}

bool macHost(quint32 f)
{
    for (Needle n : {kMacBook, kIMac, kMacPro, kMacmini, kMac14, kMac15, kMac16, kMac17}) {
        if (has(f, n))
            return true;
    }
    if (has(f, kMacOS) && (has(f, kModelCode) || has(f, kOsVersion)))
        return true;
    for (Needle n : {kAppBundle, kProcName, kAppName, kAppNameSpaced, kBug309, kBug309Spaced}) {
        if (has(f, n))
            return true;
    }
    return false;
}

} // namespace

bool PanicLogs::isMacHostLog(QStringView text)
{
    return macHost(foundNeedles(text));
}

namespace {
bool iosPanic(quint32 f)
{
    if (macHost(f))
        return false;
    if (has(f, kPanicString) || has(f, kPanicFull) || has(f, kBug210) || has(f, kBug210Spaced))
        return true;
    const bool device = has(f, kIPhone) || has(f, kIPad);
    if (has(f, kIncident))
        return device;
    return device && has(f, kBugType);
}
} // namespace

bool PanicLogs::isIOSPanicLog(QStringView text)
{
    return iosPanic(foundNeedles(text));
}

bool PanicLogs::isIOSPanicLogUtf8(const QByteArray& utf8)
{
    // The needles are ASCII, and in UTF-8 an ASCII byte is only ever itself.
    return iosPanic(foundNeedles(reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size()));
}

bool PanicLogs::isStrictUtf8(const QByteArray& bytes)
{
    return validUtf8(bytes);
}

namespace {

// A large log becomes a text of tens of megabytes. Faulting that fresh buffer
// in page by page costs several times the decoding itself, so the kernel is
// asked to back it with large pages where it can (a hint, ignored where the
// kernel does not give them).
void adviseLargePages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

std::optional<QString> decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    adviseLargePages(text.data(), std::size_t(text.size()) * sizeof(QChar));
    const QChar* end = decoder.appendToBuffer(text.data(), bytes);
    if (decoder.hasError())
        return std::nullopt;
    text.truncate(end - text.constData());
    // Many multi-byte characters leave much of the buffer unused.
    if (text.size() < text.capacity() / 4 * 3)
        text.squeeze();
    return text;
}

} // namespace

std::optional<QString> PanicLogs::decode(const QByteArray& bytes, bool latin1Fallback)
{
    std::optional<QString> text;
    // An odd byte count is no UTF-16 text (the decoder drops the last byte
    // without an error).
    const bool even = bytes.size() % 2 == 0;
    if (!even && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")))
        text = std::nullopt;
    else if (bytes.startsWith("\xFF\xFE"))
        text = decodeWith(QStringConverter::Utf16LE, bytes);
    else if (bytes.startsWith("\xFE\xFF"))
        text = decodeWith(QStringConverter::Utf16BE, bytes);
    else if (validUtf8(bytes))
        // Checked first with the vectorised test; the byte order mark is not text.
        text = decodeWith(QStringConverter::Utf8, QByteArrayView(bytes).sliced(bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0));
    if (!text && latin1Fallback)
        text = decodeWith(QStringConverter::Latin1, bytes);
    return text;
}

std::optional<QByteArray> PanicLogs::readRegularFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (out.size() + got > kMaxFileBytes)
            return std::nullopt;
        out.append(buffer, got);
    }
    return out;
}

PanicLogs::FileText PanicLogs::readPickedFile(const QString& path)
{
    FileText out;
    out.name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > kMaxFileBytes) {
        out.tooLarge = true;
        return out;
    }
    // The user chose this file, so a symlink to it is fine; what it points
    // at must still be a regular file.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    if (target.isEmpty())
        return out;
    if (const auto bytes = readRegularFile(target))
        out.text = decode(*bytes, true);
    return out;
}

QCoro::Task<PanicLogs::FileText> PanicLogs::readPickedFileAsync(QString path)
{
    QFuture<FileText> future = QtConcurrent::run(&filePool(), [path] { return readPickedFile(path); });
    co_return co_await future;
}

QString PanicLogs::mobileDeviceFolder()
{
    return QDir::homePath() + QStringLiteral("/Library/Logs/CrashReporter/MobileDevice");
}

QList<PanicLogs::Pulled> PanicLogs::scanFolder(const QString& folder)
{
    QList<Pulled> out;
    if (!QFileInfo(folder).isDir())
        return out;
    // No FollowSymlinks: a symlinked folder (or a loop of them) is never
    // entered, and symlinked files are not listed.
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && out.size() < 8) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        const QString lower = name.toLower();
        const QString ext = info.suffix().toLower();
        if (!lower.contains(QLatin1StringView("panic")) && ext != QLatin1StringView("ips")
            && ext != QLatin1StringView("panic"))
            continue;
        const auto bytes = readRegularFile(path);
        if (!bytes)
            continue;
        // Plain UTF-8 that is no iPhone panic is dropped before it is
        // decoded (the folder can hold large logs of other kinds).
        const bool bom = bytes->startsWith("\xFF\xFE") || bytes->startsWith("\xFE\xFF");
        if (!bom && (!validUtf8(*bytes) || !isIOSPanicLogUtf8(*bytes)))
            continue;
        const auto text = decode(*bytes, false);
        if (!text || !hasMoreGraphemesThan(*text, 40) || !isIOSPanicLog(*text))
            continue;
        out.append(Pulled{name, *text});
    }
    return out;
}

QList<PanicLogs::Pulled> PanicLogs::newestPanicsFirst(QList<Pulled> logs)
{
    QList<Pulled> kept;
    for (Pulled& log : logs) {
        if (isIOSPanicLog(log.content))
            kept.append(std::move(log));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Pulled& a, const Pulled& b) { return codePointGreater(a.name, b.name); });
    return kept;
}

QCoro::Task<QList<PanicLogs::Pulled>> PanicLogs::finishPullAsync(QList<Pulled> logs, QString folder)
{
    QFuture<QList<Pulled>> future = QtConcurrent::run(&filePool(), [logs, folder]() mutable {
        if (logs.isEmpty())
            logs = scanFolder(folder);
        return newestPanicsFirst(std::move(logs));
    });
    co_return co_await future;
}

bool PanicLogs::hasMoreGraphemesThan(QStringView text, int count)
{
    if (text.size() <= count)
        return false;
    return graphemeEnd(text, count + 1).has_value();
}

QString PanicLogs::graphemePrefix(const QString& text, int count)
{
    const auto end = graphemeEnd(text, count);
    return end ? text.left(*end) : text;
}
