/*
 * Installs a folder tree and its desktop entry as one undoable operation. StagedInstall hands its
 * paths to a Transaction, which locks the target's parent folder, clears old leftovers, lets
 * Copier fill a hidden staging tree, writes a temporary entry, and then renames both into place.
 * Helpers report trouble by throwing StepError; removeTree returns its error as text instead, so
 * that cleaning up can go on. The Transaction's fields record what has been done so far, and
 * rollback() reads them, so each must be set as soon as its step has succeeded.
 */
#include "StagedInstall.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace orbel::installer {
namespace {

// These paths start with "/" because they are appended to a root whose trailing slashes are gone,
// or to the target path.
const QString kTargetRelative = QStringLiteral("/opt/OrbelPos");
const QString kEntryRelative = QStringLiteral("/usr/local/share/applications/com.orbelpos.OrbelPos.desktop");
const QString kProgramRelative = QStringLiteral("/bin/orbelpos");
const QString kIconRelative = QStringLiteral("/share/icons/hicolor/scalable/apps/com.orbelpos.OrbelPos.svg");
// Staging trees and trees moved aside; the next run clears what a killed
// run left behind under these names.
const QString kStagingPrefix = QStringLiteral(".OrbelPos-");
// Must itself begin with kStagingPrefix, since clearLeftovers finds both kinds with that one
// prefix. A staging name cannot be mistaken for this one: its random part has no hyphen.
const QString kAsidePrefix = QStringLiteral(".OrbelPos-old-");
const QString kEntryTempPrefix = QStringLiteral(".com.orbelpos.OrbelPos.desktop-");

// The program is installed for every user of this computer: folders 0755,
// files 0755 when the payload's owner may run them, else 0644, whatever
// umask the payload was made under. No set-user, set-group or sticky bit:
// the copier runs as root over files the user can change.
mode_t installedMode(const struct stat& st)
{
    // Only the type and the owner's execute bit are looked at: a folder of 0700 becomes 0755, a
    // file of 0640 becomes 0644, and one of 04750 becomes 0755.
    if (S_ISDIR(st.st_mode))
        return 0755;
    return (st.st_mode & S_IXUSR) ? 0755 : 0644;
}

// Thrown by the steps of an installation and caught in StagedInstall::run, which then rolls back.
struct StepError
{
    QString message;
};

// The bytes that the POSIX calls need. Where the result is used as a temporary, its constData() is
// valid only until the end of that full expression.
QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

// Takes the error number as an argument because errno may change while the message is being built.
[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    // All three values go in with one arg() call, so a "%1" inside a path is not taken for a
    // placeholder.
    throw StepError{QStringLiteral("%1 %2: %3").arg(what, path, qt_error_string(error))};
}

// "/opt/OrbelPos" gives "/opt". The path must not end in a slash, or only that slash would be cut
// off.
QString parentOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Uses lstat, so a symbolic link counts as existing even when what it points to is gone.
bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(enc(path).constData(), &st) == 0;
}

// Reads the whole list and closes the folder before returning. Callers can therefore delete or add
// entries while they loop, and a deep recursion does not hold one open folder per level.
QStringList entriesOf(const QString& dir)
{
    QStringList names;
    DIR* d = ::opendir(enc(dir).constData());
    if (!d) {
        fail(QStringLiteral("Cannot read"), dir, errno);
    }
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        // Without this test, the recursive copy and removal would enter the folder itself and its
        // parent.
        if (name != "." && name != "..") {
            names.append(QFile::decodeName(name));
        }
    }
    ::closedir(d);
    return names;
}

