#pragma once

#include "repair/RepairJob.h"
#include "repair/RepairJobEditController.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class AuthSession;
class MobilePhotoBridge;
class OrbelCalendarField;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class RepairEditText;
class RepairPayButton;
class RepairSecretField;

// The edit sheet of an existing job sheet: a header with "Cerrar", four step
// tabs, the step's page in a scroll area and a footer with "Anterior",
// "Guardar cambios" and "Siguiente". Fills the area it is given; its
// presenter removes it after onSaved or onCancel. The phone photo server runs
// for the sheet's photo session while the sheet is shown. Every rule lives in
// its RepairJobEditController.
class RepairJobEditSheet : public QWidget
{
    Q_OBJECT
public:
    RepairJobEditSheet(RepairJob job, AuthSession& session, RepairJobEditController::SavedCallback onSaved,
                       RepairJobEditController::CancelCallback onCancel, QWidget* parent = nullptr);
    ~RepairJobEditSheet() override;

    RepairJobEditController* controller() const { return m_controller; }
    // Tests serve photos from their own bridge; by default the program's one.
    void setPhotoBridge(MobilePhotoBridge* bridge);

    // The sheet's palette (light, dark).
    static QColor background(bool dark);
    static QColor text(bool dark);
    static QColor bar(bool dark);
    static QColor card(bool dark);
    static QColor outline(bool dark);
    static QColor closeColor() { return QColor::fromRgbF(0.70f, 0.22f, 0.22f); }
    static QColor backColor() { return QColor::fromRgbF(0.43f, 0.27f, 0.82f); }
    // The wizard's save green: deep enough for the white title to read.
    static QColor saveColor() { return QColor::fromRgbF(0.03f, 0.48f, 0.28f); }
    static QColor nextColor() { return QColor::fromRgbF(0.10f, 0.42f, 0.40f); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTabs();
    QWidget* buildFooter();
    QWidget* identityStep();
    QWidget* equipmentStep();
    QWidget* diagnosisStep();
    QWidget* deliveryStep();
    QWidget* editSection(const QString& title, const QString& symbol, QWidget* content);
    QWidget* editField(const QString& label, QWidget* control);
    QWidget* errorLine(const QString& name);
    QComboBox* picker(const QString& name, const QString& first);
    void fillPicker(QComboBox* picker, const QString& key, qint64 selected);
    void refresh();
    void refreshOptions();
    void applyLook();
    bool dark() const;

    RepairJobEditController* m_controller = nullptr;
    QPointer<MobilePhotoBridge> m_bridge;
    bool m_bridgeStarted = false;

    QLabel* m_subtitle = nullptr;
    QList<QAbstractButton*> m_tabs;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    RepairPayButton* m_back = nullptr;
    RepairPayButton* m_save = nullptr;
    RepairPayButton* m_next = nullptr;
    QList<QLabel*> m_errors;
    QList<QLabel*> m_captions;
    QList<QWidget*> m_bars;
    // Rounded boxes: the cards and the header's icon tile.
    QList<QWidget*> m_boxes;
    QList<QWidget*> m_valueBoxes;

    QLineEdit* m_serial = nullptr;
    QComboBox* m_brand = nullptr;
    QComboBox* m_device = nullptr;
    QComboBox* m_model = nullptr;
    RepairEditText* m_defects = nullptr;
    RepairEditText* m_condition = nullptr;
    RepairEditText* m_configuration = nullptr;
    RepairSecretField* m_password = nullptr;
    RepairSecretField* m_pattern = nullptr;
    QComboBox* m_status = nullptr;
    OrbelCalendarField* m_delivery = nullptr;
    QLineEdit* m_cost = nullptr;
    QComboBox* m_technician = nullptr;
    RepairEditText* m_comment = nullptr;
    QWidget* m_photoHost = nullptr;
};
