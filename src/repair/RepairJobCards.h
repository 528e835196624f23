#pragma once

#include <QColor>
#include <QFrame>
#include <QJsonObject>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;
struct RepairJob;

// The read-only cards of the job sheet page and their building blocks. Every
// card of the page (the colleagues' panic, invoice and photo cards too) is
// framed by RepairCard so they look alike. Widgets only: the values come
// from RepairJobReaders.
class RepairCard : public QFrame
{
    Q_OBJECT
public:
    // A titled card: the title with its symbol in the accent colour, a
    // divider, then body(). An empty title gives a frame without header.
    RepairCard(const QString& title, const QString& icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QVBoxLayout* body() const { return m_body; }
    // Deletes what body() holds (for a card that is filled again).
    void clearBody();
    // The border: the neutral one by default.
    void setBorder(const QColor& color, qreal width);
    // A small text at the header's far end ("" hides it).
    void setTrailing(const QString& text);
    QString trailing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QString m_icon;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_trailing = nullptr;
    QVBoxLayout* m_body = nullptr;
    QColor m_border;
    qreal m_borderWidth = 1;
};

namespace RepairJobCards {

QColor cardFill(bool dark);
QColor cardBorder(bool dark);
QColor blockFill(bool dark);
// Takes every item out of `layout`; its widgets are deleted later.
void discard(QLayout* layout);
// "—" for an empty value.
QString shown(const QString& value);

// A framed card holding `content`.
RepairCard* section(const QString& title, const QString& icon, QWidget* content, QWidget* parent);
// Label left (secondary colour), value right, selectable; "—" when empty.
QWidget* pair(const QString& label, const QString& value, QWidget* parent);
// A caption over a value on a soft rounded box; "—" when empty.
QWidget* noteBlock(const QString& label, const QString& value, QWidget* parent);
// A note block whose value is hidden behind dots until "Mostrar" is pressed
// (the device PIN and unlock pattern are not shown to whoever passes by).
QWidget* secretBlock(const QString& label, const QString& value, QWidget* parent);
// One item of the overview strip.
QWidget* summary(const QString& title, const QString& value, const QString& icon, const QColor& color, QWidget* parent);

// Card contents, rebuilt from the job each time it changes.
QWidget* overview(const RepairJob& job, QWidget* parent);
QWidget* customerCard(const RepairJob& job, QWidget* parent);
QWidget* deviceCard(const RepairJob& job, QWidget* parent);
QWidget* diagnosisCard(const RepairJob& job, QWidget* parent);
QWidget* checklistCard(const RepairJob& job, QWidget* parent);
// The security and custom-field grid (the signature block goes under it).
QWidget* additionalGrid(const RepairJob& job, QWidget* parent);
QWidget* partsCard(const RepairJob& job, QWidget* parent);
// One checklist row with its verdict badge.
QWidget* inspection(const QString& label, const QString& state, QWidget* parent);
// The rows of the activity timeline (the header is the card's).
QWidget* activityRows(const QList<QJsonObject>& entries, QWidget* parent);
// Whether an activity entry is a status change (else a comment).
bool isStatusEntry(const QJsonObject& entry);

} // namespace RepairJobCards
