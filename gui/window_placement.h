#pragma once

class QWidget;

// Window layouts are given in twips (1440 to the inch); these turn them into pixels on the
// screen the window is on, and place the windows.
namespace WindowPlacement {

int twipsToPixels(int twips, int logicalDpi);
// Centres the window's frame on its screen's available area; where the frame's size is not
// known yet, the client area is centred.
void centreOnScreen(QWidget *window);

} // namespace WindowPlacement
