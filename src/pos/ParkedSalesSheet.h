#pragma once

#include "ui/OrbelSheet.h"

#include <QJsonObject>
#include <QList>

#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;

// The sales held (suspended) on the server, newest first, one page of 40;
// choosing one hands its record and id to the presenter, which closes the
// sheet and loads the sale at the counter.
class ParkedSalesSheet : public OrbelSheet
{
    Q_OBJECT
public:
    struct Row {
        qint64 id = 0;
        QString invoice;
        QString contact;
        double total = 0;
        QString date;
        QJsonObject raw;
    };
    enum class State { loading, failed, empty, list };

    ParkedSalesSheet(std::optional<QString> token, QWidget* parent = nullptr);

    // A row from one record; none without a readable id.
    static std::optional<Row> rowOf(const QJsonObject& record);

    State state() const { return m_state; }
    const QList<Row>& rows() const { return m_rows; }
    QListWidget* list() const { return m_list; }
    // Loads once each time the sheet is shown.
    void load();

Q_SIGNALS:
    void opened(const QJsonObject& record, qint64 id);
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setState(State state);

    std::optional<QString> m_token;
    State m_state = State::loading;
    QList<Row> m_rows;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_message = nullptr;
    QListWidget* m_list = nullptr;
    quint64 m_generation = 0;
    bool m_opened = false;
};
