#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>

class QPageLayout;
class QSizeF;

// One off-screen page that lays out an HTML document and prints it to PDF,
// with scripts off and nothing loaded from outside (pictures and style
// sheets are written into the document beforehand). Main thread. Deleting
// the page cancels what it was doing: no callback runs after that.
class HtmlPdfPage
{
public:
    virtual ~HtmlPdfPage() = default;
    // Loads the document; `finished` runs once with whether it loaded.
    virtual void setHtml(const QString& html, std::function<void(bool)> finished) = 0;
    // Loads a document too large for setHtml from a file of ours: that file
    // is the only one the page may read.
    virtual void loadFile(const QString& path, std::function<void(bool)> finished) = 0;
    // The laid-out document's size in CSS pixels (pages made with a view size).
    virtual QSizeF contentsSize() const = 0;
    // The PDF of the loaded document; empty when rendering failed.
    virtual void printToPdf(const QPageLayout& layout, std::function<void(const QByteArray&)> done) = 0;
};

// The HTML engine, a plugin of its own: QtWebEngine is large, and loading
// it with the program costs every start-up a good part of a second, though
// only printing and PDF export need it. It is loaded on the first page asked
// for, from the program's own folders only.
class HtmlPdfEngine
{
public:
    virtual ~HtmlPdfEngine() = default;
    // A new page. With a `viewSize`, the page lays out in a hidden view of
    // that size, so that its contents size is known.
    virtual HtmlPdfPage* createPage(QSize viewSize = QSize()) = 0;

    // The engine, loaded on the first call; null when the plugin cannot be
    // loaded (loadError() then says why, for the log). Main thread.
    static HtmlPdfEngine* instance();
    static QString loadError();
    // What the user reads when the engine is missing, in the chosen language.
    static QString unavailableText();

    // The folders searched, in order, for a program in `programFolder`: the
    // installed layout (../lib/orbelpos, then the program's own folder), and
    // the build's folder only for a program inside the build tree.
    static QStringList searchFolders(const QString& programFolder);
    // Tests: search only `folders` from the next instance() on; an empty
    // list goes back to the program's own folders.
    static void searchOnlyForTesting(const QStringList& folders);
};

#define OrbelHtmlPdfEngine_iid "com.orbelpos.HtmlPdfEngine/1"
Q_DECLARE_INTERFACE(HtmlPdfEngine, OrbelHtmlPdfEngine_iid)