// rm -rf that never follows a symbolic link. Returns the first error.
QString removeTree(const QString& path)
{
    const QByteArray p = enc(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        // A path that is already gone counts as removed, so rollback() can call this for a tree
        // that may have been moved away.
        return errno == ENOENT ? QString() : QStringLiteral("Cannot remove %1: %2").arg(path, qt_error_string(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        // A read-only folder of the payload must become writable to be emptied.
        if ((st.st_mode & S_IRWXU) != S_IRWXU) {
            ::chmod(p.constData(), (st.st_mode & 07777) | S_IRWXU);
        }
        QString firstError;
        try {
            // Goes on after an error to delete as much as it can, and keeps the first error, which
            // is the closest to the cause.
            for (const QString& name : entriesOf(path)) {
                const QString error = removeTree(path + QLatin1Char('/') + name);
                if (firstError.isEmpty()) {
                    firstError = error;
                }
            }
        } catch (const StepError& e) {
            return e.message;
        }
        // When a child could not be deleted, rmdir fails merely as a consequence, so its error is
        // reported only if there was none before.
        if (::rmdir(p.constData()) != 0 && firstError.isEmpty()) {
            firstError = QStringLiteral("Cannot remove %1: %2").arg(path, qt_error_string(errno));
        }
        return firstError;
    }
    if (::unlink(p.constData()) != 0) {
        return QStringLiteral("Cannot remove %1: %2").arg(path, qt_error_string(errno));
    }
    return {};
}

// Returns a name that is free at this moment but does not create it. Staying in the given folder
// lets a later rename remain within one file system.
QString uniqueSibling(const QString& dir, const QString& prefix)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        QString name = prefix;
        for (int i = 0; i < 8; ++i) {
            // sizeof counts the closing NUL, so one is taken off: 62 characters, indexes 0 to 61.
            name += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
        }
        const QString path = dir + QLatin1Char('/') + name;
        if (!exists(path)) {
            return path;
        }
    }
}

// write may accept fewer bytes than asked for. After 4096 of 10000 bytes, the loop moves on by
// 4096 and tries the remaining 5904. A size of zero writes nothing.
void writeAll(int fd, const char* data, qint64 size, const QString& path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(QStringLiteral("Cannot write"), path, errno);
        }
        data += n;
        size -= n;
    }
}

// Owns a descriptor and closes it when a thrown StepError leaves the scope. It cannot be copied,
// as two owners would close the same number twice.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it
    // again. Used where the result of close has to be checked.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Copies a tree by mutual recursion: copyContents lists a folder, and copyEntry handles each entry
// and calls copyContents for a subfolder. It keeps a reference to the options, which must outlive
// it.
class Copier
{
public:
    explicit Copier(const StagedInstall::Options& options) : m_options(options) {}

    // Copies the contents of the folder `src` into the existing folder `dst`.
    void copyContents(const QString& src, const QString& dst, const QString& relative)
    {
        for (const QString& name : entriesOf(src)) {
            // The path below the payload, without a leading slash: "bin" at the top, then
            // "bin/orbelpos". It serves the progress callback and error messages.
            const QString rel = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            copyEntry(src + QLatin1Char('/') + name, dst + QLatin1Char('/') + name, rel);
        }
    }

