#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

class QPainter;
class QRectF;

// The printable label document: one label per page, each page the whole
// label paper. Drawn with QPainter as vectors (PDF for the spooler).
class ProductLabelPaperView {
public:
    // One printed label; the texts come ready to print.
    struct Job {
        QString name;
        QString sku;
        QString price;
        QString code; // the Code 39 payload
        bool showName = true;
        bool showSKU = true;
        bool showPrice = true;
        bool showBarcode = true;
        friend bool operator==(const Job&, const Job&) = default;
    };

    ProductLabelPaperView(QList<Job> jobs, QSizeF pageSize);

    const QList<Job>& jobs() const { return m_jobs; }
    QSizeF pageSize() const { return m_pageSize; }
    int drawingPage() const { return m_drawingPage; }

    // Pages 1 to the number of jobs; a document without jobs still has one.
    int pageCount() const;
    // Selects the page that draw() paints; every page is the whole label.
    QRectF rectForPage(int page);
    // Paints the label of drawingPage() in label coordinates (points, origin
    // top left): white page, then name, SKU, bars with their text and price.
    // A page outside the jobs paints nothing.
    void draw(QPainter& painter) const;

    // Fills the bars of a module row across the whole rectangle; a bar is at
    // least 0.4 pt wide. Spaces are left unpainted.
    static void drawBars(QPainter& painter, const QList<bool>& modules, const QRectF& rect);

private:
    QList<Job> m_jobs;
    QSizeF m_pageSize;
    int m_drawingPage = 1;
};
