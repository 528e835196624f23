#pragma once

#include "catalog/ProductLabelPaperView.h"
#include "store/CatalogItem.h"

#include <QList>
#include <QObject>

#include <optional>

class QWidget;

// One product in the label queue; a variation is queued at most once.
struct LabelQueueItem {
    qint64 id = 0; // the variation id
    CatalogItem item;
    int copies = 1; // 1 to 99

    friend bool operator==(const LabelQueueItem&, const LabelQueueItem&) = default;
};

// The label printing page without widgets: the local catalogue search and
// scanner, the queue with copies, the label fields and the print run. It
// makes no server call and stores nothing. Main thread.
class ProductLabelPrintController : public QObject
{
    Q_OBJECT
public:
    explicit ProductLabelPrintController(QObject* parent = nullptr);

    const QList<CatalogItem>& catalog() const { return m_catalog; }
    const QString& query() const { return m_query; }
    const QList<LabelQueueItem>& queue() const { return m_queue; }
    bool showName = true;
    bool showSKU = true;
    bool showPrice = true;
    bool showBarcode = true;
    int copiesDefault() const { return m_copiesDefault; }
    std::optional<qint64> selectedPreviewId() const { return m_selectedPreviewId; }
    const std::optional<QString>& banner() const { return m_banner; }
    bool bannerOK() const { return m_bannerOK; }
    bool printing() const { return m_printing; }

    // ---- derived ----
    // The label printer, or "Impresora del sistema".
    QString printerName() const;
    int totalLabels() const;
    bool canPrint() const;
    std::optional<CatalogItem> previewItem() const;
    int missingSKUCount() const;
    // "3 etiquetas", "1 etiqueta".
    static QString labelCount(int total);

    // ---- operations ----
    void reloadCatalog();
    void setQuery(const QString& query);
    void add(const CatalogItem& item);
    // "Agregar visibles": the first 40 results.
    void addVisible();
    // Return in the search field: the exact SKU (case and accents ignored),
    // else the only listed product.
    void consumeScanner();
    void setCopies(qint64 id, int copies);
    void setCopiesDefault(int copies);
    void remove(qint64 id);
    void clearQueue();
    void setPreview(qint64 id);
    void setField(bool ProductLabelPrintController::*field, bool on);
    // One label per copy, in queue order, with the fields as set now.
    QList<ProductLabelPaperView::Job> jobs() const;
    // Prints the whole queue on the label printer; `progressParent` carries
    // the progress dialog. The outcome comes back in banner().
    void printQueue(QWidget* progressParent = nullptr);

Q_SIGNALS:
    void changed();
    // A print run ended (after banner() is set).
    void printed(bool ok);

private:
    QList<CatalogItem> m_catalog;
    QString m_query;
    QList<LabelQueueItem> m_queue;
    int m_copiesDefault = 1;
    std::optional<qint64> m_selectedPreviewId;
    std::optional<QString> m_banner;
    bool m_bannerOK = false;
    bool m_printing = false;
};
