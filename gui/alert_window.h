#pragma once

#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QDateTime;
class QGroupBox;
class QLabel;
class QLocale;
class QPushButton;
class QScrollArea;

// "Alert Notification": a window with a title and the notification text in a bordered label,
// the event's time under it when there is one, and a row of buttons: Snooze with its choice of
// delay when the alert may come back, and Close. Escape closes it too. Deletes itself when
// closed.
//
// Controls are placed in twips and scaled by the screen's logical DPI, so the window keeps
// its proportions on any display; the objectNames are the designer names (Label1, Frame1,
// Label2 and those of AlertIds). The user cannot resize it: a notice too long for the label
// makes the label, and the window with it, taller, up to two thirds of the screen's height;
// beyond that the notice scrolls. Each alert is a top-level window of its own that belongs to
// nobody. It opens centred on the screen, or, where another alert window already is, one step
// down and right of it and so on (a cascade), so that none hides another.
class AlertWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AlertWindow(QWidget *parent = nullptr);

    void setSummaryText(const QString &text);
    QString summaryText() const;

    // The line under the notice saying when the event is, told against `now` to leave out the
    // day when it is today. An invalid moment takes the line away.
    void setEventTime(const QDateTime &moment, const QDateTime &now);
    QString eventTimeText() const;

    // Offers Snooze: the callback gets the chosen delay in minutes, then the window closes.
    // An empty callback takes the offer away.
    void setSnooze(std::function<void(int minutes)> onSnooze);

    // Client width in twips; the height follows the contents.
    static constexpr int kClientWidthTwips = 4545;
    // How far a window opens from another already where it would open, across and down.
    static constexpr int kCascadeStepTwips = 450;
    // The delays Snooze offers, in minutes, first one chosen.
    static constexpr std::array<int, 5> kSnoozeMinutes{5, 10, 15, 30, 60};

    // The moment in local time in the locale's short format; the day comes first unless it is
    // the day of `now`.
    static QString formatEventTime(const QDateTime &moment, const QDateTime &now,
                                   const QLocale &locale);
    // Where a window whose frame has size `frame` opens after one whose frame's top-left is at
    // `previous`: `step` further right and down, starting again at the left or top edge of
    // `area` where it would go past the right or bottom edge.
    static QPoint cascadeStep(QPoint previous, QSize frame, const QRect &area, int step);

protected:
    void showEvent(QShowEvent *event) override;

private:
    int m_dpi = 96;
    QGroupBox *m_frame = nullptr;
    QLabel *m_summary = nullptr;
    QScrollArea *m_summaryScroll = nullptr;
    QLabel *m_eventTime = nullptr;
    QComboBox *m_snoozeChoice = nullptr;
    QPushButton *m_snoozeButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    std::function<void(int minutes)> m_onSnooze;

    int px(int twips) const;
    void layOut();
    void placeOnScreen();
    void keepOnScreen();
    bool nearAnotherAlert(QPoint topLeft, int step) const;
    void snooze();
};
