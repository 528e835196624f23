/*
 * Finds the HTML engine plugin, loads it and hands out the same engine from then on. The first
 * call of instance walks the folders in order and stores the result, and a failure is remembered
 * just like a success, so later calls don't search again.
 */
#include "HtmlPdfEngine.h"

#include "PrintingLogging.h"
#include "ui/L10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPluginLoader>

namespace {

const QString kPluginName = QStringLiteral("liborbelpos-htmlpdf.so");

struct State {
    bool tried = false;
    HtmlPdfEngine* engine = nullptr;
    QString error;
    QStringList testFolders;
};

State& state()
{
    static State s;
    return s;
}

// Returns the engine from the first folder whose plugin offers the interface; a file that fails is
// noted and the next folder tried.
HtmlPdfEngine* load(const QStringList& folders, QString& error)
{
    // Kept loaded for the rest of the program (its pages live on), one loader per file.
    static QHash<QString, QPluginLoader*> loaders;
    QStringList tried;
    for (const QString& folder : folders) {
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + kPluginName);
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader*& loader = loaders[path];
        if (!loader)
            loader = new QPluginLoader(path, QCoreApplication::instance());
        if (auto* found = qobject_cast<HtmlPdfEngine*>(loader->instance()))
            return found;
        tried << path + QStringLiteral(": ")
                     + (loader->isLoaded() ? QStringLiteral("not an HTML engine plugin") : loader->errorString());
    }
    // With no file present the text names the folders searched; otherwise it gives the reason for
    // each file.
    error = tried.isEmpty() ? QStringLiteral("no %1 in %2").arg(kPluginName, folders.join(QStringLiteral(", ")))
                            : tried.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace

QStringList HtmlPdfEngine::searchFolders(const QString& programFolder)
{
    // Never a folder named by the environment: this loads code.
    const QString program = QDir::cleanPath(programFolder);
    // For a program in /opt/x/bin this gives /opt/x/lib/orbelpos first, then /opt/x/bin.
    QStringList folders{QDir::cleanPath(program + QStringLiteral("/../lib/orbelpos")), program};
#ifdef ORBEL_BUILD_TREE
    const QString tree = QDir::cleanPath(QStringLiteral(ORBEL_BUILD_TREE));
    // The added slash keeps /work/build2 from matching /work/build.
    if (program == tree || program.startsWith(tree + QLatin1Char('/')))
        folders << QDir::cleanPath(QStringLiteral(ORBEL_HTMLPDF_BUILD_DIR));
#endif
    return folders;
}

void HtmlPdfEngine::searchOnlyForTesting(const QStringList& folders)
{
    // Forgets the earlier result, so the next call of instance searches again.
    state() = State{};
    state().testFolders = folders;
}

HtmlPdfEngine* HtmlPdfEngine::instance()
{
    State& s = state();
    if (!s.tried) {
        s.tried = true;
        const QStringList folders = s.testFolders.isEmpty()
            ? searchFolders(QCoreApplication::applicationDirPath())
            : s.testFolders;
        s.engine = load(folders, s.error);
        if (!s.engine)
            qCWarning(lcPrinting) << "the HTML engine could not be loaded:" << s.error;
    }
    return s.engine;
}

QString HtmlPdfEngine::loadError()
{
    // Empty until instance has run, and also after a successful load.
    return state().error;
}

QString HtmlPdfEngine::unavailableText()
{
    return L10n::t(QStringLiteral("print.engineMissing")).arg(kPluginName);
}
