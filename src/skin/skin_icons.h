#pragma once

// The icons of the utility as vector shapes: the message box icons, the three
// 19 x 19 state icons of the device lists and the sidebar's glyphs. Painted at
// any size and device pixel ratio, so they stay sharp.

#include "dialogs/message_box_layout.h"

#include <QIcon>
#include <QRectF>

class QColor;
class QPainter;

namespace corvane {

enum class SidebarGlyph { Settings, Log, Trap, File, Save, SaveAs, Load, Help };

class SkinIcons {
public:
    static constexpr int kStateIconSize = 19;

    // 32 x 32 is the box's size; any square works.
    static void paintMessageIcon(QPainter& p, const QRectF& r, MessageIcon icon);
    // state: 0 Monitored (ticked box), 1 Discovered (empty box), 2 NotAlive
    // (computer with a red no-entry sign); other values paint nothing.
    static void paintStateIcon(QPainter& p, const QRectF& r, int state);
    // An icon with pictures at ratios 1, 2 and 3 for item views.
    static QIcon stateIcon(int state);
    static void paintSidebarGlyph(QPainter& p, const QRectF& r, SidebarGlyph glyph,
                                  const QColor& colour);
};

} // namespace corvane
