#include "HtmlPdfEngine.h"

#include "PrintingLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QStringList>

namespace {

QString g_error;

// Where the plugin may be: beside an installed program (bin/ and
// lib/orbelpos/), and, only for a program that runs from the build tree
// (tests, benchmarks, `make run`), the folder the build puts it in. Never a
// folder named by the environment: this loads code.
QStringList pluginFolders()
{
    const QString program = QCoreApplication::applicationDirPath();
    QStringList folders{program + QStringLiteral("/../lib/orbelpos"), program};
#ifdef ORBEL_BUILD_TREE
    const QString tree = QDir::cleanPath(QStringLiteral(ORBEL_BUILD_TREE));
    if (QDir::cleanPath(program).startsWith(tree + QLatin1Char('/')))
        folders << QStringLiteral(ORBEL_HTMLPDF_BUILD_DIR);
#endif
    return folders;
}

} // namespace

HtmlPdfEngine* HtmlPdfEngine::instance()
{
    static HtmlPdfEngine* engine = [] () -> HtmlPdfEngine* {
        const QString name = QStringLiteral("liborbelpos-htmlpdf.so");
        QStringList tried;
        for (const QString& folder : pluginFolders()) {
            const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
            if (!QFileInfo::exists(path))
                continue;
            // Kept loaded for the rest of the program: its pages live on.
            auto* loader = new QPluginLoader(path, QCoreApplication::instance());
            if (auto* found = qobject_cast<HtmlPdfEngine*>(loader->instance()))
                return found;
            tried << path + QStringLiteral(": ") + loader->errorString();
            delete loader;
        }
        g_error = tried.isEmpty() ? QStringLiteral("no ") + name + QStringLiteral(" beside the program")
                                  : tried.join(QStringLiteral("; "));
        qCWarning(lcPrinting) << "the HTML engine could not be loaded:" << g_error;
        return nullptr;
    }();
    return engine;
}

QString HtmlPdfEngine::loadError()
{
    return g_error;
}
