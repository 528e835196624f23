#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class QCheckBox;
class QWidget;

// What screenshot tests assert about a rendered screen, from the widgets
// themselves and the picture they painted: every text a user must read is
// there, reads against its background, fits its box, and Arabic mirrors.
namespace orbel::test {

// WCAG 2 contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// One widget that fails a check, named so a reader finds it.
struct ScreenFinding
{
    QString widget; // class, object name and text
    QString problem;
};

// The picture of a window with its open popups painted where they sit, as a
// user sees it.
QImage renderWithPopups(QWidget* window);

// Visible labels and buttons under `root` whose text reaches less than 4.5:1
// against the background painted behind it (3:1 for large text), and icons
// (label pixmaps, button icons) under 3:1. The foreground is the widget's
// palette colour (style sheets included) or its icon's colour; the background
// is the dominant colour of its box in `picture`, which shows `root` at
// `offset`. Disabled widgets and pictures of many colours (photos, artwork,
// the program's mark) are not judged.
QList<ScreenFinding> contrastFindings(QWidget* root, const QImage& picture, const QPoint& offset = {});

// The rows of visible item views under `root` (drawn by delegates, so not
// widgets of their own) whose text, read from `picture`, reaches less than
// 4.5:1 against the row, or cannot be told from it at all; and the fields a
// person types or chooses in (line edits with a frame, text boxes, spin
// boxes, combo boxes and the program's selects) whose edge, or fill, stands
// out from what surrounds them by less than 3:1.
QList<ScreenFinding> rowAndOutlineFindings(QWidget* root, const QImage& picture, const QPoint& offset = {});

// Visible one-line labels and buttons under `root` whose text is wider than
// the room they have, so it is cut or elided.
QList<ScreenFinding> clippedTexts(QWidget* root);

// Every visible text under `root` (labels, buttons, line edits), in no order.
QStringList visibleTexts(QWidget* root);

// Visible texts under `root` (and the program's selects' shown texts) that
// read exactly as the Spanish side of a row of the translation table whose
// Arabic differs: a label left untranslated when Arabic is chosen.
// ORBEL_ATLAS_DUMP=1 prints every text looked at, to find those left out of
// the table.
QStringList spanishLeftIn(QWidget* root);

// The texts of `texts` that read as Spanish once every text of `shopTexts` (the
// shop's own data, shown as the shop wrote it) is taken out of them: a word
// that only the Spanish side of the translation table uses, a common Spanish
// word, or a letter only Spanish writes (á, ñ, ¿...). For screens shown in
// English or Arabic.
QStringList spanishIn(const QStringList& texts, const QSet<QString>& shopTexts);

// The texts of `spanish` that read wrongly in `shown`: missing when Spanish is
// chosen, still there when another language is.
QStringList spanishTextsAmiss(const QStringList& shown, const QStringList& spanish, bool spanishChosen);

// Writes a picture as <dir>/<name>.png; returns the path, empty on failure.
QString saveScreenshot(const QImage& picture, const QString& dir, const QString& name);

// Paints `widget` once pending events have run and writes the picture as
// <dir>/<name>.png; a picture that cannot be written fails the test.
QImage grabScreenshot(QWidget& widget, const QString& dir, const QString& name);

// Most of the pixels sampled every `step` across `area` (every `stepDown`
// down it, when given) are within `tolerance` of `expected` in each channel:
// the area's background, not a border or a text across it.
bool mostlyColour(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 8, int step = 3,
                  int stepDown = 0);

// How many pixels of `area` (the part inside the picture) are within
// `tolerance` of `expected` in each channel: how much of a mark of that
// colour is drawn there.
int colourCount(const QImage& image, const QRect& area, const QColor& expected, int tolerance);

// The leftmost and rightmost columns of `area` holding ink: pixels whose
// lightness differs from `background` by more than `threshold` (0..255).
// {area.right() + 1, area.left() - 1} when nothing is drawn there.
std::pair<int, int> inkColumns(const QImage& image, const QRect& area, const QColor& background, int threshold = 60);

// Where two pictures of the same part differ by more than `tolerance` in a
// channel: their sizes, or how many pixels and the first of them with both
// colours; empty when they look the same.
QString imageDifference(const QImage& a, const QImage& b, int tolerance = 2);

// The colour most of the picture has, sampled on a grid: the page behind
// what is drawn on it.
QColor pageColour(const QImage& image);

// How far the drawn box of a check box stands out from `behind`: the
// strongest contrast along the box's edge in `picture`, which shows `root`.
// Below 3:1 an unticked box cannot be found.
double checkBoxOutlineContrast(const QImage& picture, QCheckBox* box, QWidget* root, const QColor& behind);

// Whether a filled button reads as one that cannot be pressed: its fill (the
// colour most of it shows) is a grey, not the accent or any other hue, and
// its label is fainter on it than on the accent. Prints what it saw when not.
bool looksDisabled(QWidget* button);
// Whether a button that cannot be pressed shows the program's one disabled
// grey as it is, not its own colour or that grey faded into what lies under
// it. Prints what it saw when not.
bool takesTheDisabledGrey(QWidget* button, bool dark);

// Each label named in `names` (under `root`, shown in `picture`) is visible,
// says something, and reads against what is painted behind it; what fails,
// one readable line each (empty when all read).
QStringList unreadableLabels(QWidget* root, const QImage& picture, const QStringList& names);

// How the text or symbol of a control reads as drawn, enabled or not: its
// strongest ink in `picture` (a picture of the control alone) against the
// fill most of it shows, inside its border. 1 when nothing is drawn on it.
double drawnContrast(const QImage& picture);

// Readable lines for a failure message.
std::string describe(const QList<ScreenFinding>& findings);

} // namespace orbel::test
