#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

class QGridLayout;

// The device checklist of a repair intake: one card per item with the
// buttons "Bueno" ("yes"), "Dañado" ("no") and "N/A" ("not_applicable").
// An item without an entry counts as "not_applicable". The states belong to
// the caller (statesChanged after every click).
class FlexibleRepairChips : public QWidget
{
    Q_OBJECT
public:
    explicit FlexibleRepairChips(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    void setStates(const QMap<QString, QString>& states);
    const QMap<QString, QString>& states() const { return m_states; }
    // The state shown for an item.
    QString stateOf(const QString& item) const;
    // What a click on a state button does.
    void choose(const QString& item, const QString& value);

Q_SIGNALS:
    void stateChosen(const QString& item, const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    QStringList m_items;
    QMap<QString, QString> m_states;
    QGridLayout* m_grid = nullptr;
    int m_columns = 0;
};
