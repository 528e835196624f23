#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class FiscalIssuer;
class FiscalQueueModel;

// The state of the fiscal queue sheet: the issuer's rows, the queue button
// and the opening of a row in the wait sheet. Tested without widgets.
class FiscalQueueSheetController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)

public:
    explicit FiscalQueueSheetController(FiscalIssuer* issuer, QObject* parent = nullptr);
    ~FiscalQueueSheetController() override;

    FiscalQueueModel* model() const { return m_model; }
    // The active tax name, else "Facturación electrónica".
    QString subtitle() const;
    bool isEmpty() const;

    // "Procesar cola", or "Procesando…" while a queue run is under way.
    QString buttonTitle() const;
    // Only online and while no queue run is under way.
    bool buttonEnabled() const;
    // 1 online, 0.45 offline.
    double buttonOpacity() const;

public Q_SLOTS:
    // The sheet became visible.
    void shown();
    void processQueue();
    // Opens the row in the wait sheet (its presenter shows it).
    void openRow(const QString& uuid);

Q_SIGNALS:
    void changed();

private:
    // A process-wide singleton; QPointer only guards shutdown order.
    QPointer<FiscalIssuer> m_issuer;
    FiscalQueueModel* m_model = nullptr;
};