    // For the top folder, which Transaction::run creates itself, so copyEntry never handles it.
    // Call it after copyContents, because adding entries changes the folder's modification time.
    void applyFolderMode(const QString& src, const QString& dst)
    {
        struct stat st;
        if (::lstat(enc(src).constData(), &st) != 0) {
            fail(QStringLiteral("Cannot read"), src, errno);
        }
        setModeAndTimes(dst, st);
    }

private:
    void copyEntry(const QString& src, const QString& dst, const QString& relative)
    {
        struct stat st;
        if (::lstat(enc(src).constData(), &st) != 0) {
            fail(QStringLiteral("Cannot read"), src, errno);
        }
        if (S_ISDIR(st.st_mode)) {
            // Closed to other users while it is being filled, and writable for the owner whatever
            // mode the source folder has. The final mode and times follow once the contents are
            // in.
            if (::mkdir(enc(dst).constData(), 0700) != 0) {
                fail(QStringLiteral("Cannot create"), dst, errno);
            }
            copyContents(src, dst, relative);
            setModeAndTimes(dst, st);
        } else if (S_ISREG(st.st_mode)) {
            copyFile(src, dst, st);
            // Reported after the file is complete and closed. Folders and symbolic links are not
            // reported, so a total to compare with must count regular files only.
            if (m_options.fileCopied) {
                m_options.fileCopied(relative);
            }
        } else if (S_ISLNK(st.st_mode)) {
            // readlink adds no terminator and returns the length. For a link text of 5 bytes the
            // buffer has 6, n is 5, and truncate leaves exactly the text. The text is copied
            // unchanged, so a relative link resolves within the new tree.
            QByteArray link(qsizetype(st.st_size) + 1, '\0');
            const ssize_t n = ::readlink(enc(src).constData(), link.data(), size_t(link.size()));
            if (n < 0) {
                fail(QStringLiteral("Cannot read"), src, errno);
            }
            link.truncate(n);
            if (::symlink(link.constData(), enc(dst).constData()) != 0) {
                fail(QStringLiteral("Cannot create"), dst, errno);
            }
            // Sets the times of the link itself, not of what it points to. The result is ignored:
            // lost times do not fail an installation.
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, enc(dst).constData(), times, AT_SYMLINK_NOFOLLOW);
        } else {
            // A socket, pipe or device ends the installation instead of being left out silently.
            throw StepError{QStringLiteral("Unsupported file type in the payload: %1").arg(relative)};
        }
    }

    void copyFile(const QString& src, const QString& dst, const struct stat& st)
    {
        // O_NOFOLLOW makes the open fail if the last part of the path has become a symbolic link
        // since the lstat in copyEntry.
        Fd in(::open(enc(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) {
            fail(QStringLiteral("Cannot read"), src, errno);
        }
        // O_EXCL insists on a new file, so nothing existing is overwritten. The file stays private
        // to its owner until the fchmod below.
        Fd out(::open(enc(dst).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            fail(QStringLiteral("Cannot create"), dst, errno);
        }
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(QStringLiteral("Cannot read"), src, errno);
            }
            if (n == 0) {
                break;
            }
            writeAll(out.get(), buffer, n, dst);
        }
        // fchmod is not subject to the umask, unlike the mode given to open.
        if (::fchmod(out.get(), installedMode(st)) != 0) {
            fail(QStringLiteral("Cannot set the permissions of"), dst, errno);
        }
        // Set after the last write, since writing would move the modification time again.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        // Closed by hand because some file systems report a failed write only here, and the
        // destructor would drop that error.
        if (::close(out.release()) != 0) {
            fail(QStringLiteral("Cannot write"), dst, errno);
        }
    }

    // Used for folders this run has created. A failed chmod is an error, since other users could
    // not enter the folder; failed times are ignored.
    static void setModeAndTimes(const QString& dst, const struct stat& st)
    {
        if (::chmod(enc(dst).constData(), installedMode(st)) != 0) {
            fail(QStringLiteral("Cannot set the permissions of"), dst, errno);
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, enc(dst).constData(), times, 0);
    }

    const StagedInstall::Options& m_options;
};

// Desktop entry "string" values: backslash and control characters escaped.
QString escapeValue(const QString& value)
{
    QString out;
    // Each character is looked at once, so a backslash added here is not escaped a second time.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// One Exec argument: quoted when it holds a reserved character, with '%'
// doubled so that no part of the path reads as a field code.
QString execArgument(const QString& path)
{
    // "%" is missing on purpose: it is handled by doubling and needs no quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : path) {
        quote = quote || reserved.contains(c);
    }
    QString arg;
    for (const QChar c : path) {
        // Inside quotes only these four characters take a backslash; the other reserved ones, such
        // as a space, are covered by the quotes alone.
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))) {
            arg += QLatin1Char('\\');
        }
        arg += c;
    }
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The string escaping goes on last because a reader undoes it first, before the quoting. A
    // path /a$b becomes "/a\$b" in quotes and is then written as "/a\\$b".
    return escapeValue(quote ? QLatin1Char('"') + arg + QLatin1Char('"') : arg);
}

// One installation attempt. Use it once: run(), then rollback() if run() threw. It must stay alive
// until the rollback is over, because it holds the lock.
class Transaction
{
public:
    Transaction(const QString& payload, const QString& root, const StagedInstall::Options& options)
        : m_payload(payload)
        , m_target(StagedInstall::targetPath(root))
        , m_entry(StagedInstall::entryPath(root))
        , m_options(options)
    {
    }

    ~Transaction()
    {
        // Closing the descriptor releases the lock.
        if (m_lock >= 0) {
            ::close(m_lock);
        }
    }

