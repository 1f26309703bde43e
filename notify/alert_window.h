#pragma once

#include <QWidget>

class QLabel;

// "Alert Notification": a small fixed window with a title and the notification text in a
// bordered, word-wrapped label. Deletes itself when closed.
//
// Controls are placed in twips and scaled by the screen's logical DPI, so the window keeps
// its proportions on any display; the objectNames are the designer names (Label1, Frame1,
// Label2). Each alert is a top-level window of its own that belongs to nobody.
class AlertWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AlertWindow(QWidget *parent = nullptr);

    void setSummaryText(const QString &text);
    QString summaryText() const;

    // Client size in twips.
    static constexpr int kClientWidthTwips = 4545;
    static constexpr int kClientHeightTwips = 2430;

protected:
    void showEvent(QShowEvent *event) override;

private:
    int m_dpi = 96;
    QLabel *m_summary = nullptr;

    int px(int twips) const;
};
