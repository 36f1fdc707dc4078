#include "skin/skin_list_style.h"

#include "skin/skin.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOption>
#include <QTableView>

#include <algorithm>
#include <map>

namespace corvane {

namespace {

struct Thumb {
    int start = 0;
    int length = 0;
};

// The handle's place along a bar of room pixels: as long as the page is to
// the whole, never shorter than kThumbMin, placed by the value.
Thumb thumbOf(const QStyleOptionSlider& s, int room) {
    const qint64 range = qint64{s.maximum} - s.minimum;
    int length = room;
    if (range > 0) {
        length = static_cast<int>(qint64{s.pageStep} * room / (range + s.pageStep));
        // The handle's least length is that of the bar drawn inside its place.
        const int least = SkinListStyle::kThumbMin + 2 * SkinListStyle::kThumbMargin;
        length = std::clamp(length, std::min(least, room), room);
    }
    const int start = QStyle::sliderPositionFromValue(s.minimum, s.maximum, s.sliderPosition,
                                                      room - length, s.upsideDown);
    return {start, length};
}

} // namespace

SkinListStyle::SkinListStyle(const SkinPalette& colours) : c_(colours) {}

SkinListStyle* SkinListStyle::forPalette(const SkinPalette& colours) {
    // One per skin for the application's life (it owns them): the lists
    // only point at theirs.
    static std::map<const SkinPalette*, QPointer<SkinListStyle>> made;
    QPointer<SkinListStyle>& style = made[&colours];
    if (style.isNull()) {
        style = new SkinListStyle(colours);
        style->setParent(QCoreApplication::instance());
    }
    return style.data();
}

void SkinListStyle::applyTo(QTableView& view) {
    view.setStyle(this);
    for (QWidget* part : {static_cast<QWidget*>(view.horizontalHeader()),
                          static_cast<QWidget*>(view.verticalHeader()),
                          static_cast<QWidget*>(view.horizontalScrollBar()),
                          static_cast<QWidget*>(view.verticalScrollBar())}) {
        part->setStyle(this);
    }
    QPalette header = view.horizontalHeader()->palette();
    header.setColor(QPalette::ButtonText, c_.headerText);
    view.horizontalHeader()->setPalette(header);
}

int SkinListStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
        return kThumbMin + 2 * kThumbMargin;
    case PM_DefaultFrameWidth:
        return 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int SkinListStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returned) const {
    if (hint == SH_Table_GridLineColor) {
        return static_cast<int>(c_.gridLine.rgba());
    }
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

QSize SkinListStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& size, const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_HeaderSection) {
        s.setHeight(std::max(kHeaderMinHeight, option->fontMetrics.height()));
    }
    return s;
}

// A title has the section less 2 pixels of padding on either side and the
// line at its right, less the sort arrow's room when it shows one.
QRect SkinListStyle::subElementRect(SubElement element, const QStyleOption* option,
                                    const QWidget* widget) const {
    if (element != SE_HeaderLabel) {
        return QProxyStyle::subElementRect(element, option, widget);
    }
    QRect r = option->rect.adjusted(kHeaderPadding, 0, -kHeaderPadding - 1, 0);
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (header != nullptr && header->sortIndicator != QStyleOptionHeader::None) {
        r.setWidth(r.width() - QProxyStyle::subElementRect(SE_HeaderArrow, option, widget).width());
    }
    return r;
}

QRect SkinListStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl sub, const QWidget* widget) const {
    const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || s == nullptr) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const QRect r = s->rect;
    const bool horizontal = s->orientation == Qt::Horizontal;
    const int room = horizontal ? r.width() : r.height();
    const Thumb t = thumbOf(*s, room);
    auto along = [&](int from, int length) {
        return horizontal ? QRect(r.x() + from, r.y(), length, r.height())
                          : QRect(r.x(), r.y() + from, r.width(), length);
    };
    QRect place;
    switch (sub) {
    case SC_ScrollBarGroove:
        place = r;
        break;
    case SC_ScrollBarSlider:
        place = along(t.start, t.length);
        break;
    case SC_ScrollBarSubPage:
        place = along(0, t.start);
        break;
    case SC_ScrollBarAddPage:
        place = along(t.start + t.length, room - t.start - t.length);
        break;
    default:
        return {}; // no arrow buttons
    }
    return visualRect(s->direction, r, place);
}

QStyle::SubControl SkinListStyle::hitTestComplexControl(ComplexControl control,
                                                        const QStyleOptionComplex* option,
                                                        const QPoint& at,
                                                        const QWidget* widget) const {
    if (control != CC_ScrollBar) {
        return QProxyStyle::hitTestComplexControl(control, option, at, widget);
    }
    for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (subControlRect(control, option, sub, widget).contains(at)) {
            return sub;
        }
    }
    return SC_None;
}

void SkinListStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || s == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->fillRect(s->rect, c_.scrollTrack);
    const QRect handle =
            subControlRect(control, s, SC_ScrollBarSlider, widget)
                    .adjusted(kThumbMargin, kThumbMargin, -kThumbMargin, -kThumbMargin);
    if (!handle.isValid()) {
        return;
    }
    const bool lit = (s->activeSubControls & SC_ScrollBarSlider) != 0 &&
                     (s->state & (State_MouseOver | State_Sunken)) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(lit ? c_.scrollThumbHover : c_.scrollThumb);
    painter->drawRoundedRect(QRectF(handle), 4, 4);
    painter->restore();
}

void SkinListStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    // The whole section is put together here: the base style would place
    // the title by its own margins.
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element == CE_Header && header != nullptr) {
        painter->save();
        painter->setClipRect(option->rect, Qt::IntersectClip);
        drawControl(CE_HeaderSection, header, painter, widget);
        QStyleOptionHeader title = *header;
        title.rect = subElementRect(SE_HeaderLabel, header, widget);
        if (title.rect.isValid()) {
            drawControl(CE_HeaderLabel, &title, painter, widget);
        }
        if (header->sortIndicator != QStyleOptionHeader::None) {
            QStyleOptionHeader arrow = *header;
            arrow.rect = subElementRect(SE_HeaderArrow, header, widget);
            drawPrimitive(PE_IndicatorHeaderArrow, &arrow, painter, widget);
        }
        painter->restore();
        return;
    }
    if (element == CE_HeaderSection) {
        const QRect r = option->rect;
        fillVertical(*painter, r, c_.headerTop, c_.headerBottom);
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), c_.headerLine);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SkinListStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (element == PE_Frame && qobject_cast<const QAbstractScrollArea*>(widget) != nullptr) {
        const QRect r = option->rect;
        painter->save();
        painter->setPen(c_.frame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace corvane
