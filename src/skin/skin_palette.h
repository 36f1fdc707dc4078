#pragma once

// The colours of one edition of the skin. Both editions share every shape and
// position; only these values differ.

#include <QColor>

namespace corvane {

struct SkinPalette {
    QColor titleTop;    // title band, top of its gradient
    QColor titleBottom; // title band, bottom
    QColor titleLine;   // thin accent line under the band
    QColor titleText;
    QColor bodyTop; // dialog body, slightly graded
    QColor bodyBottom;
    QColor frame;       // one-pixel outer frame
    QColor frameInner;  // highlight inside the frame
    QColor labelText;   // labels painted on the background
    QColor sectionLine; // frames that group fields
    QColor accent;      // hover
    QColor accentDark;  // pressed and active
    QColor accentText;  // text on an accent fill
    QColor buttonTop;
    QColor buttonBottom;
    QColor buttonBorder;
    QColor buttonText;
    QColor greyedFill;
    QColor greyedText;
    QColor closeHover; // the title band's close button under the mouse
    QColor focusRing;  // the keyboard focus, on buttons, the sidebar and fields
    QColor headerTop;  // list header
    QColor headerBottom;
    QColor headerText;
    QColor headerLine;
    QColor selection; // selected list rows
    QColor selectionText;
    QColor gridLine;
    QColor scrollTrack;
    QColor scrollThumb;
    QColor scrollThumbHover;
    QColor sidebarTop; // sidebar body
    QColor sidebarBottom;
    QColor folderTop; // sidebar folder bands
    QColor folderBottom;
    QColor folderText;
    QColor itemText;
    QColor alertTop; // the Trap entry while a trap waits to be seen
    QColor alertBottom;
    QColor alertBadge;
};

// Display mode 0: deep blue band, light blue-grey body, teal accent.
// Display mode 1 (and any other value): charcoal band, warm grey body, orange accent.
SkinPalette skinPaletteFor(int displayMode);

} // namespace corvane
