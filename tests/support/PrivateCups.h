#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLockFile;

// A CUPS scheduler of the test program's own on a private socket, with a
// cups-pdf queue "TestPDF" and a raw queue "Drawer" whose bytes land in
// capturePath(). lp and the print dialog reach it through CUPS_SERVER.
// One scheduler, on one address set before the first test, serves every test
// of the program: the CUPS library in the process keeps the first address it
// read. The queues exist while a PrivateCups does, so the tests without one
// find no printer.
class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();

    // Called by the test main before anything reads the CUPS address: points
    // CUPS_SERVER at the program's scheduler socket (nothing listens there
    // until a test starts it), and, at the end, stops the scheduler.
    static void reserveAddress();
    static void stopScheduler();

    // False, with the reason in skipReason(), when no scheduler could run.
    bool start();
    const QString& skipReason() const { return m_reason; }

    // Has the queue refuse every job from now on, as a stopped printer's
    // spooler does (the queue is made anew by the next start()).
    bool refuseJobs(const QString& queue = QStringLiteral("TestPDF"));
    // start(), with `queue` refusing every job from the first: false when no
    // scheduler could run (skipReason() says why, for the test to skip); a
    // queue that would not refuse fails the test.
    bool startRefusing(const QString& queue = QStringLiteral("TestPDF"));

    QString capturePath() const;
    // "copies=N" and the job's options, as the raw queue's backend got them.
    QString captureArguments() const;
    // Where cups-pdf writes the jobs of this user.
    static QString pdfOutputFolder();

private:
    bool run(const QString& program, const QStringList& args, QString* output = nullptr);
    bool startScheduler();
    bool addQueues();

    bool m_queues = false;
    QString m_reason;
};

// cups-pdf names its files by job title and overwrites a file of the same
// name, so tests that print one title (in any test program on this machine)
// hold this lock from the print until they have taken its file.
class PdfTitleLock {
public:
    explicit PdfTitleLock(const QString& title);
    ~PdfTitleLock();
    bool held() const;

private:
    std::unique_ptr<QLockFile> m_lock;
};

// Spins the event loop until `done` is true or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);
