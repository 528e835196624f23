// The first print of a program started as `make run` starts it, for whoever
// runs it (root included, as the README's commands allow): the child process
// starts without the sandbox setting the test support makes for the web
// engine, and its page comes out as a PDF instead of the process ending.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PrintAsProgram, TheFirstPrintComesOutWhoeverRunsTheProgram)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // What `make run` gives the program: none of the test support's settings
    // for the web engine.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pdf = folder.filePath(QStringLiteral("factura.pdf"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(HTML_PDF_CHILD), {pdf});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString said = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << said.toStdString();
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
}

} // namespace
