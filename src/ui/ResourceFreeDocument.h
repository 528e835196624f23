#pragma once

#include <QTextDocument>

// Every document made from outside text (a description from the server,
// text pasted into an editor) is this one. QTextDocument otherwise reads on
// its own, on the main thread, any local file the text names: a style sheet
// in <link> or @import, a picture in <img>. A named pipe there would block
// the program for good and a large file would be read whole. This document
// reads nothing.
class ResourceFreeDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

    // The text of `html` as a reader sees it, with nothing it names loaded.
    static QString plainTextOf(const QString& html);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
