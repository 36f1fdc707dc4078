#include "skin/skin.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <initializer_list>

namespace corvane {

namespace {

// Holds the number as it was given; forDisplayMode() turns it into an edition on each call of
// current(). Until it is set, 0 selects the blue edition.
int currentMode = 0;

// Mixes each channel, alpha included, in a straight line: t = 0 gives a and t = 1 gives b. With
// red going from 1.0 to 0.5 and t = 0.28, the result is 0.86. t is not clamped, so keep it between
// 0 and 1.
QColor blend(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
            a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The gradient is fixed to the coordinates of r, not to the shape later filled with it, so pass
// the same rectangle to both.
QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// Qt blends a fill of more than 96 rows that a clip region cuts on a pool of
// helper threads, which the window's first paint would start just for its
// frame and body; fills of at most 64 rows stay on the painting thread.
void fillSolid(QPainter& p, const QRect& r, const QColor& colour) {
    constexpr int kRows = 64;
    for (int y = r.top(); y <= r.bottom(); y += kRows) {
        p.fillRect(QRect(r.left(), y, r.width(), std::min(kRows, r.bottom() + 1 - y)), colour);
    }
}

// A one-pixel frame just inside r.
void frame(QPainter& p, const QRect& r, const QColor& colour) {
    fillSolid(p, QRect(r.left(), r.top(), r.width(), 1), colour);
    fillSolid(p, QRect(r.left(), r.bottom(), r.width(), 1), colour);
    fillSolid(p, QRect(r.left(), r.top() + 1, 1, r.height() - 2), colour);
    fillSolid(p, QRect(r.right(), r.top() + 1, 1, r.height() - 2), colour);
}

// Half-pixel inset so that one-pixel lines fall on whole device pixels at any ratio.
QRectF crisp(const QRect& r) {
    // A 10 by 10 rectangle at the origin becomes 0.5 to 9.5; a pen one pixel wide centred on that
    // path covers exactly 0 to 1 and 9 to 10.
    return QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
}

// The first family of a chain that is installed, found once: a font asked
// for by a missing face is searched for again at every size and weight. The
// names are looked up in the list of installed families (hasFamily would
// have fontconfig resolve each name as an alias first, a substitution run
// of its whole configuration per name).
QString firstInstalled(std::initializer_list<QString> chain) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : chain) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

const QString& skinFamily() {
    // Looked up on the first call, which therefore has to come after the application object
    // exists, as the font database needs it. Families installed later are not noticed.
    static const QString family = firstInstalled({QStringLiteral("DejaVu Sans")});
    return family;
}

// The list's face "Tohoma" is missing on Linux; the condensed cut is
// closest to it in width, so the columns' fixed widths still hold their texts.
const QString& listFamily() {
    static const QString family =
            firstInstalled({QStringLiteral("Tohoma"), QStringLiteral("DejaVu Sans Condensed"),
                            QStringLiteral("DejaVu Sans")});
    return family;
}

// Sizes are in pixels because the painting code places text in rectangles of fixed pixel height;
// point sizes would grow with the screen's DPI and no longer fit them.
QFont dejaVu(int pixelSize, QFont::Weight weight) {
    QFont f(skinFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

struct ButtonColours {
    QColor top;
    QColor bottom;
    QColor border;
    QColor text;
};

// Pressed is the Active gradient turned upside down, so a held button looks sunk. Hover keeps the
// normal top and moves the bottom 28% of the way to the accent.
ButtonColours buttonColours(const SkinPalette& c, ButtonLook look) {
    switch (look) {
    case ButtonLook::Hover:
        return {c.buttonTop, blend(c.buttonBottom, c.accent, 0.28), c.accent, c.buttonText};
    case ButtonLook::Pressed:
        return {c.accentDark, c.accent, c.accentDark, c.accentText};
    case ButtonLook::Active:
        return {c.accent, c.accentDark, c.accentDark, c.accentText};
    case ButtonLook::Greyed:
        return {c.greyedFill, c.greyedFill, blend(c.greyedFill, c.greyedText, 0.5), c.greyedText};
    // Normal leaves the switch for the return below it. Without a default label the compiler can
    // warn when a new look has no case here.
    case ButtonLook::Normal:
        break;
    }
    return {c.buttonTop, c.buttonBottom, c.buttonBorder, c.buttonText};
}

} // namespace

// The shade of each row is the gradient's at the row's middle; rows of one
// shade are one solid fill (see fillSolid): a gradient brush over a tall area
// is rasterised on helper threads, for what are some twenty shades.
void fillVertical(QPainter& p, const QRect& r, const QColor& top, const QColor& bottom) {
    if (r.height() <= 0) {
        return;
    }
    const qreal span = r.height();
    auto shade = [&](int row) {
        const qreal t = std::clamp((row + 0.5) / span, 0.0, 1.0);
        return blend(top, bottom, t).rgba();
    };
    int first = 0;
    QRgb colour = shade(0);
    for (int row = 1; row <= r.height(); ++row) {
        const bool last = row == r.height();
        const QRgb next = last ? colour : shade(row);
        if (last || next != colour) {
            fillSolid(p, QRect(r.left(), r.top() + first, r.width(), row - first),
                      QColor::fromRgba(colour));
            first = row;
            colour = next;
        }
    }
}

// mode_ is declared before palette_ and so is initialised first; the palette is chosen from the
// reduced value. A display mode of 7 is stored as 1. Swapping the two members in the class would
// read mode_ before it is set.
Skin::Skin(int displayMode) : mode_(displayMode == 0 ? 0 : 1), palette_(skinPaletteFor(mode_)) {}

const Skin& Skin::forDisplayMode(int displayMode) {
    // Both editions are built on the first call and live until the program ends, so references and
    // pointers to them, such as the one each SkinButton keeps, stay valid.
    static const Skin blue(0);
    static const Skin charcoal(1);
    return displayMode == 0 ? blue : charcoal;
}

const Skin& Skin::current() {
    return forDisplayMode(currentMode);
}

// Changes only what later calls of current() return. Objects that already hold a Skin keep it and
// are not repainted.
void Skin::setCurrentDisplayMode(int displayMode) {
    currentMode = displayMode;
}

QString Skin::editionName() const {
    return mode_ == 0 ? QStringLiteral("Ostrel Corvane Utility")
                      : QStringLiteral("Corvane Industrial Utility");
}

// The main window and the about box show the same version of an edition.
QString Skin::editionVersion() const {
    return mode_ == 0 ? QStringLiteral("2.10.05") : QStringLiteral("1.06.12");
}

QString Skin::aboutCaption() const {
    return QStringLiteral("About ") + editionName();
}

QFont Skin::titleFont() const {
    return dejaVu(12, QFont::Bold);
}

QFont Skin::labelFont() const {
    return dejaVu(12, QFont::Normal);
}

QFont Skin::buttonFont() const {
    return dejaVu(11, QFont::DemiBold);
}

QString Skin::faceFamily() {
    return skinFamily();
}

QFont Skin::listFont() {
    QFont f(listFamily());
    f.setPixelSize(13);
    return f;
}

QFont Skin::captionFont() {
    QFont f(skinFamily());
    // This size is in points and follows the screen's DPI: at 96 DPI, 10 points are about 13
    // pixels.
    f.setPointSize(10);
    // The cast is needed because 750 lies between the named weights Bold (700) and ExtraBold
    // (800).
    f.setWeight(static_cast<QFont::Weight>(750));
    return f;
}

QFont Skin::messageFont() {
    return dejaVu(12, QFont::Normal);
}

void Skin::paintBackground(QPainter& p, const QRect& r, int titleHeight) const {
    const SkinPalette& c = palette_;
    p.save();
    const QRect band(r.left(), r.top(), r.width(), titleHeight);
    const QRect body(r.left(), r.top() + titleHeight, r.width(), r.height() - titleHeight);
    fillVertical(p, body, c.bodyTop, c.bodyBottom);
    p.fillRect(band, vertical(band, c.titleTop, c.titleBottom));
    p.fillRect(QRect(band.left(), band.top() + 1, band.width(), 1), QColor(255, 255, 255, 36));
    p.fillRect(QRect(band.left(), band.bottom() - 1, band.width(), 2), c.titleLine);
    frame(p, body.adjusted(1, 0, -1, -1), c.frameInner);
    frame(p, r, c.frame);
    p.restore();
}

// Every measure is a share of the width, so the mark scales to any size but expects a square
// rectangle.
void Skin::paintEmblem(QPainter& p, const QRectF& r) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette_.accent);
    p.drawRoundedRect(r, r.width() * 0.22, r.width() * 0.22);
    // A "C" opening to the right around a node: the product's mark.
    const qreal s = r.width();
    QPen pen(palette_.accentText, s * 0.13, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF ring = r.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. Starting at 40
    // and sweeping 280 degrees ends at 320, which leaves an 80-degree gap centred on the right.
    p.drawArc(ring, 40 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(palette_.accentText);
    p.drawEllipse(r.center(), s * 0.1, s * 0.1);
    p.restore();
}

namespace {

constexpr int kTitleMark = 14;                     // the emblem before a caption
// Comes to 30 pixels. The 9 is also the emblem's left offset in paintTitleText(), so change both
// together.
constexpr int kTitleTextLeft = 9 + kTitleMark + 7; // where the caption starts

} // namespace

// Mirrors the layout of paintTitleText(): a caption 100 pixels wide gives 138, of which the text
// area gets 108, so the caption is not elided. The font must stay the same in both.
int Skin::titleTextWidth(const QString& caption) const {
    return kTitleTextLeft + QFontMetrics(titleFont()).horizontalAdvance(caption) + 8;
}

void Skin::paintTitleText(QPainter& p, const QRect& band, const QString& caption) const {
    const int mark = kTitleMark;
    // Dividing by 2.0 keeps half pixels when the difference is odd; a band 26 high puts the emblem
    // 6 below its top.
    paintEmblem(p, QRectF(band.left() + 9, band.top() + (band.height() - mark) / 2.0, mark, mark));
    p.save();
    p.setFont(titleFont());
    p.setPen(palette_.titleText);
    // The bottom two rows are left out because paintBackground() draws the title line there; the
    // caption is centred in what remains.
    const QRect text = band.adjusted(kTitleTextLeft, 0, 0, -2);
    const QString shown = QFontMetrics(p.font()).elidedText(caption, Qt::ElideRight, text.width());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    p.restore();
}

void Skin::paintLabel(QPainter& p, const QRect& r, const QString& text, Qt::Alignment align) const {
    p.save();
    p.setFont(labelFont());
    p.setPen(palette_.labelText);
    // Unlike captions and button labels, this text is not shortened with an ellipsis; what does
    // not fit into r is cut off.
    p.drawText(r, static_cast<int>(align) | Qt::TextSingleLine, text);
    p.restore();
}

void Skin::paintSection(QPainter& p, const QRect& r, const QString& title) const {
    p.save();
    QFont f = labelFont();
    f.setWeight(QFont::DemiBold);
    const QFontMetrics fm(f);
    // The title is centred on the frame's top line, so its upper half lies above r and the caller
    // has to leave room there. The extra 8 pixels give a gap of 4 on each side of the text.
    const QRect titleRect(r.left() + 10, r.top() - fm.height() / 2, fm.horizontalAdvance(title) + 8,
                          fm.height());
    // The region is 2 pixels larger than the frame so that the outline itself is not trimmed; only
    // the title's rectangle is taken out.
    QRegion clip(r.adjusted(-2, -2, 2, 2));
    // An empty title would still have a rectangle 8 pixels wide and leave a hole in the line, so
    // the frame stays closed in that case.
    if (!title.isEmpty()) {
        clip = clip.subtracted(QRegion(titleRect));
    }
    p.setClipRegion(clip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_.sectionLine, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(crisp(r), 4, 4);
    // The title lies in the part just cut out and would be invisible with the clip still on.
    // restore() brings back the clip the caller had.
    p.setClipping(false);
    p.setFont(f);
    p.setPen(palette_.labelText);
    p.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title);
    p.restore();
}

void Skin::paintButton(QPainter& p, const QRect& r, const QString& label, ButtonLook look) const {
    const ButtonColours colours = buttonColours(palette_, look);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = crisp(r);
    p.setPen(QPen(colours.border, 1));
    p.setBrush(vertical(shape, colours.top, colours.bottom));
    p.drawRoundedRect(shape, 3, 3);
    // The looks filled with the accent or greyed colours go without the highlight. It stops 3
    // pixels short of each side, which is the corner radius.
    if (look == ButtonLook::Normal || look == ButtonLook::Hover) {
        // A soft highlight along the top edge gives the picture its depth.
        p.setPen(QPen(QColor(255, 255, 255, 150), 1));
        p.drawLine(QPointF(shape.left() + 3, shape.top() + 1),
                   QPointF(shape.right() - 3, shape.top() + 1));
    }
    p.setFont(buttonFont());
    p.setPen(colours.text);
    // Lowering only the top edge moves the centre of the text by half a pixel: in a button 24 high
    // it goes from 12 to 12.5. The 3 pixels at each side keep an elided label off the border.
    const QRect text = r.adjusted(3, look == ButtonLook::Pressed ? 1 : 0, -3, 0);
    const QString shown = QFontMetrics(p.font()).elidedText(label, Qt::ElideRight, text.width());
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, shown);
    p.restore();
}

void Skin::paintTitleButton(QPainter& p, const QRect& r, TitleGlyph glyph, ButtonLook look) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = glyph == TitleGlyph::Close ? palette_.closeHover : palette_.accent;
    // Only Hover and Pressed get a solid fill. Active has no picture of its own here and looks
    // like Normal; Greyed differs from them just in its fainter glyph.
    if (look == ButtonLook::Hover || look == ButtonLook::Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(look == ButtonLook::Pressed ? fill.darker(125) : fill);
        p.drawRoundedRect(shape, 3, 3);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(QColor(255, 255, 255, 18));
        p.drawRoundedRect(shape, 3, 3);
    }
    // Both directions use the width, so the button should be square. At 16 pixels the inset is 4.8
    // and the glyph gets a 6.4-pixel square.
    const qreal inset = r.width() * 0.3;
    const QRectF g = QRectF(r).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(QColor(255, 255, 255, look == ButtonLook::Greyed ? 110 : 245),
                  r.width() >= 16 ? 1.6 : 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case TitleGlyph::Close:
        p.drawLine(g.topLeft(), g.bottomRight());
        p.drawLine(g.topRight(), g.bottomLeft());
        break;
    case TitleGlyph::Minimise:
        p.drawLine(QPointF(g.left(), g.bottom()), QPointF(g.right(), g.bottom()));
        break;
    case TitleGlyph::Restore:
        // The box starts 1 below the glyph's top and the second line runs 1.5 under that edge,
        // which reads as a small window with a title bar.
        p.drawRect(g.adjusted(0, 1, 0, 0));
        p.drawLine(QPointF(g.left(), g.top() + 2.5), QPointF(g.right(), g.top() + 2.5));
        break;
    }
    p.restore();
}

void Skin::paintFocusRing(QPainter& p, const QRect& r, qreal radius, bool onDark) const {
    const QColor light(255, 255, 255, onDark ? 255 : 210);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QRectF outer = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(onDark ? light : palette_.focusRing, 2));
    p.drawRoundedRect(outer, radius, radius);
    p.setPen(QPen(onDark ? palette_.focusRing : light, 1));
    p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), std::max<qreal>(radius - 1.5, 0),
                      std::max<qreal>(radius - 1.5, 0));
    p.restore();
}

