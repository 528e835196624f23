#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

class OrbelRepairSelect;
class OrbelUSBVerdictBanner;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class RepairEditorController;
class RepairPayButton;
class RepairWizardExam;

// The wizard's second step while a phone is on USB or examined: the USB
// status with "Volver a leer", the serial field and the brand, device type
// and model selects, the verdict and readings of the exam, the fifteen
// function checks, and the optional panic pull with its findings. Shows the
// controller's values and hands every edit back; keeps no state of its own.
class RepairExamStep : public QWidget
{
    Q_OBJECT
public:
    RepairExamStep(RepairEditorController& editor, RepairWizardExam& work, QWidget* parent = nullptr);

    // The tile colour of the readings and the function checks.
    static QColor tileColor(bool dark);
    // The dot of the USB status line.
    static QColor usbDotColor(bool connected, bool dark);
    // The fill of "Volver a leer".
    static QColor actionColor();

public Q_SLOTS:
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildIdentity();
    QWidget* buildFunctions();
    QWidget* buildPanic();
    void refreshReadings();
    void refreshChecks();
    void refreshFindings();

    QPointer<RepairEditorController> m_editor;
    QPointer<RepairWizardExam> m_work;
    bool m_refreshing = false;

    QLabel* m_dot = nullptr;
    QLabel* m_deviceLine = nullptr;
    QLabel* m_hintLine = nullptr;
    RepairPayButton* m_reread = nullptr;
    QLineEdit* m_serial = nullptr;
    OrbelRepairSelect* m_brand = nullptr;
    OrbelRepairSelect* m_device = nullptr;
    OrbelRepairSelect* m_model = nullptr;
    QWidget* m_summary = nullptr;
    OrbelUSBVerdictBanner* m_verdict = nullptr;
    QLabel* m_examTitle = nullptr;
    QGridLayout* m_readings = nullptr;
    QString m_readingsShown;

    struct Tile {
        QWidget* tile = nullptr;
        QLabel* autoBadge = nullptr;
        QHBoxLayout* choices = nullptr;
        QString shown; // choice value and scheme the chips were made for
    };
    QHash<QString, Tile> m_tiles;

    QLabel* m_panicStatus = nullptr;
    RepairPayButton* m_panicButton = nullptr;
    QVBoxLayout* m_findings = nullptr;
    QList<QJsonObject> m_findingsShown;
    bool m_findingsDark = false;
};
