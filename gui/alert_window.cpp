#include "gui/alert_window.h"

#include "gui/alert_ids.h"
#include "gui/window_placement.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The program's own words, kept exactly as they stand, typos included.
const QString kWindowTitle = QStringLiteral("Alert Notification");
const QString kTitleText = QStringLiteral("Brindlecap Alert Notification");
const QString kSummaryFrameTitle = QStringLiteral("Alert Summary");

// Our own words for the parts added to the window since.
const QString kEventTimePrefix = QStringLiteral("When: ");
const QString kCloseCaption = QStringLiteral("&Close");
const QString kSnoozeCaption = QStringLiteral("&Snooze");
const QString kSnoozeChoiceName = QStringLiteral("Snooze for");
QString snoozeChoiceText(int minutes)
{
    return minutes == 60 ? QStringLiteral("1 hour") : QStringLiteral("%1 minutes").arg(minutes);
}

// Layout in twips: the places of the original window, and the row of buttons under the frame.
constexpr int kMarginTwips = 120;
constexpr int kFrameTopTwips = 720;
constexpr int kFrameHeightTwips = 1575;
constexpr int kSummaryLeftTwips = 120;
constexpr int kSummaryTopTwips = 240;
constexpr int kSummaryWidthTwips = 3975;
constexpr int kSummaryHeightTwips = 1215;
constexpr int kEventTimeGapTwips = 60;
constexpr int kButtonGapTwips = 90;
constexpr int kButtonMinWidthTwips = 1125;
// The summary's border, in pixels.
constexpr int kSummaryBorder = 1;
// A window may grow to this part of its screen's height before its notice scrolls.
constexpr int kTallestNumerator = 2;
constexpr int kTallestDenominator = 3;
// Enough steps to find a free place among any number of alerts a person keeps open.
constexpr int kCascadeTries = 200;

QFont layoutFont(int pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

// The notice label. A plain QLabel breaks lines only between words, so a word wider than the
// label (a long address, a web link) runs out of its side and is cut off; this one breaks such
// a word wherever it has to, and measures its height the same way it draws.
class SummaryLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    // The label's height for a width when its border is `border` pixels wide: the text's,
    // with as much room under the last line as over the first.
    static int heightFor(const QString &text, const QFont &font, int width, int border)
    {
        const int indent = textIndent(font);
        QTextLayout layout(shownText(text), font);
        return lineUp(layout, width - 2 * border - indent) + 2 * border + 2 * indent;
    }

    int heightForWidth(int width) const override
    {
        return heightFor(text(), font(), width, frameWidth());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        const int indent = textIndent(font());
        const QRect inside = contentsRect().adjusted(indent, indent, 0, 0);
        QTextLayout layout(shownText(text()), font());
        lineUp(layout, inside.width());
        painter.setClipRect(inside);
        painter.setPen(palette().color(foregroundRole()));
        layout.draw(&painter, inside.topLeft());
    }

private:
    // As a QLabel keeps it from its border: half an x on the sides the text is aligned to.
    static int textIndent(const QFont &font)
    {
        return QFontMetrics(font).horizontalAdvance(QLatin1Char('x')) / 2;
    }

    static QString shownText(QString text)
    {
        // A text layout breaks lines only at its own separator; calendars end lines any way.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return text;
    }

    static int lineUp(QTextLayout &layout, int width)
    {
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax(width, 1));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return static_cast<int>(std::ceil(y));
    }
};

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

    m_frame = new QGroupBox(kSummaryFrameTitle, this);
    m_frame->setObjectName(QLatin1StringView(AlertIds::summaryFrame));

    m_summary = new SummaryLabel(m_frame);
    m_summary->setObjectName(QLatin1StringView(AlertIds::summaryLabel));
    m_summary->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_summary->setLineWidth(kSummaryBorder);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_summary->setWordWrap(true);
    // Summaries come from the user's calendar: show them as they are, never as markup.
    m_summary->setTextFormat(Qt::PlainText);

    // Only a notice taller than the tallest window moves into it; the border moves with it.
    m_summaryScroll = new QScrollArea(m_frame);
    m_summaryScroll->setObjectName(QLatin1StringView(AlertIds::summaryScroll));
    m_summaryScroll->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_summaryScroll->setLineWidth(kSummaryBorder);
    m_summaryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_summaryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_summaryScroll->setWidgetResizable(true);
    m_summaryScroll->hide();

    m_eventTime = new QLabel(m_frame);
    m_eventTime->setObjectName(QLatin1StringView(AlertIds::eventTimeLabel));
    m_eventTime->setTextFormat(Qt::PlainText);
    m_eventTime->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_eventTime->hide();

    // Tab goes in the order of creation: the choice, Snooze, Close.
    m_snoozeChoice = new QComboBox(this);
    m_snoozeChoice->setObjectName(QLatin1StringView(AlertIds::snoozeChoice));
    m_snoozeChoice->setAccessibleName(kSnoozeChoiceName);
    for (int minutes : kSnoozeMinutes)
        m_snoozeChoice->addItem(snoozeChoiceText(minutes), minutes);
    m_snoozeChoice->hide();

    m_snoozeButton = new QPushButton(kSnoozeCaption, this);
    m_snoozeButton->setObjectName(QLatin1StringView(AlertIds::snoozeButton));
    m_snoozeButton->hide();
    connect(m_snoozeButton, &QPushButton::clicked, this, &AlertWindow::snooze);

    // Where the desktop draws no title bar this button is the only way to close the window.
    m_closeButton = new QPushButton(kCloseCaption, this);
    m_closeButton->setObjectName(QLatin1StringView(AlertIds::closeButton));
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    layOut();
}