    void run()
    {
        const QString targetDir = parentOf(m_target);
        const QString entryDir = parentOf(m_entry);
        makePath(targetDir);
        // The folder must exist before it can be locked, and the leftovers may be cleared only
        // under the lock; otherwise this could delete the staging tree of another run still at
        // work.
        lock(targetDir);
        clearLeftovers(targetDir, entryDir);
        makePath(entryDir);

        m_staging = uniqueSibling(targetDir, kStagingPrefix);
        if (::mkdir(enc(m_staging).constData(), 0700) != 0) {
            const int error = errno;
            // Nothing was created, so the name is forgotten and the rollback will not touch it.
            // The error number was saved first, as the calls in between may change errno.
            m_staging.clear();
            fail(QStringLiteral("Cannot create"), targetDir + QLatin1Char('/') + kStagingPrefix + QStringLiteral("…"), error);
        }
        Copier copier(m_options);
        copier.copyContents(m_payload, m_staging, QString());
        copier.applyFolderMode(m_payload, m_staging);

        // Written before the swap, so a full disk shows up while the old installation is still in
        // place. After the swap only a rename is left to do.
        writeEntryTemp();
        swapIn();
        // Last of the steps that can fail. It replaces an existing entry in one go, so readers
        // find either the old entry or the new one.
        if (::rename(enc(m_entryTemp).constData(), enc(m_entry).constData()) != 0) {
            fail(QStringLiteral("Cannot write"), m_entry, errno);
        }
        m_entryTemp.clear();

        // Installed. A tree that cannot be deleted now is cleared by the next run.
        if (!m_oldTree.isEmpty()) {
            removeTree(m_oldTree);
        }
    }

    // Undoes every step done, newest first. Returns what could not be undone.
    QString rollback()
    {
        QStringList problems;
        auto note = [&problems](const QString& p) {
            if (!p.isEmpty()) {
                problems.append(p);
            }
        };
        if (!m_entryTemp.isEmpty()) {
            note(removeTree(m_entryTemp));
        }
        // The stages build on each other: for movedIn the new tree first goes back to the staging
        // name, which frees the target for the old tree, and the fallthrough then puts that back.
        switch (m_swap) {
        case Swap::none:
            break;
        case Swap::exchanged:
            // The staging name holds the old tree: exchange back.
            if (::renameat2(AT_FDCWD, enc(m_staging).constData(), AT_FDCWD, enc(m_target).constData(), RENAME_EXCHANGE) != 0) {
                note(QStringLiteral("Cannot restore %1: %2").arg(m_target, qt_error_string(errno)));
            }
            break;
        case Swap::movedIn:
            if (::rename(enc(m_target).constData(), enc(m_staging).constData()) != 0) {
                note(QStringLiteral("Cannot restore %1: %2").arg(m_target, qt_error_string(errno)));
                // The new tree still occupies the target, so the old one cannot be renamed there.
                break;
            }
            [[fallthrough]];
        case Swap::movedAside:
            // m_oldTree is empty after a first installation, and then there is nothing to put
            // back.
            if (!m_oldTree.isEmpty() && ::rename(enc(m_oldTree).constData(), enc(m_target).constData()) != 0) {
                note(QStringLiteral("Cannot restore %1: %2").arg(m_target, qt_error_string(errno)));
            }
            break;
        }
        if (!m_staging.isEmpty()) {
            note(removeTree(m_staging));
        }
        // Backwards, so that children go before their parents. rmdir refuses a folder that is not
        // empty, so one that something else now uses stays, and that is not reported as a problem.
        for (auto it = m_created.crbegin(); it != m_created.crend(); ++it) {
            ::rmdir(enc(*it).constData());
        }
        return problems.join(QStringLiteral("; "));
    }

private:
    // How far swapIn got. With movedAside the target name is vacant; with movedIn it holds the new
    // tree, and m_oldTree names the old one if there was any.
    enum class Swap { none, exchanged, movedAside, movedIn };

