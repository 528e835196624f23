#pragma once

#include <QString>

#include <functional>

class QWidget;

// What printing offers when this computer has no printer at all: the
// document saved as a PDF, through the program's own dialog in the chosen
// language, and where a printer is set up. Main thread.
namespace NoPrinterOffer {

// Said wherever a print finds no printer.
QString whereToSetAPrinter();

// Where a save dialog starts: the user's documents folder, or the home
// folder while there is none.
QString startFolder();

// Said once a document went into a PDF file: where it is, in the chosen language.
QString savedAt(const QString& path);

// Asks whether to save the document as a PDF and where; the path chosen,
// or empty when the user declines. `suggestedName` is the file's name.
QString choosePdfTarget(QWidget* parent, const QString& suggestedName);

// Replaces the two dialogs (tests): gets the suggested name, returns the
// path or empty. An empty function restores the dialogs.
using Chooser = std::function<QString(const QString& suggestedName)>;
void setChooser(Chooser chooser);

// Copies the PDF at `source` to `target`, replacing a file there only once
// the copy is whole. An empty text on success, else why, in the chosen language.
QString savePdfAs(const QString& source, const QString& target);

} // namespace NoPrinterOffer