void AlertWindow::setSummaryText(const QString &text)
{
    m_summary->setText(text);
    layOut();
}

QString AlertWindow::summaryText() const { return m_summary->text(); }

void AlertWindow::setEventTime(const QDateTime &moment, const QDateTime &now)
{
    if (moment.isValid()) {
        m_eventTime->setText(kEventTimePrefix + formatEventTime(moment, now, locale()));
        m_eventTime->show();
    } else {
        m_eventTime->clear();
        m_eventTime->hide();
    }
    layOut();
}

QString AlertWindow::eventTimeText() const { return m_eventTime->text(); }

void AlertWindow::setSnooze(std::function<void(int minutes)> onSnooze)
{
    m_onSnooze = std::move(onSnooze);
    layOut();
}

QString AlertWindow::formatEventTime(const QDateTime &moment, const QDateTime &now,
                                     const QLocale &locale)
{
    const QDateTime local = moment.toLocalTime();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == now.toLocalTime().date())
        return time;
    return locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

QPoint AlertWindow::cascadeStep(QPoint previous, QSize frame, const QRect &area, int step)
{
    QPoint next = previous + QPoint(step, step);
    if (next.x() + frame.width() > area.x() + area.width() || next.x() < area.x())
        next.setX(area.x());
    if (next.y() + frame.height() > area.y() + area.height() || next.y() < area.y())
        next.setY(area.y());
    return next;
}

void AlertWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        placeOnScreen();
    QWidget::showEvent(event);
}

int AlertWindow::px(int twips) const { return WindowPlacement::twipsToPixels(twips, m_dpi); }

