#pragma once

#include <QScrollArea>

class PanicAnalyzerController;
class QVBoxLayout;

// The right-hand side of the analysis tab: the USB exam card (while a phone
// is connected or an exam is held), then the empty state or the report of
// the analysis on show: headline with severity, counts and gauge, device
// chips, the panic excerpt and one card per finding. Reads the controller
// only; rebuilt (once per event loop turn) whenever what it shows changes.
class PanicReportPane : public QScrollArea
{
    Q_OBJECT
public:
    explicit PanicReportPane(PanicAnalyzerController& controller, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* examCard();
    QWidget* hardwareRow(const QString& id, const QString& title, const QString& icon);
    QWidget* emptyState();
    QWidget* hero();
    QWidget* excerptCard();
    QWidget* diagnosisCard(int number, const class QJsonObject& finding);

    PanicAnalyzerController& m_controller;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    bool m_pending = false;
};
