/*
 * Turns HTML into plain text through a document whose resource requests all come back empty.
 */
#include "ResourceFreeDocument.h"

#include <QUrl>
#include <QVariant>

QString ResourceFreeDocument::plainTextOf(const QString& html)
{
    ResourceFreeDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QVariant ResourceFreeDocument::loadResource(int, const QUrl&)
{
    return {};
}