    // Creates the missing folders of `dir` (0755, so every user reaches the
    // program), remembering them for the rollback.
    void makePath(const QString& dir)
    {
        // Builds the path up from "/", so dir must be absolute: "/srv/x/opt" is tried as "/srv",
        // "/srv/x" and "/srv/x/opt". Folders that already exist keep their mode.
        const QStringList parts = dir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString path;
        for (const QString& part : parts) {
            path += QLatin1Char('/') + part;
            if (exists(path)) {
                continue;
            }
            if (::mkdir(enc(path).constData(), 0755) != 0 && errno != EEXIST) {
                fail(QStringLiteral("Cannot create"), path, errno);
            }
            // The chmod that follows is needed because the umask cuts mkdir's mode: 0755 under a
            // umask of 077 gives 0700.
            m_created.append(path);
            ::chmod(enc(path).constData(), 0755);
        }
    }

    // One installation at a time per target folder; the lock dies with the process.
    void lock(const QString& dir)
    {
        // The lock is taken on the folder itself, so there is no lock file to clean up.
        m_lock = ::open(enc(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_lock < 0) {
            fail(QStringLiteral("Cannot open"), dir, errno);
        }
        // Waits until another installation has finished; a signal only restarts the wait.
        while (::flock(m_lock, LOCK_EX) != 0) {
            if (errno != EINTR) {
                fail(QStringLiteral("Cannot lock"), dir, errno);
            }
        }
    }

    // What a killed run left: its staging tree, an old tree moved aside (put
    // back when the target is missing, so nothing installed is lost) and a
    // temporary entry.
    void clearLeftovers(const QString& targetDir, const QString& entryDir)
    {
        QStringList leftovers;
        for (const QString& name : entriesOf(targetDir)) {
            if (name.startsWith(kStagingPrefix)) {
                leftovers.append(targetDir + QLatin1Char('/') + name);
            }
        }
        // The target is missing when a run was killed between the two renames in swapIn. After an
        // exchange it is present, so what the staging name holds can go.
        if (!exists(m_target)) {
            for (const QString& path : std::as_const(leftovers)) {
                if (nameOf(path).startsWith(kAsidePrefix)) {
                    if (::rename(enc(path).constData(), enc(m_target).constData()) != 0) {
                        fail(QStringLiteral("Cannot restore"), m_target, errno);
                    }
                    // The break must follow at once: removing the item invalidates both the loop's
                    // iterators and path.
                    leftovers.removeOne(path);
                    break;
                }
            }
        }
        // On a first installation this folder may not exist yet, as run() creates it only after
        // this step.
        if (exists(entryDir)) {
            for (const QString& name : entriesOf(entryDir)) {
                if (name.startsWith(kEntryTempPrefix)) {
                    leftovers.append(entryDir + QLatin1Char('/') + name);
                }
            }
        }
        // A leftover that cannot be removed stops the installation before anything is copied.
        for (const QString& path : std::as_const(leftovers)) {
            const QString error = removeTree(path);
            if (!error.isEmpty()) {
                throw StepError{error};
            }
        }
    }

    void writeEntryTemp()
    {
        // mkostemp replaces the six X characters in this buffer, so name holds the real path
        // afterwards. The file lies beside the final entry so that the rename stays within one
        // folder.
        QByteArray name = enc(parentOf(m_entry) + QLatin1Char('/') + kEntryTempPrefix + QStringLiteral("XXXXXX"));
        Fd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            fail(QStringLiteral("Cannot create"), QFile::decodeName(name), errno);
        }
        // Recorded before the first write, so a failed write is cleaned up too.
        m_entryTemp = QFile::decodeName(name);
        // Names the final target, not the staging tree, which is about to be renamed.
        const QByteArray content = StagedInstall::desktopEntry(m_target);
        writeAll(fd.get(), content.constData(), content.size(), m_entryTemp);
        // mkostemp creates the file as 0600, and other users have to read the entry.
        if (::fchmod(fd.get(), 0644) != 0) {
            fail(QStringLiteral("Cannot set the permissions of"), m_entryTemp, errno);
        }
        if (::close(fd.release()) != 0) {
            fail(QStringLiteral("Cannot write"), m_entryTemp, errno);
        }
    }

