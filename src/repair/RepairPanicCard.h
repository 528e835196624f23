#pragma once

#include <QWidget>

class AppNav;
class AuthSession;
class QVBoxLayout;
class RepairPanicController;
struct RepairJob;

// "Informe Panic vinculado": the analyses linked to the job sheet, each with
// "Ver informe" and "Desvincular", or a pointer to the panic analyzer. Hidden
// for a user without a panic permission. Redrawn from its controller.
class RepairPanicCard : public QWidget
{
    Q_OBJECT

public:
    RepairPanicCard(AuthSession& session, AppNav& nav, QWidget* parent = nullptr);

    RepairPanicController* controller() const { return m_controller; }
    void setJob(const RepairJob& job);
    // Whether the card is shown at all (the user may see panic analyses).
    bool shouldShow() const;

Q_SIGNALS:
    void errorOccurred(const QString& message);
    void visibilityWanted(bool visible);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* emptyRow();
    QWidget* reportRow(const class QJsonObject& analysis, int index);

    AuthSession& m_session;
    RepairPanicController* m_controller;
    QVBoxLayout* m_rows = nullptr;
};
