#pragma once

#include <QWidget>

#include <optional>

class CounterController;
class QHBoxLayout;
class QLabel;

// The repair desk's USB strip: whether an iPhone is connected, which one,
// its verdict grade, brand and model, colour, storage and IMEI, the Wi-Fi,
// radio and battery states and the verdict's fingerprint. Display only.
class POSUSBStrip : public QWidget
{
    Q_OBJECT
public:
    explicit POSUSBStrip(CounterController& pos, QWidget* parent = nullptr);

    // The colour name keeping only letters and white space.
    static QString colourText(const QString& colorName);
    // "523 ciclos · salud 87%", the present parts only; empty with neither.
    static QString batterySummary(std::optional<int> cycles, std::optional<int> health);
    // "OK", "Falla" or "—" for a part state.
    static QString flagWord(const std::optional<QString>& state);

    void refresh();
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CounterController& m_pos;
    QLabel* m_dot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_grade = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_details = nullptr;
    QHBoxLayout* m_detailsLayout = nullptr;
    QWidget* m_flags = nullptr;
    QHBoxLayout* m_flagsLayout = nullptr;
};
