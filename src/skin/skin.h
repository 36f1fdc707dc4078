#pragma once

// The skin of the utility: two editions of one family, chosen by the display
// mode of define.ecf. Everything is painted with QPainter in logical pixels,
// so a painter on a high-density device draws it sharp; no image files.
//
// Dialogs use it through SkinnedDialog and SkinButton; the painting functions
// are public so that the main window, the gallery and the tests draw exactly
// the same pictures.

#include "skin/skin_palette.h"

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

namespace corvane {

enum class ButtonLook { Normal, Hover, Pressed, Active, Greyed };
enum class TitleGlyph { Close, Minimise, Restore };

class Skin {
public:
    static constexpr int kTitleHeight = 26; // title band of the dialogs

    // Mode 0 selects the blue edition; every other value the charcoal one.
    static const Skin& forDisplayMode(int displayMode);
    // The edition the program runs with; set once from define.ecf at start.
    static const Skin& current();
    static void setCurrentDisplayMode(int displayMode);

    int displayMode() const { return mode_; }
    const SkinPalette& palette() const { return palette_; }
    // The name the edition's pictures carry.
    QString editionName() const;
    QString editionVersion() const;

    QFont titleFont() const;
    QFont labelFont() const;
    QFont buttonFont() const;
    // The device list's face "Tohoma" 13 px; it is missing on Linux, so the
    // font falls back to DejaVu Sans Condensed (or DejaVu Sans) at the same
    // height. The fallback is chosen once, from the installed families.
    static QFont listFont();
    // The message box caption: bold (weight 750), 10 points.
    static QFont captionFont();
    // The message box text.
    static QFont messageFont();
    // The face of every skin font but the list's: DejaVu Sans, or the
    // system's font when it is not installed.
    static QString faceFamily();

    // Body gradient, title band of the given height and frame, over r.
    void paintBackground(QPainter& p, const QRect& r, int titleHeight) const;
    // The caption of a title band, after the edition's emblem.
    void paintTitleText(QPainter& p, const QRect& band, const QString& caption) const;
    // The width of a band that shows the caption whole, from its left edge.
    int titleTextWidth(const QString& caption) const;
    void paintEmblem(QPainter& p, const QRectF& r) const;
    void paintLabel(QPainter& p, const QRect& r, const QString& text, Qt::Alignment align) const;
    // A thin frame around related fields with its title cut into the top line.
    void paintSection(QPainter& p, const QRect& r, const QString& title) const;
    void paintButton(QPainter& p, const QRect& r, const QString& label, ButtonLook look) const;
    void paintTitleButton(QPainter& p, const QRect& r, TitleGlyph glyph, ButtonLook look) const;
    // The keyboard focus around r's inside edge: a ring in the focus colour
    // with a light line within it, so it shows on light and dark pictures,
    // on the accent fill of an active button and at any pixel ratio. On a
    // dark picture (the sidebar's folder bands) the two lines swap colours.
    void paintFocusRing(QPainter& p, const QRect& r, qreal radius = 3, bool onDark = false) const;
    // The body of the edition's about picture (the dialog paints the band).
    void paintAboutBody(QPainter& p, const QRect& body) const;
    QString aboutCaption() const;

private:
    explicit Skin(int displayMode);

    int mode_;
    SkinPalette palette_;
};

// A vertical gradient from top to bottom over r, as solid bands.
void fillVertical(QPainter& p, const QRect& r, const QColor& top, const QColor& bottom);

} // namespace corvane
