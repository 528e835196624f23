/*
 * Edits a comment whose text lives in the controller: each keystroke is passed to setNote(), and
 * the sheet opens with whatever note() holds. The controller's changed signal runs refresh(),
 * which brings the error, the publish button and the editor's lock up to date. Cancel only lowers
 * the controller's show flag, while reject() also closes the sheet itself.
 */
#include "RepairCommentSheet.h"

#include "RepairJobDetailController.h"
#include "RepairPayButton.h"
#include "ui/L10n.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

RepairCommentSheet::RepairCommentSheet(RepairJobDetailController& controller, QWidget* parent)
    : RepairActionSheet(L10n::t(QStringLiteral("rjd.addComment")), L10n::t(QStringLiteral("rjd.commentHint")),
                        QStringLiteral("text.bubble.fill"), parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("repairCommentSheet"));
    m_editor = new QPlainTextEdit(body());
    m_editor->setObjectName(QStringLiteral("commentEditor"));
    m_editor->setMinimumHeight(150);
    // Filled before textChanged is connected, so loading the note doesn't write it back to the
    // controller.
    m_editor->setPlainText(m_controller.note());
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_controller.setNote(m_editor->toPlainText()); });
    content()->addWidget(m_editor);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = repairPayButton(L10n::t(QStringLiteral("common.cancel")), QStringLiteral("xmark"), repairUnderWhite(QColor(128, 134, 145)), true,
                                   [this] { m_controller.setShowComment(false); }, body());
    cancel->setObjectName(QStringLiteral("commentCancel"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    m_publish = repairPayButton(L10n::t(QStringLiteral("rjd.publish")), QStringLiteral("paperplane.fill"),
                                repairUnderWhite(QColor::fromRgbF(0.0f, 0.48f, 0.86f)), false, [this] { m_controller.publishComment(); }, body());
    m_publish->setObjectName(QStringLiteral("commentPublish"));
    buttons->addWidget(m_publish);
    content()->addLayout(buttons);

    connect(&m_controller, &RepairJobDetailController::changed, this, &RepairCommentSheet::refresh);
    // The signal reports later changes only, so the starting state is applied by hand.
    refresh();
}

void RepairCommentSheet::reject()
{
    // Without this the controller would still count the sheet as shown after it was dismissed.
    m_controller.setShowComment(false);
    RepairActionSheet::reject();
}

void RepairCommentSheet::refresh()
{
    setError(m_controller.error().value_or(QString()));
    m_publish->setText(m_controller.busy() ? L10n::t(QStringLiteral("common.saving")) : L10n::t(QStringLiteral("rjd.publish")));
    m_publish->setEnabled(m_controller.canPublishComment());
    // Read-only and not disabled, so the text can still be read and selected while it is being
    // saved.
    m_editor->setReadOnly(m_controller.busy());
}
