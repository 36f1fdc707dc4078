/*
 * Paints the label itself, background first and text over it, instead of calling QLabel's own
 * painting.
 */
#include "dialogs/ui/cc_static.h"

#include <QPainter>

namespace corvane {

CCStatic::CCStatic(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void CCStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::white);
    p.setFont(font());
    // The margin is taken off by hand because QLabel's paintEvent, which would do so, is not
    // called.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    p.drawText(area, flags, text());
}

} // namespace corvane