    // Puts the staging tree in the target's place by one of three ways: a plain rename when there
    // is no target, an exchange, or two renames. m_swap is updated right after each successful
    // rename, so the rollback matches what is on disk.
    void swapIn()
    {
        const QByteArray staging = enc(m_staging);
        const QByteArray target = enc(m_target);
        if (!exists(m_target)) {
            if (::rename(staging.constData(), target.constData()) != 0) {
                fail(QStringLiteral("Cannot move the new installation to"), m_target, errno);
            }
            // Nothing old: the rollback moves the new tree back to the staging name.
            m_swap = Swap::movedIn;
            return;
        }
        if (m_options.exchange) {
            if (::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
                m_swap = Swap::exchanged;
                // The staging name now holds the old tree, which run() deletes at the end.
                m_oldTree = m_staging;
                return;
            }
            // These three errors mean that the exchange is not supported here, so the two renames
            // below are tried. Other errors, such as a missing permission, end the installation.
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                fail(QStringLiteral("Cannot replace"), m_target, errno);
            }
        }
        const QString aside = uniqueSibling(parentOf(m_target), kAsidePrefix);
        if (::rename(target.constData(), enc(aside).constData()) != 0) {
            fail(QStringLiteral("Cannot move aside"), m_target, errno);
        }
        // Noted before the second rename: if that one fails, the rollback knows where the old tree
        // went.
        m_oldTree = aside;
        m_swap = Swap::movedAside;
        if (::rename(staging.constData(), target.constData()) != 0) {
            fail(QStringLiteral("Cannot move the new installation to"), m_target, errno);
        }
        m_swap = Swap::movedIn;
    }

    const QString m_payload;
    const QString m_target;
    const QString m_entry;
    const StagedInstall::Options& m_options;
    int m_lock = -1;
    // In order of creation, parents before children.
    QStringList m_created;
    // Empty until the folder exists; likewise m_entryTemp, which is emptied again once the entry
    // is in place.
    QString m_staging;
    QString m_entryTemp;
    QString m_oldTree;
    Swap m_swap = Swap::none;
};

} // namespace

StagedInstall::StagedInstall(QString payload, QString root, Options options)
    : m_payload(std::move(payload))
    , m_root(std::move(root))
    , m_options(std::move(options))
{
}

QString StagedInstall::run()
{
    // Declared outside the try block so that the lock and the recorded steps are still there in
    // the handler.
    Transaction transaction(m_payload, m_root, m_options);
    try {
        transaction.run();
        return {};
    } catch (const StepError& e) {
        const QString notUndone = transaction.rollback();
        if (notUndone.isEmpty()) {
            return e.message;
        }
        // The original failure comes first, followed by what the rollback had to leave.
        return QStringLiteral("%1 (not undone: %2)").arg(e.message, notUndone);
    }
}

// Trailing slashes are dropped, so "/srv/x/" gives "/srv/x/opt/OrbelPos", and both "/" and an
// empty root give "/opt/OrbelPos".
QString StagedInstall::targetPath(const QString& root)
{
    QString base = root;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + kTargetRelative;
}

QString StagedInstall::entryPath(const QString& root)
{
    // Cutting the fixed tail off the target path leaves the root without its trailing slashes, so
    // that rule lives in one place.
    return targetPath(root).chopped(kTargetRelative.size()) + kEntryRelative;
}

QString StagedInstall::programPath(const QString& root)
{
    return targetPath(root) + kProgramRelative;
}

QString StagedInstall::iconPath(const QString& root)
{
    return targetPath(root) + kIconRelative;
}

QByteArray StagedInstall::desktopEntry(const QString& target)
{
    // Exec is parsed as a command line and needs quoting, while Icon is a plain string value. Both
    // are filled in by one arg() call, so a "%2" in the path is left alone.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=OrbelPos\n"
                                        "Exec=%1\n"
                                        "Icon=%2\n"
                                        "Terminal=false\n"
                                        "Categories=Office;Finance;\n")
                             .arg(execArgument(target + kProgramRelative), escapeValue(target + kIconRelative));
    return text.toUtf8();
}

// run() does not ask this itself. QFileInfo follows symbolic links, so a link to a folder or to a
// file passes.
bool StagedInstall::payloadPresent(const QString& payload)
{
    return QFileInfo(payload).isDir() && QFileInfo(payload + kProgramRelative).isFile();
}

QString StagedInstall::missingPayloadMessage()
{
    return QStringLiteral("Missing installation payload");
}

} // namespace orbel::installer
