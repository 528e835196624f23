#pragma once

#include "device/PanicIPhoneBridge.h"
#include "repair/RepairOption.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class RepairEditorController;

// Chooses the brand, device type and model of an examined phone in the job
// sheet wizard, creating what the catalogue lacks: on the server when signed
// in and online, else as options known only to this wizard (negative ids).
// Reports nothing: every failure falls back to the next rule. The wizard
// serialises runs. Main thread; the wizard's lists and choices are read
// afresh after every wait, and a run stops when the wizard is gone.
class RepairCatalogMatcher : public QObject
{
    Q_OBJECT
public:
    explicit RepairCatalogMatcher(RepairEditorController& editor, QObject* parent = nullptr);

    QCoro::Task<> matchOrCreateCatalog(PanicIPhoneBridge::Exam exam);
    // Merges the server's device types into the wizard's list (signed in
    // and online only; a failure leaves the list as it is).
    QCoro::Task<> loadDeviceCategories();
    // POSTs a brand ("brand"), device type ("device") or model (any other
    // kind) and adds it to its list; the new id, or nothing.
    QCoro::Task<std::optional<qint64>> createCatalogItem(QString kind, QString name, QJsonObject extra);

    // The id of the option of `list` that fits `name`, else of a new
    // local-only option appended to it (raw = extra + id, name, "local_only").
    static qint64 appendLocal(QList<RepairOption>& list, const QString& name, const QJsonObject& extra = {});

private:
    std::optional<QString> bearer() const;

    QPointer<RepairEditorController> m_editor;
};
