#pragma once

#include "FiscalPhase.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class FiscalIssuer;
class FiscalQueueModel;

// The state of the fiscal wait sheet, computed from the issuer and the sync
// engine's connectivity flag; the dialog only draws it. `changed` fires
// whenever anything shown may have changed.
class FiscalWaitSheetController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool offline READ isOffline NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)

public:
    struct DetailRow {
        QString label;
        QString value;
        bool emphasize = false;
        bool operator==(const DetailRow&) const = default;
    };

    explicit FiscalWaitSheetController(FiscalIssuer* issuer, QObject* parent = nullptr);
    ~FiscalWaitSheetController() override;

    // The active tax name, else "Facturación electrónica".
    QString title() const;
    // Shown when at least one row of the queue is open.
    int badgeCount() const;
    bool isOffline() const;

    FiscalPhase phase() const;
    QString phaseLabel() const { return FiscalPhases::label(phase()); }
    QString message() const;
    // Empty when the line is hidden.
    QString invoiceLine() const;
    QString contactLine() const;

    bool hasDetails() const;
    QList<DetailRow> detailRows() const;

    // The first five open rows of the queue.
    FiscalQueueModel* queueBlock() const { return m_queueBlock; }

    bool canRetry() const;
    bool closeIsDone() const { return phase() == FiscalPhase::authorized; }
    // "Listo" once authorised, else "Ocultar".
    QString closeTitle() const;
    QString closeSymbol() const;

public Q_SLOTS:
    // The sheet became visible: follow the active document again.
    void shown();
    // "Seguir vendiendo" and the closing button.
    void close();
    void retry();

Q_SIGNALS:
    void changed();
    // The issuer let the sheet go; the presenter takes it down.
    void closeRequested();

private:
    QString activeStatus() const;

    // A process-wide singleton; QPointer only guards shutdown order.
    QPointer<FiscalIssuer> m_issuer;
    FiscalQueueModel* m_queueBlock = nullptr;
};
