#include "printing/HTMLPrintJob.h"
#include "printing/HtmlPdfEngine.h"
#include "support/QtWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The program finds the engine in its installed layout; a program in the
// build tree (this test) also where the build puts it; nothing else.
TEST(HtmlPdfEngine, SearchesTheInstalledLayoutAndTheBuildFolderOnlyFromTheBuildTree)
{
    const QStringList installed = HtmlPdfEngine::searchFolders(QStringLiteral("/opt/OrbelPos/bin"));
    EXPECT_EQ(installed, (QStringList{QStringLiteral("/opt/OrbelPos/lib/orbelpos"), QStringLiteral("/opt/OrbelPos/bin")}));

    const QString here = QCoreApplication::applicationDirPath();
    const QStringList fromTree = HtmlPdfEngine::searchFolders(here);
    ASSERT_EQ(fromTree.size(), 3);
    EXPECT_TRUE(QFile::exists(fromTree.last() + QStringLiteral("/liborbelpos-htmlpdf.so"))) << fromTree.last().toStdString();

    // A folder whose name only starts like the build tree's is outside it.
    QDir tree(here);
    tree.cdUp();
    tree.cdUp();
    const QStringList beside = HtmlPdfEngine::searchFolders(tree.absolutePath() + QStringLiteral("-copy/bin"));
    EXPECT_EQ(beside.size(), 2) << beside.join(QLatin1Char(' ')).toStdString();
}

// No engine where the program looks, or a file by its name that is no
// plugin: the print ends with a reason the cashier can act on, the queue goes
// on with the next job, and nothing crashes. With the engine back, pages render.
TEST(HtmlPdfEngine, AMissingOrBrokenEngineFailsThePrintWithAReasonAndTheQueueGoesOn)
{
    QTemporaryDir empty, broken;
    ASSERT_TRUE(empty.isValid() && broken.isValid());
    {
        QFile bogus(broken.filePath(QStringLiteral("liborbelpos-htmlpdf.so")));
        ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
        bogus.write("not a shared object\n");
    }
    for (const QString& folder : {empty.path(), broken.path()}) {
        SCOPED_TRACE(folder.toStdString());
        HtmlPdfEngine::searchOnlyForTesting({folder});
        EXPECT_EQ(HtmlPdfEngine::instance(), nullptr);
        EXPECT_TRUE(HtmlPdfEngine::loadError().contains(folder)) << HtmlPdfEngine::loadError().toStdString();

        QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
        int done = 0;
        HTMLPrintJob::run(QStringLiteral("<p>Ticket 1</p>"), QStringLiteral("t1"), {}, PrintRole::repairLabel, [&] { ++done; });
        HTMLPrintJob::run(QStringLiteral("<p>Ticket 2</p>"), QStringLiteral("t2"), {}, PrintRole::repairLabel, [&] { ++done; });
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(done, 2, 30000);
        ASSERT_EQ(finished.size(), 2);
        for (const auto& args : std::as_const(finished)) {
            EXPECT_FALSE(args.at(1).toBool());
            EXPECT_EQ(args.at(2).toString(),
                      QStringLiteral("No se pudo preparar el documento para imprimir. Falta el componente de impresión de "
                                     "OrbelPos (liborbelpos-htmlpdf.so). Vuelva a instalar el programa."));
        }
    }

    HtmlPdfEngine::searchOnlyForTesting({});
    HtmlPdfEngine* engine = HtmlPdfEngine::instance();
    ASSERT_NE(engine, nullptr) << HtmlPdfEngine::loadError().toStdString();
    std::unique_ptr<HtmlPdfPage> page(engine->createPage());
    std::optional<bool> loaded;
    page->setHtml(QStringLiteral("<p>Vuelve a imprimir</p>"), [&](bool ok) { loaded = ok; });
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(loaded.has_value(), 60000);
    ASSERT_TRUE(*loaded);
    QByteArray pdf;
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    page->printToPdf(layout, [&](const QByteArray& bytes) { pdf = bytes.isEmpty() ? QByteArray("empty") : bytes; });
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!pdf.isEmpty(), 60000);
    EXPECT_TRUE(pdf.startsWith("%PDF")) << pdf.left(20).toStdString();
}

} // namespace
