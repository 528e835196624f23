#include "UpdateNotesDialog.h"

#include "MainShellController.h"
#include "UpdateChecker.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

UpdateNotesDialog::UpdateNotesDialog(MainShellController& controller, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("updateNotesDialog"));
    SheetPresenter::present(this);
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 380);
    const auto release = UpdateChecker::shared().available();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    auto* titleRow = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Novedades"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titles->addWidget(title);
    auto* version = new QLabel(release ? QStringLiteral("OrbelPos ") + release->version : QString(), this);
    version->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(version);
    titleRow->addLayout(titles, 1);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setFlat(true);
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    auto* notes = new QPlainTextEdit(release ? release->notes : QString(), this);
    notes->setObjectName(QStringLiteral("updateNotesText"));
    notes->setReadOnly(true);
    column->addWidget(notes, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* later = new QPushButton(QStringLiteral("Más tarde"), this);
    later->setFlat(true);
    auto* open = new QPushButton(QStringLiteral("Abrir descarga"), this);
    open->setDefault(true);
    buttons->addWidget(later);
    buttons->addWidget(open);
    column->addLayout(buttons);

    MainShellController* shell = &controller;
    connect(close, &QPushButton::clicked, this, [shell] { shell->setShowUpdateNotes(false); });
    connect(later, &QPushButton::clicked, this, [shell] {
        shell->setShowUpdateNotes(false);
        UpdateChecker::shared().remindLater();
    });
    connect(open, &QPushButton::clicked, this, [shell] {
        shell->setShowUpdateNotes(false);
        UpdateChecker::shared().openDownload();
    });
    connect(this, &QDialog::rejected, this, [shell] { shell->setShowUpdateNotes(false); });
}

UpdateNotesDialog::~UpdateNotesDialog() = default;
