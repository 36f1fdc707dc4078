#pragma once

// The look of a skinned list's frame, grid, header and scroll bars, drawn by
// a style over the application's: a one-pixel frame, header sections of a
// vertical gradient with a line at their right and at least 22 pixels high,
// and scroll bars 12 pixels thick with no arrow buttons, their handle a
// rounded bar 2 pixels inside its place that lights up under the mouse.
// A header title has its section less 2 pixels on either side and the line.
// (A style sheet draws the same, at the cost of parsing and matching its
// rules for every widget of a list when the list is made.)

#include "skin/skin_palette.h"

#include <QProxyStyle>

class QTableView;

namespace corvane {

class SkinListStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit SkinListStyle(const SkinPalette& colours);

    // The style of lists in colours, made once per palette; the application
    // owns it.
    static SkinListStyle* forPalette(const SkinPalette& colours);
    // Sets it on the view and the parts of it that draw themselves.
    void applyTo(QTableView& view);

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& at, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

    static constexpr int kScrollBarExtent = 12;
    static constexpr int kThumbMin = 24;
    static constexpr int kThumbMargin = 2;
    static constexpr int kHeaderMinHeight = 22;
    static constexpr int kHeaderPadding = 2;

private:
    SkinPalette c_;
};

} // namespace corvane
