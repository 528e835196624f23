#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace orbel::test {

// A private session bus and, on demand, a real Secret Service on it (the
// desktop's keyring daemon, unlocked with a password on its input), each
// with a home and runtime folder of its own under a temporary folder. The
// programs a test starts with environment() keep their secrets there, their
// settings and databases under the same home.
class PrivateKeyring
{
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Whether gnome-keyring-daemon and dbus-daemon are installed here.
    static bool available();

    bool busUp() const { return m_busPid > 0; }
    QProcessEnvironment environment() const { return m_env; }
    QString configFolder() const; // the program's config folder (secrets file, settings)
    QString dataFolder() const;   // the program's database folder

    // The keyring daemon answering on the bus, its login keyring unlocked;
    // or, `unlocked` false, locked: it keeps nothing and gives nothing back
    // until someone answers its password prompt, which nobody here does.
    bool startService(bool unlocked = true);
    void stopService();

    // One run of `program` with these arguments in this environment, waited
    // for with the event loop running (servers of the test keep answering):
    // its output lines, then "exit <code>" or "crashed".
    QStringList run(const QString& program, const QStringList& arguments, int timeoutMs = 120000) const;

private:
    bool busHasName(const char* name) const;

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    qint64 m_busPid = 0;
    QProcess m_keyring;
};

} // namespace orbel::test
