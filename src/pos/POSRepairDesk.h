#pragma once

#include <QWidget>

#include <QHash>

class AtTagField;
class FlexibleRepairChips;
class CounterController;
class OrbelCalendarField;
class OrbelSelect;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The repair intake panel of the counter: status, serial or IMEI, warranty,
// equipment comment, brand and model, custom fields, reported defects with
// tag suggestions, the device checklist and an optional due date. Every
// field is the controller's; the panel only shows and writes them.
class POSRepairDesk : public QWidget
{
    Q_OBJECT
public:
    explicit POSRepairDesk(CounterController& pos, QWidget* parent = nullptr);

    void refresh();
    // "  ·  @ para etiquetas" appended when there are tag suggestions.
    static QString defectsPlaceholder(const QString& label, bool hasTags);

Q_SIGNALS:
    // The brand or the model was chosen here (the screen reloads the metadata).
    void repairModelPicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildCustomFields();

    CounterController& m_pos;
    QPushButton* m_header = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_action = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    OrbelSelect* m_status = nullptr;
    QLineEdit* m_serial = nullptr;
    QLabel* m_usbMark = nullptr;
    OrbelSelect* m_warranty = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    OrbelSelect* m_brand = nullptr;
    OrbelSelect* m_model = nullptr;
    QWidget* m_custom = nullptr;
    QHBoxLayout* m_customLayout = nullptr;
    QHash<qint64, QLineEdit*> m_customFields;
    QList<qint64> m_customIds;
    AtTagField* m_defects = nullptr;
    QWidget* m_checklist = nullptr;
    QLabel* m_checklistTitle = nullptr;
    FlexibleRepairChips* m_chips = nullptr;
    QCheckBox* m_useDue = nullptr;
    OrbelCalendarField* m_due = nullptr;
};
