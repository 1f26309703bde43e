#include "alert_window.h"

#include <QLabel>

// Placeholder until the alert window lands.
AlertWindow::AlertWindow(QWidget *parent) : QWidget(parent), m_summary(new QLabel(this)) {}
void AlertWindow::setSummaryText(const QString &text) { m_summary->setText(text); }
QString AlertWindow::summaryText() const { return m_summary->text(); }
