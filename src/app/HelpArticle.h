#pragma once

#include <QList>
#include <QString>

// One article of the built-in manual (Spanish only, compiled in).
struct HelpArticle
{
    QString id;
    QString title;
    QString icon;
    // Paragraphs separated by one empty line, lines by a line feed.
    QString body;

    bool operator==(const HelpArticle&) const = default;

    // The fixed table of 21 articles, in list order.
    static const QList<HelpArticle>& all();
};
