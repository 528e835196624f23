/*
 * Turns a print without a printer into a saved PDF. choosePdfTarget asks the user, first whether
 * and then where to save, and returns a path; savePdfAs then copies a finished PDF there, and
 * savedAt words the confirmation. An empty path means the user declined, while an empty text from
 * savePdfAs means success. The only shared state is the replaceable chooser, which stands in for
 * both dialogs.
 */
#include "NoPrinterOffer.h"
#include "ui/SheetPresenter.h"
#include "ui/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace NoPrinterOffer {

namespace {

Chooser& chooser()
{
    // Starts empty, which means the real dialogs are used. It is created on first use, so
    // setChooser may be called at any time.
    static Chooser instance;
    return instance;
}

} // namespace

QString whereToSetAPrinter()
{
    return L10n::t(QStringLiteral("print.noPrinterAnywhere"));
}

QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A folder that is not there would leave the dialog in the program's
    // working folder.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString savedAt(const QString& path)
{
    return L10n::t(QStringLiteral("print.savedPdfAt")).arg(QDir::toNativeSeparators(path));
}

QString choosePdfTarget(QWidget* parent, const QString& suggestedName)
{
    if (chooser())
        return chooser()(suggestedName);
    QMessageBox ask(QMessageBox::Information, L10n::t(QStringLiteral("print.noPrinterTitle")), whereToSetAPrinter(), QMessageBox::NoButton,
                    parent);
    ask.setObjectName(QStringLiteral("noPrinterOffer"));
    ask.setInformativeText(L10n::t(QStringLiteral("print.offerPdf")));
    QPushButton* save = ask.addButton(L10n::t(QStringLiteral("print.saveAsPdf")), QMessageBox::AcceptRole);
    ask.addButton(L10n::t(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    ask.setDefaultButton(save);
    SheetPresenter::present(&ask);
    ask.exec();
    // Cancel, Escape and closing the box all end here, since only the save button counts as
    // consent.
    if (ask.clickedButton() != save)
        return {};
    // The program's own dialog, so every label reads in the chosen language whatever the desktop.
    const QString folder = startFolder();
    QFileDialog dialog(parent, L10n::t(QStringLiteral("print.saveAsPdf")), folder + QLatin1Char('/') + suggestedName,
                       L10n::t(QStringLiteral("print.pdfFilter")));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the typed name has no suffix, so "factura" is saved as "factura.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setLabelText(QFileDialog::LookIn, L10n::t(QStringLiteral("print.dialogFolder")));
    dialog.setLabelText(QFileDialog::FileName, L10n::t(QStringLiteral("print.dialogName")));
    dialog.setLabelText(QFileDialog::FileType, L10n::t(QStringLiteral("print.dialogType")));
    dialog.setLabelText(QFileDialog::Accept, L10n::t(QStringLiteral("common.save")));
    dialog.setLabelText(QFileDialog::Reject, L10n::t(QStringLiteral("common.cancel")));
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
        return L10n::t(QStringLiteral("pdf.exportUnreadable"));
    // The source is read whole before the target is opened.
    const QByteArray data = in.readAll();
    QSaveFile out(target);
    // QSaveFile writes to a temporary file and puts it in place only at commit. A short write or a
    // failed commit therefore leaves an existing file at the target as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return L10n::t(QStringLiteral("pdf.notSavedAt")).arg(target);
    return {};
}

} // namespace NoPrinterOffer
