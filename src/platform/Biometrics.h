#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace platform {

// Quick sign-in with a fingerprint: fprintd over the system D-Bus. Where no
// fprintd answers, no reader is present or the user has no enrolled finger,
// it reports itself unavailable and every evaluation fails quietly.
//
// Main thread. Methods are virtual so that screens can be driven with a
// reader of their own where none exists.
class Biometrics : public QObject
{
    Q_OBJECT
public:
    explicit Biometrics(QObject* parent = nullptr);
    ~Biometrics() override;

    static Biometrics& shared();

    // Asked afresh on every call: a reader may have been plugged in or a
    // finger enrolled since the last time.
    virtual bool canEvaluate();
    // Asks for a finger; true only for a match. Refusal, cancellation,
    // time-out and an absent service all give false. `reason` is what the
    // prompt would say; fprintd shows no prompt of its own.
    virtual QCoro::Task<bool> evaluate(QString reason);

    // Time allowed for one verification before it counts as refused.
    static constexpr int verifyTimeoutMs = 30000;
};

} // namespace platform
