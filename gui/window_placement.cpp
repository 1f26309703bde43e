/*
 * Converts twips to pixels and centres a window, frame included, within the usable area of its
 * screen.
 */
#include "gui/window_placement.h"

#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

// At 96 dpi, 1500 twips give 100 pixels.
int twipsToPixels(int twips, int logicalDpi) { return qRound(twips * logicalDpi / 1440.0); }

void centreOnScreen(QWidget *window)
{
    QScreen *where = window->screen();
    if (!where)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace WindowPlacement
