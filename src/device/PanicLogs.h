#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <optional>

// Panic logs as files and texts: telling an iPhone panic from a report of
// this computer, decoding and reading log files, the local folder of logs
// synced from phones. No widgets, no state; every function is thread-safe.
namespace PanicLogs {

// One log: its file name and whole text.
struct Pulled {
    QString name;
    QString content;
    friend bool operator==(const Pulled&, const Pulled&) = default;
};

// A crash or panic report of a computer (this program's own included).
// Literal, case-sensitive substring tests.
bool isMacHostLog(QStringView text);
// An iPhone or iPad panic log (never one that isMacHostLog accepts).
bool isIOSPanicLog(QStringView text);
// The same test on UTF-8 bytes, before (or instead of) decoding them.
bool isIOSPanicLogUtf8(const QByteArray& utf8);
// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isStrictUtf8(const QByteArray& bytes);

// Files larger than this are not read: no panic log comes near it, and a
// stray disk image must not fill the memory.
inline constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Bytes to text. A byte-order mark decides (UTF-8, UTF-16 LE/BE); otherwise
// strict UTF-8, and when that fails ISO Latin-1 if `latin1Fallback`, else
// nothing.
std::optional<QString> decode(const QByteArray& bytes, bool latin1Fallback);

// The bytes of a regular file, opened without following a final symlink and
// without blocking (a FIFO or device is refused, not waited on). Nothing when
// it is not a readable regular file of at most kMaxFileBytes.
std::optional<QByteArray> readRegularFile(const QString& path);

struct FileText {
    QString name;                // the file's last path component
    std::optional<QString> text; // nothing when unreadable
    bool tooLarge = false;
};
// A log file picked by the user: UTF-8, else Latin-1. Blocking.
FileText readPickedFile(const QString& path);

// readPickedFile on the panic files' worker thread; resumes on the
// caller's thread.
QCoro::Task<FileText> readPickedFileAsync(QString path);

// "Library/Logs/CrashReporter/MobileDevice" under the home folder.
QString mobileDeviceFolder();
// Up to 8 iPhone panic logs of `folder` (recursively, hidden entries
// skipped, symlinks never followed, regular files only): name contains
// "panic" or extension "ips"/"panic" (any case), strict UTF-8, more than 40
// characters. Enumeration order. Blocking.
QList<Pulled> scanFolder(const QString& folder);

// Keeps the iPhone panic logs, sorted by name descending (code point order,
// stable). The last steps of a pull.
QList<Pulled> newestPanicsFirst(QList<Pulled> logs);
// `logs` (else the local folder when it is empty), then newestPanicsFirst,
// on the panic files' worker thread.
QCoro::Task<QList<Pulled>> finishPullAsync(QList<Pulled> logs, QString folder);

// Whether `text` has more than `count` user-perceived characters; looks at
// no more of the text than it needs.
bool hasMoreGraphemesThan(QStringView text, int count);
// The first `count` user-perceived characters of `text` (all of it when
// shorter); the cost follows `count`, not the length of `text`.
QString graphemePrefix(const QString& text, int count);

} // namespace PanicLogs
