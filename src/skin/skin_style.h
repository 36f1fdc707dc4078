#pragma once

// The look of the widgets the skin does not paint itself: the file dialogs,
// their overwrite question, combo box popups, progress bars, plain line
// edits. The application's palette and font are set to the edition's once,
// when the main window (or a gallery) starts, so every such window speaks
// the skin's visual language in both editions.

#include <functional>

class QFileDialog;
class QPainter;
class QPixmap;
class QWidget;

namespace corvane {

class Skin;

// Sets the application's palette and font from the skin. Calling it again
// with the same edition changes nothing.
void applyApplicationLook(const Skin& skin);

// The file dialogs of the utility: Qt's own (never the desktop's, whose look
// would differ), at a size that shows the names and the columns whole.
void prepareFileDialog(QFileDialog& dialog);

// Draws a widget's skinned background from picture, which paint fills the
// first time it is needed and again only when the widget's size or device
// pixel ratio changed (or picture was reset): the gradients, frames and
// labels are painted once, sharp at the screen's ratio, and copied after.
void drawCachedBackground(QPainter& p, const QWidget& widget, QPixmap& picture,
                          const std::function<void(QPainter&)>& paint);

} // namespace corvane
