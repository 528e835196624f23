/*
 * Builds the folder trees that the installer tests work on and reads them back for comparison. A
 * tree becomes a map from relative path to type, mode and bytes, so an expected and an actual
 * installation compare with plain map equality, and the differences are spelled out only for a
 * failure message. The builders write their files through one function that creates parent folders
 * and sets exact modes, then add links and special folder modes around it. A separate runner
 * starts the helper program as a child and gathers its exit code and output.
 */
#include "InstallerFixture.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace installertest {
namespace {

// Records the entry itself before its children. lstat does not follow links, so a dangling link
// still gets an entry and a link to a folder is not descended into. An entry that cannot be read
// is left out, so a missing base gives an empty tree.
void walk(const QString& base, const QString& relative, Tree& tree)
{
    const QString path = relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        return;
    }
    Node node;
    // Drops the file type bits but keeps set-user, set-group and sticky: 0104755 becomes 04755.
    node.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        node.type = 'd';
        tree.insert(relative, node);
        for (const QString& name : namesIn(path)) {
            walk(base, relative.isEmpty() ? name : relative + QLatin1Char('/') + name, tree);
        }
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        node.type = 'l';
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(p.constData(), target.data(), size_t(target.size()));
        // readlink adds no terminator and returns the length, so the buffer is cut to it; a
        // failure (-1) gives an empty target.
        node.data = target.left(n < 0 ? 0 : n);
        node.mode = 0; // link modes mean nothing on Linux
    } else if (S_ISREG(st.st_mode)) {
        node.type = 'f';
        node.data = readFile(path);
    }
    // Anything else, such as a pipe, is still entered with type '?', so it shows up as an extra
    // entry.
    tree.insert(relative, node);
}

} // namespace

Tree snapshot(const QString& path)
{
    Tree tree;
    walk(path, QString(), tree);
    return tree;
}

// Empty when the trees are equal. Otherwise it gives one line per differing path: first those
// missing or changed, then those only in `actual`.
std::string difference(const Tree& expected, const Tree& actual)
{
    std::ostringstream out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key())) {
            out << "missing: '" << it.key().toStdString() << "'\n";
        } else if (!(actual.value(it.key()) == it.value())) {
            const Node& a = actual.value(it.key());
            // The bytes are not printed: equal types and modes on this line mean that the contents
            // or link targets differ.
            out << "differs: '" << it.key().toStdString() << "' type " << it.value().type << "/" << a.type << " mode "
                << std::oct << it.value().mode << "/" << a.mode << std::dec << "\n";
        }
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key())) {
            out << "extra: '" << it.key().toStdString() << "'\n";
        }
    }
    return out.str();
}

Scratch::Scratch()
{
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
}

// `path` needs a folder part, which is created if missing. The mode is set last because creation
// is subject to the umask and a write can clear a set-user bit. A failed write aborts the whole
// test program.
void writeFile(const QString& path, const QByteArray& data, unsigned mode)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Includes hidden names. A folder that cannot be opened gives an empty list, the same as an empty
// folder.
QStringList namesIn(const QString& dir)
{
    QStringList names;
    if (DIR* d = ::opendir(QFile::encodeName(dir).constData())) {
        while (const dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..") {
                names.append(QFile::decodeName(name));
            }
        }
        ::closedir(d);
    }
    // readdir promises no order, and callers compare these lists directly.
    names.sort();
    return names;
}

QString makePayload(const QString& parent, qint64 bigFileBytes)
{
    const QString p = parent + QStringLiteral("/OrbelPos");
    // The program prints where it was started from, so a test sees it run.
    writeFile(p + QStringLiteral("/bin/orbelpos"), "#!/bin/sh\nprintf '%s' \"$0\" > \"$HOME/orbelpos-launched\"\n", 0755);
    writeFile(p + QStringLiteral("/bin/orbelpos-helper"), "helper", 04755);
    writeFile(p + QStringLiteral("/share/icons/hicolor/scalable/apps/com.orbelpos.OrbelPos.svg"), "<svg/>", 0644);
    writeFile(p + QStringLiteral("/lib/libdemo.so.1"), QByteArray(70000, 'x'), 0644);
    ::symlink("libdemo.so.1", QFile::encodeName(p + QStringLiteral("/lib/libdemo.so")).constData());
    ::symlink("../nowhere", QFile::encodeName(p + QStringLiteral("/lib/dangling")).constData());
    writeFile(p + QStringLiteral("/etc/private.conf"), "secret=no\n", 0600);
    // Written before its folder becomes 0555, as a user other than root could not create it
    // afterwards.
    writeFile(p + QStringLiteral("/share/doc/README"), "read me\n", 0444);
    ::chmod(QFile::encodeName(p + QStringLiteral("/share/doc")).constData(), 0555);
    QDir().mkpath(p + QStringLiteral("/var/empty"));
    ::chmod(QFile::encodeName(p + QStringLiteral("/var/empty")).constData(), 0700);
    if (bigFileBytes > 0) {
        writeFile(p + QStringLiteral("/zz-data/big.bin"), QByteArray(bigFileBytes, 'b'), 0644);
    }
    ::chmod(QFile::encodeName(p).constData(), 0755);
    return p;
}

Tree expectedInstall(const QString& payload)
{
    // Installed for every user: folders 0755, files 0755 or 0644 after the
    // owner's execute bit, whatever the payload's own modes.
    Tree tree = snapshot(payload);
    // For example, the helper's 04755 becomes 0755, private.conf's 0600 becomes 0644 and the
    // folder share/doc goes from 0555 to 0755. Links keep mode 0, as in any snapshot.
    for (Node& node : tree) {
        if (node.type == 'd')
            node.mode = 0755;
        else if (node.type == 'f')
            node.mode = (node.mode & S_IXUSR) ? 0755 : 0644;
    }
    return tree;
}

void makeOldInstallation(const QString& root)
{
    const QString target = root + QStringLiteral("/opt/OrbelPos");
    writeFile(target + QStringLiteral("/bin/orbelpos"), "#!/bin/sh\necho old\n", 0755);
    writeFile(target + QStringLiteral("/lib/libold.so.0"), "old library", 0644);
    writeFile(target + QStringLiteral("/stale.txt"), "from the old version", 0600);
    writeFile(root + QStringLiteral("/usr/local/share/applications/com.orbelpos.OrbelPos.desktop"),
              "[Desktop Entry]\nType=Application\nName=OrbelPos (old)\nExec=/old/orbelpos\n", 0644);
}

void blockEntry(const QString& root)
{
    const QString entry = root + QStringLiteral("/usr/local/share/applications/com.orbelpos.OrbelPos.desktop");
    // An older installation may have left a plain file here, and mkpath cannot make a folder over
    // it.
    QFile::remove(entry);
    writeFile(entry + QStringLiteral("/keep.txt"), "a folder where the entry goes", 0644);
}

HelperRun runHelper(const QStringList& arguments, const std::function<void()>& modifier)
{
    QProcess process;
    process.setProgram(QStringLiteral(INSTALLER_TEST_HELPER));
    process.setArguments(arguments);
    if (modifier) {
        process.setChildProcessModifier(modifier);
    }
    process.start();
    // A child that reads its standard input gets end of file instead of waiting for the test.
    process.closeWriteChannel();
    HelperRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits again after the kill so that the child is gone and its exit status is known before
        // it is read below.
        process.waitForFinished();
    }
    // A child ended by a signal, the kill above included, reports -1, which no normal exit code
    // equals.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace installertest
