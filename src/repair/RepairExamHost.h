#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;

// What the USB exam and the panic pull of the job sheet wizard read from the
// wizard and report back to it. The wizard's state implements it; the exam
// knows nothing else of the wizard, so the two depend one way.
class RepairExamHost
{
public:
    using Exam = PanicIPhoneBridge::Exam;

    virtual AuthSession& session() const = 0;
    virtual std::optional<QString> token() const = 0;
    virtual qint64 contact() const = 0;
    virtual QString serial() const = 0;
    virtual void setSerial(const QString& text) = 0;
    virtual void setExam(const std::optional<Exam>& exam) = 0;
    virtual void setExamBusy(bool busy) = 0;
    virtual const QMap<QString, QString>& examHardware() const = 0;
    virtual void setExamHardware(const QMap<QString, QString>& marks) = 0;
    // Chooses (and creates when missing) the examined phone's brand, device
    // type and model.
    virtual QCoro::Task<> matchOrCreateCatalog(Exam exam) = 0;
    virtual bool panicBusy() const = 0;
    virtual void setPanicBusy(bool busy) = 0;
    virtual void setPanicMatches(const QList<QJsonObject>& matches) = 0;
    virtual void setPanicStatus(const QString& text) = 0;

protected:
    ~RepairExamHost() = default;
};
