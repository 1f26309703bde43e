#include "notify/alert_window.h"

#include "notify/alert_ids.h"
#include "platform/window_placement.h"

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>

namespace {

// The program's own words, kept exactly as they stand, typos included.
const QString kWindowTitle = QStringLiteral("Alert Notification");
const QString kTitleText = QStringLiteral("Brindlecap Alert Notification");
const QString kSummaryFrameTitle = QStringLiteral("Alert Summary");

QFont layoutFont(int pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

} // namespace

AlertWindow::AlertWindow(QWidget *parent) : QWidget(parent)
{
    // A window even when given a parent: every alert stands on its own in the taskbar.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Alerts come and go on their own; the last one closing is no reason to end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(kWindowTitle);

    m_dpi = logicalDpiX();
    setFixedSize(px(kClientWidthTwips), px(kClientHeightTwips));
    // The layout was made for 8-point MS Sans Serif. Where that font is missing, Arial (or its
    // metric twin Liberation Sans) keeps the texts about as wide; the generic sans-serif
    // fallback is wider and would push the title out of its label and the test notice out
    // of the summary.
    setFont(layoutFont(8));

    auto *title = new QLabel(kTitleText, this);
    title->setObjectName(QLatin1StringView(AlertIds::titleLabel));
    title->setGeometry(px(120), px(120), px(4335), px(495));
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont titleFont = layoutFont(15);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *frame = new QGroupBox(kSummaryFrameTitle, this);
    frame->setObjectName(QLatin1StringView(AlertIds::summaryFrame));
    frame->setGeometry(px(120), px(720), px(4215), px(1575));

    m_summary = new QLabel(frame);
    m_summary->setObjectName(QLatin1StringView(AlertIds::summaryLabel));
    m_summary->setGeometry(px(120), px(240), px(3975), px(1215));
    m_summary->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_summary->setLineWidth(1);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_summary->setWordWrap(true);
    // Summaries come from the user's calendar: show them as they are, never as markup.
    m_summary->setTextFormat(Qt::PlainText);
    // The label keeps its place and size; what does not fit is cut off.
    m_summary->setFixedSize(m_summary->size());
}

void AlertWindow::setSummaryText(const QString &text)
{
    m_summary->setText(text);
}

QString AlertWindow::summaryText() const
{
    return m_summary->text();
}

void AlertWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        WindowPlacement::centreOnScreen(this);
    QWidget::showEvent(event);
}

int AlertWindow::px(int twips) const
{
    return WindowPlacement::twipsToPixels(twips, m_dpi);
}
