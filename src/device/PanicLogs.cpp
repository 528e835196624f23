#include "device/PanicLogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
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

bool has(QStringView text, QLatin1StringView needle)
{
    return text.contains(needle, Qt::CaseSensitive);
}

// Position after the `count`-th grapheme, or nothing when the text has
// fewer. Works on a growing window so that a long text is never scanned
// whole: a boundary before the window's end does not depend on what follows.
std::optional<qsizetype> graphemeEnd(QStringView text, int count)
{
    if (count <= 0)
        return 0;
    qsizetype window = qsizetype(count) * 4 + 16;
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

bool codePointGreater(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ub.begin(), ub.end(), ua.begin(), ua.end());
}

} // namespace

bool PanicLogs::isMacHostLog(QStringView text)
{
    static const QLatin1StringView models[] = {
        QLatin1StringView("MacBook"), QLatin1StringView("iMac"),   QLatin1StringView("MacPro"),
        QLatin1StringView("Macmini"), QLatin1StringView("Mac14,"), QLatin1StringView("Mac15,"),
        QLatin1StringView("Mac16,"),  QLatin1StringView("Mac17,"),
    };
    for (QLatin1StringView needle : models) {
        if (has(text, needle))
            return true;
    }
    if (has(text, QLatin1StringView("macOS"))
        && (has(text, QLatin1StringView("modelCode")) || has(text, QLatin1StringView("os_version"))))
        return true;
    static const QLatin1StringView rest[] = {
        QLatin1StringView("/Contents/MacOS/"),
        QLatin1StringView("\"procName\" : \"OrbelPos\""),
        QLatin1StringView("\"app_name\":\"OrbelPos\""),
        QLatin1StringView("\"app_name\": \"OrbelPos\""),
        QLatin1StringView("bug_type\":\"309"),
        QLatin1StringView("\"bug_type\" : \"309\""),
    };
    for (QLatin1StringView needle : rest) {
        if (has(text, needle))
            return true;
    }
    return false;
}

bool PanicLogs::isIOSPanicLog(QStringView text)
{
    if (isMacHostLog(text))
        return false;
    static const QLatin1StringView panics[] = {
        QLatin1StringView("panicString"),
        QLatin1StringView("panic-full"),
        QLatin1StringView("bug_type\":\"210"),
        QLatin1StringView("\"bug_type\" : \"210\""),
    };
    for (QLatin1StringView needle : panics) {
        if (has(text, needle))
            return true;
    }
    const bool device = has(text, QLatin1StringView("iPhone")) || has(text, QLatin1StringView("iPad"));
    if (has(text, QLatin1StringView("Incident Identifier")))
        return device;
    return device && has(text, QLatin1StringView("bug_type"));
}

std::optional<QString> PanicLogs::decode(const QByteArray& bytes, bool latin1Fallback)
{
    auto attempt = [&bytes](QStringConverter::Encoding encoding) -> std::optional<QString> {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    };
    std::optional<QString> text;
    // An odd byte count is no UTF-16 text (the decoder drops the last byte
    // without an error).
    const bool even = bytes.size() % 2 == 0;
    if (!even && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")))
        text = std::nullopt;
    else if (bytes.startsWith("\xFF\xFE"))
        text = attempt(QStringConverter::Utf16LE);
    else if (bytes.startsWith("\xFE\xFF"))
        text = attempt(QStringConverter::Utf16BE);
    else
        text = attempt(QStringConverter::Utf8);
    if (!text && latin1Fallback)
        text = QString::fromLatin1(bytes);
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
