#pragma once

#include "catalog/ProductNamed.h"
#include "catalog/ProductVariantStock.h"
#include "catalog/StockHistory.h"

#include <QJsonObject>
#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;

// The stock history of one product variation at one branch, without
// widgets. Main thread. Each branch or variation change loads again; only
// the newest load writes its reply.
class ProductHistoryController : public QObject
{
    Q_OBJECT
public:
    struct Input {
        qint64 productId = 0;
        qint64 variationId = 0;
        QString name;
        QString sku;
        QList<ProductVariantStock> variants;
    };

    ProductHistoryController(AuthSession& session, Input input, QObject* parent = nullptr);

    const Input& input() const { return m_input; }
    qint64 locationId() const { return m_locationId; }
    qint64 selectedVariationId() const { return m_selectedVariationId; }
    qint64 effectiveVariationId() const;
    const QList<ProductNamed>& locations() const { return m_locations; }
    const StockMoves& moves() const { return m_moves; }
    const QJsonObject& details() const { return m_details; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }

    double qtyIn() const { return StockHistory::qtyIn(m_details); }
    double qtyOut() const { return StockHistory::qtyOut(m_details); }
    double detail(const char* key) const;
    // The header's subtitle: "name  ·  sku" ("sin SKU" for none).
    QString subtitle() const;

    // Reads the branches of the local store, picks the first, loads.
    void open();
    void setLocationId(qint64 id);
    // 0 falls back to the variation the sheet was opened with.
    void setSelectedVariationId(qint64 id);
    QCoro::Task<> load();

Q_SIGNALS:
    void changed();

private:
    AuthSession& m_session;
    Input m_input;
    qint64 m_locationId = 0;
    qint64 m_selectedVariationId = 0;
    QList<ProductNamed> m_locations;
    StockMoves m_moves;
    QJsonObject m_details;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_generation = 0;
};
