#include "skin/skin_icons.h"

#include "skin/skin.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <map>
#include <tuple>

namespace corvane {

namespace {

// Shapes are laid out on a unit grid of the icon's own size and scaled.
class UnitPainter {
public:
    // Moving before scaling puts grid point (0, 0) on the rectangle's top left and (grid, grid) on
    // its bottom right. On a 32 grid drawn 48 pixels wide the factor is 1.5, so x = 16 lands 24
    // pixels in. Pen widths and font sizes scale too.
    UnitPainter(QPainter& p, const QRectF& r, qreal grid) : p_(p) {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing);
        p_.translate(r.topLeft());
        p_.scale(r.width() / grid, r.height() / grid);
    }
    // Undoes the save() of the constructor along with each pen, brush and font set in between. The
    // painter must still be active at this point.
    ~UnitPainter() { p_.restore(); }
    // A copy would call restore() a second time for a single save().
    UnitPainter(const UnitPainter&) = delete;
    UnitPainter& operator=(const UnitPainter&) = delete;
    QPainter& operator*() { return p_; }

private:
    QPainter& p_;
};

void paintDisc(QPainter& p, const QColor& top, const QColor& bottom) {
    QLinearGradient g(0, 1, 0, 31);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), 1));
    p.setBrush(g);
    // With half of the one-unit pen outside the path, the disc spans 1 to 31 and stays inside the
    // 32 grid.
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
}

void paintGlyphText(QPainter& p, const QString& text, const QColor& colour, int pixelSize) {
    QFont f(Skin::faceFamily());
    // The size is in grid units: 20 becomes 30 pixels when the icon is drawn at 48.
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, text);
}

void paintError(QPainter& p) {
    paintDisc(p, QColor(0xf0, 0x5a, 0x4f), QColor(0xc2, 0x24, 0x1c));
    p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
}

void paintInformation(QPainter& p) {
    paintDisc(p, QColor(0x4f, 0x95, 0xe8), QColor(0x1f, 0x5f, 0xbf));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 7, 4.2, 4.2));
    p.drawRoundedRect(QRectF(14.1, 13.5, 4, 12), 1.2, 1.2);
}

void paintWarning(QPainter& p) {
    QLinearGradient g(0, 2, 0, 29);
    g.setColorAt(0, QColor(0xff, 0xd4, 0x4a));
    g.setColorAt(1, QColor(0xf0, 0xa8, 0x10));
    p.setPen(QPen(QColor(0xb8, 0x7a, 0x00), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    // Rounded joins keep the outline from running out into long spikes at the sharp corners.
    p.drawPolygon(QPolygonF({{16, 2.5}, {30.5, 28.5}, {1.5, 28.5}}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x22, 0x10));
    p.drawRoundedRect(QRectF(14.2, 10, 3.6, 11), 1.5, 1.5);
    p.drawEllipse(QRectF(14.2, 22.6, 3.6, 3.6));
}

void paintQuestion(QPainter& p) {
    paintDisc(p, QColor(0x4f, 0x95, 0xe8), QColor(0x1f, 0x5f, 0xbf));
    paintGlyphText(p, QStringLiteral("?"), Qt::white, 20);
}

// The box of the two list states, on a 19-unit grid.
void paintBox(QPainter& p) {
    QLinearGradient g(0, 3, 0, 16);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(0xe4, 0xea, 0xf1));
    p.setPen(QPen(QColor(0x4a, 0x5a, 0x70), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3.1, 3.1, 12.8, 12.8), 2, 2);
}

void paintTick(QPainter& p) {
    QPainterPath tick;
    tick.moveTo(5.6, 9.6);
    tick.lineTo(8.4, 12.6);
    tick.lineTo(13.8, 5.8);
    p.setPen(QPen(QColor(0x1e, 0x8e, 0x3e), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // paintBox() leaves its gradient as the brush, and drawPath() would fill the open tick with
    // it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void paintDeadComputer(QPainter& p) {
    // Screen and stand, then the no-entry sign over the bottom right.
    p.setPen(QPen(QColor(0x3a, 0x46, 0x58), 1.2));
    p.setBrush(QColor(0xd8, 0xe2, 0xee));
    p.drawRoundedRect(QRectF(1.6, 2.6, 13.4, 9.8), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7f, 0x95, 0xb0));
    p.drawRect(QRectF(3.2, 4.2, 10.2, 6.6));
    p.setBrush(QColor(0x3a, 0x46, 0x58));
    p.drawRect(QRectF(7.2, 12.4, 2.2, 2.2));
    p.drawRoundedRect(QRectF(4.2, 14.4, 8.2, 1.6), 0.6, 0.6);
    // The white outline sets the sign apart from the screen it overlaps. Sign and bar share the
    // centre (14, 14).
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(QColor(0xe0, 0x1b, 0x1b));
    p.drawEllipse(QRectF(9.6, 9.6, 8.8, 8.8));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(11.5, 13.2, 5, 1.6), 0.5, 0.5);
}

// Teeth and disc use the pen and brush set by the caller, here no pen and the glyph's colour.
void paintGear(QPainter& p) {
    p.save();
    p.translate(8, 8);
    // With the origin moved to the centre, one tooth is drawn eight times, 45 degrees apart. Teeth
    // reach inwards to a radius of 3.8 and the disc outwards to 4.6, so no gap shows between them.
    for (int i = 0; i < 8; ++i) {
        p.drawRoundedRect(QRectF(-1.3, -7.2, 2.6, 3.4), 0.6, 0.6);
        p.rotate(45);
    }
    p.restore();
    p.drawEllipse(QPointF(8, 8), 4.6, 4.6);
    // Clear mode makes the covered pixels transparent whatever the brush colour is, which cuts the
    // hub out of the disc. It has to be switched back, or later shapes would erase as well.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(8, 8), 1.9, 1.9);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void paintPage(QPainter& p, const QColor& colour) {
    // The page is an outline, so it needs a pen of its own; the caller has switched the pen off.
    p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.2, 1.2);
    for (qreal y : {5.0, 8.0, 11.0}) {
        p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    }
}

