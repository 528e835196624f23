#pragma once

#include "ui/OrbelSheet.h"

#include <QMap>

class OrbelCalendarField;
class QCheckBox;
class QPushButton;
struct RepairFilters;

// The repair list's filters: period, service type, stage, invoice link and
// sync state. Every control writes straight into the hub's filters
// (filtersEdited() follows each change), so the list behind follows at once;
// "Limpiar" resets them and stays open, "Aplicar" (Return) and the cross
// close. There is no cancel.
class RepairFiltersSheet : public OrbelSheet
{
    Q_OBJECT
public:
    // `filters` must outlive the sheet (it is the hub's).
    RepairFiltersSheet(RepairFilters* filters, QWidget* parent = nullptr);

    // The (raw value, label) lists of the four option rows.
    using Choices = QList<std::pair<QString, QString>>;
    static Choices serviceChoices();
    static Choices stageChoices();
    static Choices invoiceChoices();
    static Choices syncChoices();

Q_SIGNALS:
    void filtersEdited();

private:
    QWidget* segmented(const QString& name, QString RepairFilters::*field, const Choices& choices);
    QWidget* dateControl(const QString& title, const QString& name, bool from);
    void refresh();
    void edited();

    RepairFilters* m_filters;
    QMap<QString, QList<QPushButton*>> m_rows;
    QMap<QString, QString RepairFilters::*> m_fields;
    QMap<QString, Choices> m_choices;
    QCheckBox* m_fromToggle = nullptr;
    QCheckBox* m_toToggle = nullptr;
    OrbelCalendarField* m_fromField = nullptr;
    OrbelCalendarField* m_toField = nullptr;
};
