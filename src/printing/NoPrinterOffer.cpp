#include "NoPrinterOffer.h"
#include "ui/SheetPresenter.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace NoPrinterOffer {

namespace {

Chooser& chooser()
{
    static Chooser instance;
    return instance;
}

} // namespace

QString whereToSetAPrinter()
{
    return QStringLiteral("Este equipo no tiene ninguna impresora. Añádala en la configuración de impresoras del "
                          "sistema y elíjala en Ajustes de impresión (menú de la cuenta).");
}

QString choosePdfTarget(QWidget* parent, const QString& suggestedName)
{
    if (chooser())
        return chooser()(suggestedName);
    QMessageBox ask(QMessageBox::Information, QStringLiteral("Sin impresora"), whereToSetAPrinter(), QMessageBox::NoButton,
                    parent);
    ask.setObjectName(QStringLiteral("noPrinterOffer"));
    ask.setInformativeText(QStringLiteral("Puede guardar el documento como PDF para imprimirlo en otro equipo o enviarlo."));
    QPushButton* save = ask.addButton(QStringLiteral("Guardar como PDF"), QMessageBox::AcceptRole);
    ask.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    ask.setDefaultButton(save);
    SheetPresenter::present(&ask);
    ask.exec();
    if (ask.clickedButton() != save)
        return {};
    // The program's own dialog, so every label is in Spanish whatever the desktop.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(parent, QStringLiteral("Guardar como PDF"), folder + QLatin1Char('/') + suggestedName,
                       QStringLiteral("Documento PDF (*.pdf)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Carpeta:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Guardar"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    SheetPresenter::present(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void setChooser(Chooser replacement)
{
    chooser() = std::move(replacement);
}

QString savePdfAs(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("No se pudo leer el PDF exportado.");
    const QByteArray data = in.readAll();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return QStringLiteral("No se pudo guardar el PDF en ") + target + QStringLiteral(". El archivo anterior no se tocó.");
    return {};
}

} // namespace NoPrinterOffer