void paintBell(QPainter& p) {
    QPainterPath bell;
    bell.moveTo(2.5, 12);
    bell.cubicTo(4.5, 10, 3.5, 3, 8, 3);
    bell.cubicTo(12.5, 3, 11.5, 10, 13.5, 12);
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(QPointF(8, 13.4), 1.8, 1.8);
    p.drawRoundedRect(QRectF(7, 1, 2, 2.6), 0.8, 0.8);
}

void paintFolder(QPainter& p) {
    p.drawPolygon(
            QPolygonF({{1.5, 3}, {6, 3}, {7.5, 4.8}, {14.5, 4.8}, {14.5, 13.5}, {1.5, 13.5}}));
}

void paintDisk(QPainter& p, const QColor& colour) {
    p.drawPolygon(QPolygonF({{2, 2}, {12, 2}, {14, 4}, {14, 14}, {2, 14}}));
    // Cuts two openings into the body. The small bar drawn afterwards stands inside the upper one,
    // so it must follow the switch back to SourceOver.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(4.5, 3.2, 6.5, 3.6));
    p.drawRoundedRect(QRectF(4.5, 9, 7, 3.8), 0.8, 0.8);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(colour);
    p.drawRect(QRectF(8.6, 3.8, 1.6, 2.4));
}

void paintPencil(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Filled with the brush that paintDisk() leaves set, and drawn after it so that the pencil
    // lies on top.
    p.drawPolygon(QPolygonF({{9.5, 15.5}, {10, 13}, {15, 8}, {16.5, 9.5}, {11.5, 14.5}}));
}

void paintLoad(QPainter& p, const QColor& colour) {
    paintFolder(p);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Only the pen's width and shape count in clear mode; the black is never seen. The three
    // strokes cut an upward arrow out of the folder.
    p.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(8, 11.8), QPointF(8, 6.8));
    p.drawLine(QPointF(5.6, 9), QPointF(8, 6.6));
    p.drawLine(QPointF(10.4, 9), QPointF(8, 6.6));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
}

