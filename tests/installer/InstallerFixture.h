#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace installertest {

// One file system entry as lstat sees it.
struct Node
{
    char type = '?'; // 'd' folder, 'f' file, 'l' symbolic link
    unsigned mode = 0;
    QByteArray data; // a file's bytes or a link's target
    bool operator==(const Node&) const = default;
};

// Every entry under `path` by relative path ("" is `path` itself).
using Tree = QMap<QString, Node>;
Tree snapshot(const QString& path);
// Readable first difference, for failure messages.
std::string difference(const Tree& expected, const Tree& actual);

// A temporary folder every user can enter (the nobody child reads it).
class Scratch
{
public:
    Scratch();
    QString path() const { return m_dir.path(); }
    QString operator/(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir m_dir;
};

// A payload folder "<parent>/OrbelPos" with what an installation holds:
// nested folders, modes from 0444 to 0755, a read-only folder, symbolic
// links (one dangling) and a set-user file. `bigFileBytes` > 0 adds a large
// file copied last.
QString makePayload(const QString& parent, qint64 bigFileBytes = 0);
// What an installation of `payload` must hold: the payload, set-user and
// set-group bits dropped.
Tree expectedInstall(const QString& payload);
// An older installation under `root`: other files, one that the payload
// lacks, and an older desktop entry.
void makeOldInstallation(const QString& root);
// Something where the desktop entry goes that no rename can replace.
void blockEntry(const QString& root);

void writeFile(const QString& path, const QByteArray& data, unsigned mode = 0644);
QByteArray readFile(const QString& path);
QStringList namesIn(const QString& dir);

// Runs the test helper; `modifier` runs in the child before exec.
struct HelperRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
HelperRun runHelper(const QStringList& arguments, const std::function<void()>& modifier = {});

} // namespace installertest
