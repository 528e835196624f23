#pragma once

#include "repair/RepairJob.h"
#include "repair/RepairOption.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AuthSession;

// The state and rules of the edit sheet of one existing job sheet, apart from
// its widgets: the fields seeded from the record, the four steps, the save
// gate, and the save itself (PUT at once when signed in and online, else the
// local copy and a "repair_update" outbox row), which also binds the photos
// a phone sent under this sheet's photo session. Nothing is written before
// the save. Main thread.
class RepairJobEditController : public QObject
{
    Q_OBJECT
public:
    using SavedCallback = std::function<void(const QJsonObject&)>;
    using CancelCallback = std::function<void()>;

    // `onSaved` gets the record as it now stands (the server's reply online,
    // the local copy offline); it is called even when the sheet was closed
    // while the request ran. `onCancel` is the close button's.
    RepairJobEditController(RepairJob job, AuthSession& session, SavedCallback onSaved, CancelCallback onCancel,
                            QObject* parent = nullptr);
    ~RepairJobEditController() override;

    static const QStringList titles;
    static const QString storeFailure;

    // ---- readers of the record ----
    // The options of one list of the stored repair metadata, read anew at
    // each call: objects without an integer "id" are left out; the name is
    // "name", else "first_name" and "last_name" joined by a blank.
    static QList<RepairOption> options(const QString& key);
    // "delivery_date" as "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd" (this
    // computer's time zone) or ISO 8601 with a zone or a fraction of a second;
    // none for anything else.
    static std::optional<QDateTime> readDeliveryDate(const QJsonValue& value);

    const RepairJob& job() const { return m_job; }
    AuthSession& session() const { return m_session; }
    QString photoSessionID() const { return m_photoSessionID; }

    // ---- steps ----
    int step() const { return m_step; }
    void setStep(int step);
    void back();
    void next();
    bool canGoBack() const { return m_step >= 1; }
    bool showsNext() const { return m_step <= 2; }
    // "<number> · Paso <n> de 4".
    QString subtitle() const;
    QString customerText() const;

    // ---- fields ----
    qint64 statusID() const { return m_statusID; }
    qint64 brandID() const { return m_brandID; }
    qint64 deviceID() const { return m_deviceID; }
    qint64 modelID() const { return m_modelID; }
    qint64 technicianID() const { return m_technicianID; }
    QString serial() const { return m_serial; }
    QString defects() const { return m_defects; }
    QString condition() const { return m_condition; }
    QString configuration() const { return m_configuration; }
    QString password() const { return m_password; }
    QString pattern() const { return m_pattern; }
    QString comment() const { return m_comment; }
    QDateTime delivery() const { return m_delivery; }
    // False while the record had no readable date and the user set none:
    // the update then leaves the stored date alone.
    bool sendsDelivery() const { return m_deliveryRead || m_deliveryEdited; }
    double cost() const { return m_cost; }

    void setStatusID(qint64 id);
    void setBrandID(qint64 id);
    void setDeviceID(qint64 id);
    void setModelID(qint64 id);
    void setTechnicianID(qint64 id);
    void setSerial(const QString& text);
    void setDefects(const QString& text);
    void setCondition(const QString& text);
    void setConfiguration(const QString& text);
    void setPassword(const QString& text);
    void setPattern(const QString& text);
    void setComment(const QString& text);
    void setDelivery(const QDateTime& date);
    // A text that is no number arrives as NaN and is refused by the save.
    void setCost(double cost);

    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // Not busy, a status chosen and a serial that is not blank.
    bool canSave() const;

    // ---- save ----
    // The update body: the loaded record with the fields the user changed
    // written over it, and the update note.
    QJsonObject updateBody() const;
    // The same changes written over `base`: the sheet as the server holds it
    // now, so that what another desk saved since the sheet was read stays.
    QJsonObject updateBodyOver(const QJsonObject& base) const;
    // The record kept offline: the job's record with the body laid over it,
    // "status_name" and the "status" object following the chosen option.
    QJsonObject localRecord(const QJsonObject& body) const;
    // Runs the save to its end; does nothing while one runs or the gate is shut.
    QCoro::Task<> save();
    void cancel();

Q_SIGNALS:
    // Any value above changed.
    void changed();

private:
    void set(QString& field, const QString& value);
    void set(qint64& field, qint64 value);
    void finish(std::optional<QString> error);
    // The form's fields as sent: the fixed keys, then the ids above zero.
    QJsonObject formBody() const;
    // The "status" object and "status_name" follow the chosen status.
    void followStatus(QJsonObject& record) const;

    RepairJob m_job;
    // formBody() as the sheet opened: tells a change from a value only shown.
    QJsonObject m_openedForm;
    AuthSession& m_session;
    SavedCallback m_onSaved;
    CancelCallback m_onCancel;
    QString m_photoSessionID;
    int m_step = 0;
    qint64 m_statusID = 0;
    qint64 m_brandID = 0;
    qint64 m_deviceID = 0;
    qint64 m_modelID = 0;
    qint64 m_technicianID = 0;
    QString m_serial;
    QString m_defects;
    QString m_condition;
    QString m_configuration;
    QString m_password;
    QString m_pattern;
    QString m_comment;
    QDateTime m_delivery;
    bool m_deliveryRead = false;
    bool m_deliveryEdited = false;
    double m_cost = 0;
    bool m_busy = false;
    std::optional<QString> m_error;
};
