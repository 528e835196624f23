/*
 * Runs one cupsd for the whole test program, in a temporary folder and on a private socket, and
 * gives each test two queues on it: TestPDF prints through cups-pdf, Drawer writes the job's bytes
 * to a file. start() brings the scheduler up on first use and adds the queues; the destructor
 * deletes them, while the daemon runs on until stopScheduler. CUPS_SERVER, set in reserveAddress,
 * points the CUPS tools at this daemon. PdfTitleLock keeps programs apart that print the same
 * title into the same PDF folder.
 */
#include "support/PrivateCups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <functional>

namespace {

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// A backend that copies the job's bytes unchanged into the file named by
// its address (the raw queue's printer), and the copies and options the
// scheduler gave it into the same name with ".args" added.
const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture to file"'; exit 0; fi
out="${DEVICE_URI#capture:}"
printf 'copies=%s\n%s\n' "$4" "$5" > "$out.args"
if [ $# -ge 6 ]; then cat "$6" > "$out"; else cat > "$out"; fi
)";

// The program's one scheduler, started by the first test that asks.
struct Scheduler {
    QTemporaryDir dir{QStringLiteral("/tmp/orbelpos-cups-XXXXXX")};
    std::unique_ptr<QProcess> cupsd;
    bool tried = false;
    QString reason;
};

// Returns a reference to the pointer so that reserveAddress can set it and stopScheduler clear it.
// Being a raw pointer, it isn't deleted by itself at exit.
Scheduler*& scheduler()
{
    static Scheduler* shared = nullptr;
    return shared;
}

QString socketPath(const Scheduler& s)
{
    return s.dir.path() + QStringLiteral("/cups.sock");
}

const QStringList kQueues{QStringLiteral("TestPDF"), QStringLiteral("Drawer")};

} // namespace

void PrivateCups::reserveAddress()
{
    // Starts no daemon: until start() runs, CUPS_SERVER names a socket nobody listens on, so CUPS
    // calls don't reach the machine's own scheduler. Repeated calls keep the same address.
    if (!scheduler()) {
        scheduler() = new Scheduler;
        qputenv("CUPS_SERVER", socketPath(*scheduler()).toLocal8Bit());
    }
}

void PrivateCups::stopScheduler()
{
    Scheduler* s = scheduler();
    scheduler() = nullptr;
    if (s && s->cupsd) {
        s->cupsd->terminate();
        if (!s->cupsd->waitForFinished(5000)) {
            s->cupsd->kill();
            s->cupsd->waitForFinished(2000);
        }
    }
    // Comes last because it removes the temporary folder, which the daemon uses while it runs.
    delete s;
}

// The condition is tested at least once, so one that already holds succeeds even with a timeout of
// 0. qWait keeps the event loop turning between tests. A slow condition can overrun the limit,
// since the clock is read only after it returns.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(25);
    }
    return true;
}

PrivateCups::PrivateCups() = default;

