#pragma once

#include "repair/RepairActionSheet.h"

#include <QList>

class OrbelSelect;
class QPlainTextEdit;
class QStackedWidget;
class RepairJobDetailController;
class RepairPayButton;

// "Cambiar estado": the stage chooser (a searchable select and the stages
// grouped "En proceso" / "Finalizados"), the update note and the save. Edits
// the page controller's statusID and note; closes through the controller.
class RepairStatusSheet : public RepairActionSheet
{
    Q_OBJECT
public:
    explicit RepairStatusSheet(RepairJobDetailController& controller, QWidget* parent = nullptr);

    OrbelSelect* select() const { return m_select; }
    QPlainTextEdit* noteEditor() const { return m_note; }
    RepairPayButton* saveButton() const { return m_save; }
    // The stage buttons, in order ("En proceso" first).
    QList<QAbstractButton*> stageButtons() const { return m_stages; }
    // Whether the options are still loading ("Cargando estados…").
    bool isLoading() const;

protected:
    void reject() override;

private:
    void refresh();
    void rebuildGroups();

    RepairJobDetailController& m_controller;
    QStackedWidget* m_chooser = nullptr;
    OrbelSelect* m_select = nullptr;
    QWidget* m_groups = nullptr;
    QList<QAbstractButton*> m_stages;
    QList<qint64> m_shownIds;
    QPlainTextEdit* m_note = nullptr;
    RepairPayButton* m_save = nullptr;
};