void AlertWindow::layOut()
{
    const int width = px(kClientWidthTwips);
    const int margin = px(kMarginTwips);
    const int baseSummaryHeight = px(kSummaryHeightTwips);
    const int summaryWidth = px(kSummaryWidthTwips);
    const bool snoozes = static_cast<bool>(m_onSnooze);

    const int eventTimeHeight = m_eventTime->isHidden() ? 0 : m_eventTime->sizeHint().height();
    const int eventTimeRow = m_eventTime->isHidden() ? 0 : px(kEventTimeGapTwips) + eventTimeHeight;
    int buttonHeight = m_closeButton->sizeHint().height();
    if (snoozes)
        buttonHeight = std::max({buttonHeight, m_snoozeButton->sizeHint().height(),
                                 m_snoozeChoice->sizeHint().height()});
    // Everything of the window's height but the summary label's.
    const int others = px(kFrameTopTwips) + px(kFrameHeightTwips) - baseSummaryHeight + eventTimeRow
                       + margin + buttonHeight + margin;

    const QScreen *where = screen();
    const int tallest =
        where ? where->availableGeometry().height() * kTallestNumerator / kTallestDenominator
              : std::numeric_limits<int>::max();
    const int needed =
        SummaryLabel::heightFor(m_summary->text(), m_summary->font(), summaryWidth, kSummaryBorder);
    int summaryHeight = qMax(baseSummaryHeight, needed);
    const bool scrolls = summaryHeight > baseSummaryHeight && others + summaryHeight > tallest;
    if (scrolls)
        summaryHeight = qMax(baseSummaryHeight, tallest - others);

    const QRect summaryPlace(px(kSummaryLeftTwips), px(kSummaryTopTwips), summaryWidth,
                             summaryHeight);
    if (scrolls) {
        if (m_summaryScroll->widget() != m_summary) {
            m_summary->setFrameShape(QFrame::NoFrame);
            m_summaryScroll->setWidget(m_summary);
        }
        m_summaryScroll->setGeometry(summaryPlace);
        m_summaryScroll->show();
    } else {
        if (m_summaryScroll->widget() == m_summary) {
            m_summaryScroll->takeWidget();
            m_summary->setParent(m_frame);
            m_summary->setAutoFillBackground(false);
            m_summary->setFrameShape(QFrame::Box);
            m_summary->show();
        }
        m_summaryScroll->hide();
        m_summary->setGeometry(summaryPlace);
    }
    const int eventTimeTop = summaryPlace.bottom() + 1 + px(kEventTimeGapTwips);
    m_eventTime->setGeometry(summaryPlace.left(), eventTimeTop, summaryWidth, eventTimeHeight);

    const int frameHeight =
        px(kFrameHeightTwips) + summaryHeight - baseSummaryHeight + eventTimeRow;
    m_frame->setGeometry(px(120), px(kFrameTopTwips), px(4215), frameHeight);

    const int rowTop = px(kFrameTopTwips) + frameHeight + margin;
    const int minButtonWidth = px(kButtonMinWidthTwips);
    const int closeWidth = qMax(minButtonWidth, m_closeButton->sizeHint().width());
    m_closeButton->setGeometry(width - margin - closeWidth, rowTop, closeWidth, buttonHeight);
    if (snoozes) {
        const int choiceWidth = m_snoozeChoice->sizeHint().width();
        m_snoozeChoice->setGeometry(margin, rowTop, choiceWidth, buttonHeight);
        m_snoozeButton->setGeometry(margin + choiceWidth + px(kButtonGapTwips), rowTop,
                                    qMax(minButtonWidth, m_snoozeButton->sizeHint().width()),
                                    buttonHeight);
    }
    m_snoozeChoice->setVisible(snoozes);
    m_snoozeButton->setVisible(snoozes);

    setFixedSize(width, rowTop + buttonHeight + margin);
    if (isVisible())
        keepOnScreen();
}

void AlertWindow::placeOnScreen()
{
    WindowPlacement::centreOnScreen(this);
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    const int step = px(kCascadeStepTwips);
    const QSize frame = frameGeometry().size();
    QPoint at = pos();
    for (int i = 0; i < kCascadeTries && nearAnotherAlert(at, step); ++i)
        at = cascadeStep(at, frame, area, step);
    move(at);
}

void AlertWindow::keepOnScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    if (frame.topLeft() != pos())
        move(frame.topLeft());
}

bool AlertWindow::nearAnotherAlert(QPoint topLeft, int step) const
{
    // Less than half a step away both across and down, a window covers the other's title.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [&](const QWidget *w) {
        if (w == this || !qobject_cast<const AlertWindow *>(w) || !w->isVisible())
            return false;
        const QPoint apart = w->pos() - topLeft;
        return 2 * qAbs(apart.x()) < step && 2 * qAbs(apart.y()) < step;
    });
}

void AlertWindow::snooze()
{
    // Taken, so that a second click before the window is gone does not snooze twice.
    const std::function<void(int)> onSnooze = std::exchange(m_onSnooze, nullptr);
    if (!onSnooze)
        return;
    onSnooze(m_snoozeChoice->currentData().toInt());
    close();
}
