#pragma once

#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// What the invoice paper's parts share: their colours and the few kinds of
// widget they are drawn with.
namespace invoicepaper {

QColor rgb(double r, double g, double b, double a = 1.0);
QString money(double amount);
QString l10n(const char* key);
QString text(const QJsonObject& o, const char* key);

struct Palette {
    bool dark = false;
    QColor window() const { return OrbelSurface::pageBackground(dark); }
    QColor panel(double light, double darkOpacity) const
    {
        return dark ? rgb(0.085, 0.11, 0.155, darkOpacity) : rgb(0.965, 0.975, 0.985, light);
    }
    QColor border() const { return OrbelSurface::sectionCardBorder(dark); }
    QColor ink() const { return OrbelSurface::ink(dark); }
    QColor paper() const { return dark ? rgb(0.065, 0.085, 0.125) : QColor(Qt::white); }
    QColor secondary() const { return OrbelSurface::secondaryText(dark); }
};

inline const QColor kSettled = rgb(0.16, 0.58, 0.36);
inline const QColor kOrange = QColor(242, 140, 40);
inline const QColor kRed = QColor(220, 53, 69);

// Server texts are shown as they are: a label would take a name for markup.
QLabel* plain(const QString& value, QWidget* parent, const QColor& color = {}, qreal scale = 1.0,
              QFont::Weight weight = QFont::Normal);
QWidget* card(QWidget* parent, const QString& name, const QColor& fill, int radius, const QColor& outline = {});
// A tint darkened (or lightened) until it reads on `ground`, with room for
// the soft edges of small type: the status colours as they are fall under
// 4.5:1 on the pale panels (green on white is 3.7:1).
QColor readable(const QColor& tint, const QColor& ground, double minimum = Contrast::kText + 0.3);
QColor payPillColor(const QString& payRaw);
QColor payMethodColor(const QString& method);
QLabel* pill(const QString& value, const QColor& tint, QWidget* parent, const QColor& ground, const QString& name = {});

// The paper's payments received and change given back, one tinted row each
// (nothing when none was received).
void addPayments(QVBoxLayout* column, QWidget* paper, const QJsonObject& source, const Palette& colors);
// The summary card: totals, what is paid and owed, a progress bar and the
// verdict under it.
void addTotals(QVBoxLayout* column, QWidget* paper, const QJsonObject& source, const Palette& colors);

} // namespace invoicepaper