void paintHelp(QPainter& p) {
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QFont f(Skin::faceFamily());
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    // The question mark is erased from the disc, so whatever lies behind the icon shows through
    // it.
    p.drawText(QRectF(0, 0.5, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

void SkinIcons::paintMessageIcon(QPainter& p, const QRectF& r, MessageIcon icon) {
    UnitPainter u(p, r, 32);
    switch (icon) {
    case MessageIcon::Error:
        paintError(*u);
        break;
    case MessageIcon::Information:
        paintInformation(*u);
        break;
    case MessageIcon::Question:
        paintQuestion(*u);
        break;
    case MessageIcon::Warning:
        paintWarning(*u);
        break;
    }
}

void SkinIcons::paintStateIcon(QPainter& p, const QRectF& r, int state) {
    // The grid equals the icon's nominal size, so at that size one unit is one logical pixel.
    UnitPainter u(p, r, kStateIconSize);
    switch (state) {
    case 0:
        paintBox(*u);
        paintTick(*u);
        break;
    case 1:
        paintBox(*u);
        break;
    case 2:
        paintDeadComputer(*u);
        break;
    // An unknown state draws nothing; stateIcon() then returns an icon of fully transparent
    // pictures.
    default:
        break;
    }
}

namespace {

void paintGlyphLayer(QPixmap& layer, const QSizeF& size, SidebarGlyph glyph, const QColor& colour) {
    QPainter lp(&layer);
    UnitPainter u(lp, QRectF(QPointF(0, 0), size), 16);
    (*u).setPen(Qt::NoPen);
    (*u).setBrush(colour);
    switch (glyph) {
    case SidebarGlyph::Settings:
        paintGear(*u);
        break;
    case SidebarGlyph::Log:
        paintPage(*u, colour);
        break;
    case SidebarGlyph::Trap:
        paintBell(*u);
        break;
    case SidebarGlyph::File:
        paintFolder(*u);
        break;
    case SidebarGlyph::Save:
        paintDisk(*u, colour);
        break;
    case SidebarGlyph::SaveAs:
        paintDisk(*u, colour);
        paintPencil(*u, colour);
        break;
    case SidebarGlyph::Load:
        paintLoad(*u, colour);
        break;
    case SidebarGlyph::Help:
        paintHelp(*u);
        break;
    }
}

// One rendered glyph: its shape, colour, size in pixels and pixel ratio.
using GlyphKey = std::tuple<int, QRgb, int, int, qreal>;

// A state picture is drawn at the size and ratio it is first shown at, and
// kept: a list on a screen of one ratio never draws the others. Other modes
// than Normal (a selected row of the trap viewer) look as the style makes
// them, as for an icon of fixed pictures.
class StateIconEngine final : public QIconEngine {
public:
    explicit StateIconEngine(int state) : state_(state) {}

    QIconEngine* clone() const override { return new StateIconEngine(*this); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const auto key = std::make_tuple(size.width(), size.height(), qRound(scale * 100),
                                         static_cast<int>(mode));
        if (const auto it = rendered_.find(key); it != rendered_.end()) {
            return it->second;
        }
        QPixmap picture(size * scale);
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        SkinIcons::paintStateIcon(p, QRectF(QPointF(0, 0), QSizeF(size)), state_);
        p.end();
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return rendered_.emplace(key, picture).first->second;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
                painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }

private:
    int state_;
    std::map<std::tuple<int, int, int, int>, QPixmap> rendered_;
};

} // namespace

QIcon SkinIcons::stateIcon(int state) {
    static QHash<int, QIcon> icons;
    if (const auto it = icons.constFind(state); it != icons.constEnd()) {
        return *it;
    }
    return *icons.insert(state, QIcon(new StateIconEngine(state)));
}

void SkinIcons::paintSidebarGlyph(QPainter& p, const QRectF& r, SidebarGlyph glyph,
                                  const QColor& colour) {
    // The glyphs cut their holes with a clearing pen, so they are drawn into a
    // layer of their own and never punch through what lies below them. A
    // layer is made once per glyph, colour, size and ratio: the sidebar
    // paints the same few at every hover and every paint.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (r.size() * ratio).toSize();
    static std::map<GlyphKey, QPixmap> rendered;
    const GlyphKey key{static_cast<int>(glyph), colour.rgba(), pixels.width(), pixels.height(),
                       ratio};
    auto it = rendered.find(key);
    if (it == rendered.end()) {
        QPixmap layer(pixels);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        paintGlyphLayer(layer, r.size(), glyph, colour);
        it = rendered.emplace(key, layer).first;
    }
    p.drawPixmap(r.topLeft(), it->second);
}

} // namespace corvane