PrivateCups::~PrivateCups()
{
    // The next test finds no printer and no default unless it starts one;
    // deleting a queue also cancels what this test left in it.
    if (m_queues) {
        for (const QString& queue : kQueues) {
            QProcess::execute(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-x"), queue});
        }
    }
}

bool PrivateCups::refuseJobs(const QString& queue)
{
    return run(QStringLiteral("cupsreject"), {queue});
}

bool PrivateCups::startRefusing(const QString& queue)
{
    if (!start())
        return false;
    if (refuseJobs(queue))
        return true;
    ADD_FAILURE() << "the queue " << queue.toStdString() << " would not refuse jobs";
    m_reason = QStringLiteral("the queue would not refuse jobs");
    return false;
}

QString PrivateCups::capturePath() const
{
    // Empty until an address is reserved. The Drawer queue is given this same path, so the backend
    // writes exactly where the test reads.
    Scheduler* s = scheduler();
    return s ? s->dir.path() + QStringLiteral("/out/drawer.bin") : QString();
}

QString PrivateCups::captureArguments() const
{
    QFile file(capturePath() + QStringLiteral(".args"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString PrivateCups::pdfOutputFolder()
{
    // The home folder comes from the user database, not from HOME, so a test that redirects HOME
    // doesn't change the answer.
    const passwd* pw = ::getpwuid(::getuid());
    return QString::fromLocal8Bit(pw ? pw->pw_dir : "/root") + QStringLiteral("/PDF");
}

bool PrivateCups::run(const QString& program, const QStringList& args, QString* output)
{
    QProcess process;
    process.start(program, args);
    // Failing to start, running over 30 seconds, crashing and a non-zero exit code all count as
    // failure; m_reason then holds the command line and its error output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_reason = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    return true;
}

bool PrivateCups::start()
{
    if (!startScheduler()) {
        return false;
    }
    // What an earlier test's raw job left is not this test's.
    QFile::remove(capturePath());
    QFile::remove(capturePath() + QStringLiteral(".args"));
    // Set before the queues are added, so the destructor also removes TestPDF when adding Drawer
    // fails.
    m_queues = true;
    return addQueues();
}

bool PrivateCups::startScheduler()
{
    reserveAddress();
    Scheduler& shared = *scheduler();
    // The first attempt decides for the whole program: later calls return its stored reason
    // without trying again, and only check that the daemon still runs. The reason is tested first
    // because cupsd is still null after an early failure.
    if (shared.tried) {
        if (shared.reason.isEmpty() && shared.cupsd->state() != QProcess::Running) {
            shared.reason = QStringLiteral("cupsd stopped during an earlier test");
        }
        m_reason = shared.reason;
        return m_reason.isEmpty();
    }
    shared.tried = true;
    const auto failed = [this, &shared](const QString& reason) {
        m_reason = shared.reason = reason;
        return false;
    };
    const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
    if (!QFileInfo::exists(cupsd) || !QFileInfo::exists(QStringLiteral("/usr/sbin/lpadmin"))) {
        return failed(QStringLiteral("CUPS is not installed"));
    }
    if (::getuid() != 0) {
        return failed(QStringLiteral("a private CUPS scheduler needs root here (its backends run as root)"));
    }
    // Outside the test home: the scheduler's helpers run as the "lp" user
    // and must reach the spool, which a 0700 home would hide.
    if (!shared.dir.isValid()) {
        return failed(QStringLiteral("no temporary folder"));
    }
    const QString root = shared.dir.path();
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QDir dir(root);
    for (const char* sub : {"etc", "cache", "state", "spool", "tmp", "log", "out", "bin", "bin/backend"}) {
        dir.mkpath(QString::fromLatin1(sub));
    }
    // Qt's flags use one hex digit each for owner, user, group and others, so 0x7777 lets everyone
    // read, write and enter, like mode 0777.
    QFile::setPermissions(root + QStringLiteral("/tmp"), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(root + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));

    // The system's helpers, plus the capture backend, under a private
    // ServerBin.
    const QString sys = QStringLiteral("/usr/lib/cups");
    // Everything except "backend" is linked whole. That one has to be a real folder so that the
    // capture script can join it, so its files are linked one by one.
    for (const QString& entry : QDir(sys).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QLatin1String("backend")) {
            QFile::link(sys + QLatin1Char('/') + entry, root + QStringLiteral("/bin/") + entry);
        }
    }
    for (const QString& entry : QDir(sys + QStringLiteral("/backend")).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        QFile::link(sys + QStringLiteral("/backend/") + entry, root + QStringLiteral("/bin/backend/") + entry);
    }
    const QString capture = root + QStringLiteral("/bin/backend/capture");
    writeFile(capture, QString::fromLatin1(kCaptureBackend));
    // Mode 0700 matters: CUPS runs a backend as root when others have no permission to execute it.
    QFile::setPermissions(capture, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString socket = socketPath(shared);
    writeFile(root + QStringLiteral("/etc/cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n")
                  .arg(socket));
    writeFile(root + QStringLiteral("/etc/cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nServerBin %1/bin\nCacheDir %1/cache\nStateDir %1/state\n"
                             "RequestRoot %1/spool\nTempDir %1/tmp\nAccessLog %1/log/access_log\n"
                             "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\nSandboxing Relaxed\n")
                  .arg(root));

    shared.cupsd = std::make_unique<QProcess>();
    shared.cupsd->setWorkingDirectory(root);
    shared.cupsd->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon ends with the test program, even one that aborts: left
    // running, it would also hold the test runner's output pipe open.
    shared.cupsd->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    shared.cupsd->start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/etc/cupsd.conf"),
                           QStringLiteral("-s"), root + QStringLiteral("/etc/cups-files.conf")});
    if (!shared.cupsd->waitForStarted(10000)) {
        return failed(QStringLiteral("cupsd did not start"));
    }
    // A daemon that has stopped also ends the wait, so a bad start is reported at once and not
    // after 20 seconds; this is why its state is tested again below. For lpstat the printed text
    // decides, not the exit code.
    const bool ready = waitUntil(
        [&shared] {
            if (shared.cupsd->state() != QProcess::Running) {
                return true;
            }
            QProcess probe;
            probe.start(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-r")});
            return probe.waitForFinished(5000)
                && probe.readAllStandardOutput().contains("scheduler is running");
        },
        20000);
    if (!ready || shared.cupsd->state() != QProcess::Running) {
        return failed(QStringLiteral("cupsd did not answer on its private socket"));
    }
    return true;
}

bool PrivateCups::addQueues()
{
    // The chain stops at the first failure, which leaves its command in m_reason. -E after -p
    // enables the queue and lets it accept jobs. Drawer gets no -m, so it has no driver and passes
    // data through raw.
    return run(QStringLiteral("/usr/sbin/lpadmin"),
               {QStringLiteral("-p"), QStringLiteral("TestPDF"), QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("cups-pdf:/"), QStringLiteral("-m"), QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd")})
        // The other PostScript renderers turn text into outlines, which
        // pdftotext cannot read back.
        && run(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-p"), QStringLiteral("TestPDF"), QStringLiteral("-o"),
                                                     QStringLiteral("pdftops-renderer-default=pdftocairo")})
        && run(QStringLiteral("/usr/sbin/lpadmin"),
               {QStringLiteral("-p"), QStringLiteral("Drawer"), QStringLiteral("-E"), QStringLiteral("-v"),
                QStringLiteral("capture:") + capturePath()});
}

PdfTitleLock::PdfTitleLock(const QString& title)
{
    QDir().mkpath(PrivateCups::pdfOutputFolder());
    QString name = title;
    // "Ticket #12" becomes ".Ticket__12.lock". Titles such as "A-1" and "A 1" share a lock file,
    // so their holders wait for each other too.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    m_lock = std::make_unique<QLockFile>(PrivateCups::pdfOutputFolder() + QStringLiteral("/.") + name
                                         + QStringLiteral(".lock"));
    // Generous: another program may be printing a long queue of the title.
    m_lock->tryLock(300000);
}

// Destroying the QLockFile releases the lock, so it lasts no longer than this object.
PdfTitleLock::~PdfTitleLock() = default;

bool PdfTitleLock::held() const
{
    // The constructor doesn't report a lock it couldn't get within five minutes, so callers have
    // to ask here before relying on it.
    return m_lock->isLocked();
}
