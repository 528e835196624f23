#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QLockFile;
class QProcess;

// A CUPS scheduler of the test's own on a private socket, with a cups-pdf
// queue "TestPDF" and a raw queue "Drawer" whose bytes land in
// capturePath(). lp and the print dialog reach it through CUPS_SERVER.
class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();

    // False, with the reason in skipReason(), when no scheduler could run.
    bool start();
    const QString& skipReason() const { return m_reason; }

    QString capturePath() const;
    // "copies=N" and the job's options, as the raw queue's backend got them.
    QString captureArguments() const;
    // Where cups-pdf writes the jobs of this user.
    static QString pdfOutputFolder();

private:
    bool run(const QString& program, const QStringList& args, QString* output = nullptr);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_cupsd;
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
