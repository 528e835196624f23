#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AuthSession;

// One editable opening-stock entry of one variation at one location.
struct OpeningStockLine {
    QUuid id; // on screen only, never sent
    qint64 locationId = 0;
    QString locationName;
    qint64 variationId = 0;
    QString variationName;
    std::optional<qint64> purchaseLineId;
    double quantity = 0;
    double purchasePrice = 0;
    QString lotNumber;
    QString note;
    QDateTime date;
    // The server's own date text when it could not be read: sent back as it
    // came unless the user picks another date, so a save never moves it.
    std::optional<QString> serverDateText;

    double subtotal() const { return quantity * purchasePrice; }
};

// The opening stock of one product per location and variation, read from
// and written to the server in one request each. Main thread.
class OpeningStockController : public QObject
{
    Q_OBJECT
public:
    OpeningStockController(AuthSession& session, qint64 productId, std::function<void()> onDone,
                           QObject* parent = nullptr);

    qint64 productId() const { return m_productId; }
    const QString& productName() const { return m_productName; }
    const QString& unit() const { return m_unit; }
    bool enableLot() const { return m_enableLot; }
    const QList<OpeningStockLine>& rows() const { return m_rows; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // Save sends every line: not while loading or saving, nor without lines.
    bool canSave() const { return !m_loading && !m_busy && !m_rows.isEmpty(); }
    // "Cantidad (Ud)" for a product without a unit name.
    QString quantityTitle() const;
    // The location ids of the cards, ascending.
    QList<qint64> cardLocations() const;

    void setQuantity(int row, double quantity);
    void setPurchasePrice(int row, double price);
    void setLotNumber(int row, const QString& lot);
    void setNote(int row, const QString& note);
    void setDate(int row, const QDateTime& date);

    QCoro::Task<> load();
    QCoro::Task<> save();
    void close();

    // "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "dd/MM/yyyy HH:mm", "MM/dd/yyyy HH:mm"
    // in local time; the first that reads the whole text wins.
    static std::optional<QDateTime> parseDate(const QString& text);
    // The lines read from a GET reply (wrapped in "data" or not).
    static QList<OpeningStockLine> readLines(const QJsonObject& data, const QDateTime& now);
    // The POST body of the lines.
    static QJsonObject body(const QList<OpeningStockLine>& rows);

Q_SIGNALS:
    void changed();
    // A value of one line changed (its subtotal with it).
    void rowChanged(int row);

private:
    bool validRow(int row) const { return row >= 0 && row < m_rows.size(); }

    AuthSession& m_session;
    qint64 m_productId = 0;
    std::function<void()> m_onDone;
    QString m_productName;
    QString m_unit;
    bool m_enableLot = false;
    QList<OpeningStockLine> m_rows;
    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
};
