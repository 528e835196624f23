#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace orbel::installer {

// How StagedInstall swaps and reports; the defaults are the program's.
struct InstallOptions
{
    // Swap with renameat2(RENAME_EXCHANGE); off, or where the file
    // system refuses it, the old tree is renamed aside first.
    bool exchange = true;
    // Called after each file of the payload is copied (path relative to
    // the payload); runs on the installing thread.
    std::function<void(const QString&)> fileCopied;
};

// Installs a payload folder as "<root>/opt/OrbelPos" with its desktop entry
// "<root>/usr/local/share/applications/com.orbelpos.OrbelPos.desktop".
//
// The payload is copied into a fresh sibling of the target, swapped in with
// one rename, and only then is the old tree deleted, so an update never mixes
// old and new files. Any failure undoes every step already done; leftovers
// of a run that was killed are cleared by the next one. QtCore and POSIX
// only: the privileged copier runs the same code as root.
class StagedInstall
{
public:
    using Options = InstallOptions;

    StagedInstall(QString payload, QString root, Options options = {});

    // Empty on success, else the failure message (everything undone).
    QString run();

    static QString targetPath(const QString& root);
    static QString entryPath(const QString& root);
    static QString programPath(const QString& root);
    static QString iconPath(const QString& root);
    // The desktop entry for an installation at `target`.
    static QByteArray desktopEntry(const QString& target);
    // The payload folder exists and holds the program.
    static bool payloadPresent(const QString& payload);
    static QString missingPayloadMessage();

private:
    QString m_payload;
    QString m_root;
    Options m_options;
};

} // namespace orbel::installer
