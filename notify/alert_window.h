#pragma once

#include <QWidget>

class QLabel;

// "Alert Notification": a small fixed window with a title and the notification text in a
// bordered, word-wrapped label. Deletes itself when closed.
class AlertWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AlertWindow(QWidget *parent = nullptr);

    void setSummaryText(const QString &text);
    QString summaryText() const;

private:
    QLabel *m_summary = nullptr;
};
