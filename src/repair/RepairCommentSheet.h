#pragma once

#include "repair/RepairActionSheet.h"

class QPlainTextEdit;
class RepairJobDetailController;
class RepairPayButton;

// "Añadir comentario": a free comment for the job sheet's history. Edits
// the page controller's note; closes through the controller.
class RepairCommentSheet : public RepairActionSheet
{
    Q_OBJECT
public:
    explicit RepairCommentSheet(RepairJobDetailController& controller, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    RepairPayButton* publishButton() const { return m_publish; }

protected:
    void reject() override;

private:
    void refresh();

    RepairJobDetailController& m_controller;
    QPlainTextEdit* m_editor = nullptr;
    RepairPayButton* m_publish = nullptr;
};