void Skin::paintAboutBody(QPainter& p, const QRect& body) const {
    p.save();
    const int mark = 56;
    paintEmblem(p, QRectF(body.left() + 24, body.top() + 22, mark, mark));
    // The text column starts 100 pixels from the body's left edge and ends about 16 before its
    // right edge.
    const int x = body.left() + 24 + mark + 20;
    const int w = body.right() - x - 16;
    p.setPen(palette_.labelText);
    p.setFont(dejaVu(17, QFont::Bold));
    p.drawText(QRect(x, body.top() + 16, w, 26), Qt::AlignLeft | Qt::AlignVCenter, editionName());
    p.fillRect(QRect(x, body.top() + 45, 40, 2), palette_.accent);
    p.setFont(labelFont());
    const QString lines[] = {
            QStringLiteral("Version ") + editionVersion(),
            mode_ == 0 ? QStringLiteral("Protocol Version 2.001.004")
                       : QStringLiteral("Released 2024-06    Protocol Version 2.001.004"),
    };
    int y = body.top() + 54;
    for (const QString& line : lines) {
        p.drawText(QRect(x, y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += 18;
    }
    p.setPen(blend(palette_.labelText, palette_.bodyBottom, 0.35));
    p.setFont(dejaVu(10, QFont::Normal));
    p.drawText(QRect(x, body.bottom() - 24, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Copyright \u00A9 Ostrel. All rights reserved."));
    p.restore();
}

} // namespace corvane
