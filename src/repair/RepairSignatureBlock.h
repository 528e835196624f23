#pragma once

#include <QWidget>

class AuthSession;
class QHBoxLayout;
class RepairMediaController;
struct RepairJob;

// The signature row of the job sheet page: signed or not (and when), "Firmar"
// or "Reemplazar" (the page opens the signature sheet) and "Borrar firma"
// (online only).
class RepairSignatureBlock : public QWidget
{
    Q_OBJECT

public:
    explicit RepairSignatureBlock(AuthSession& session, QWidget* parent = nullptr);

    RepairMediaController* controller() const { return m_controller; }
    void setJob(const RepairJob& job);

    static QColor fill(bool dark);

Q_SIGNALS:
    // "Firmar" or "Reemplazar": the page shows the signature sheet.
    void signRequested();
    void jobChanged(const QJsonObject& record);
    void errorOccurred(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    RepairMediaController* m_controller;
    QHBoxLayout* m_row = nullptr;
};
