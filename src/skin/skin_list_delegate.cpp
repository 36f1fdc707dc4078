#include "skin/skin_list_delegate.h"

#include "skin/skin.h"
#include "skin/skin_icons.h"
#include "skin/skin_list_style.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QTableView>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace corvane {

void SkinListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    // The base class fills in text, icon, font and colours from the model, so it has to run first;
    // the changes below would otherwise be overwritten.
    QStyledItemDelegate::initStyleOption(option, index);
    // Rows are selected whole: a focus frame around the one current cell
    // would single out a column that means nothing.
    option->state &= ~QStyle::State_HasFocus;
    // An alignment given by the model wins; centring is just the default for cells that give none.
    if (!index.data(Qt::TextAlignmentRole).isValid()) {
        option->displayAlignment = Qt::AlignCenter;
    }
    // This replaces a foreground colour the model may have set, because the base class has already
    // copied that one into the same palette entry.
    if (index.data(kRedRowRole).toBool()) {
        // Selected rows keep the selection's own text colour.
        option->palette.setColor(QPalette::Text, QColor(255, 0, 0));
    }
}

namespace {

// Enough for every cell of both lists at a few widths; past it the cache
// starts again rather than grow with every text a flood brings.
constexpr qsizetype kElidedCacheMax = 8192;

// The cached value of key, made by make() the first time.
template <class Value, class Make>
const Value& cached(QHash<SkinListDelegate::CacheKey, Value>& cache,
                    const SkinListDelegate::CacheKey& key, Make make) {
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) {
        return *it;
    }
    if (cache.size() >= kElidedCacheMax) {
        cache.clear();
    }
    return *cache.insert(key, make());
}

} // namespace

const QString& SkinListDelegate::elided(const QString& text, const QFont& font, int width,
                                        Qt::TextElideMode mode) const {
    return cached(elided_, {text, width, font.key(), static_cast<int>(mode)},
                  [&] { return QFontMetrics(font).elidedText(text, mode, width); });
}

const QStaticText& SkinListDelegate::laidOut(const QString& text, const QFont& font, int width,
                                             Qt::Alignment alignment) const {
    return cached(laidOut_, {text, width, font.key(), static_cast<int>(alignment)}, [&] {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setTextWidth(width);
        QTextOption option(alignment);
        option.setWrapMode(QTextOption::ManualWrap);
        laid.setTextOption(option);
        laid.prepare(QTransform(), font);
        return laid;
    });
}

// A one-line text cell: the style draws the cell without its text (its
// background, the selection), then the text, cut to the room inside the
// style's margins, is drawn from its cached layout at the place the style
// would give it (centred on a line as wide as that room, the line centred
// in the cell). Laying the text out once instead of at every paint (the
// style lays a cell's text out to size it, to cut it and to draw it) is
// what a burst of replies saves; the look is the style's own.
void SkinListDelegate::paintText(QPainter* painter, QStyleOptionViewItem& opt) const {
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Without an icon or a check box the text has the whole cell.
    const QRect room = opt.rect.adjusted(margin, 0, -margin, 0);
    const QString text = elided(opt.text, opt.font, room.width(), opt.textElideMode);
    const Qt::Alignment alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    // Still a text cell to the style (a selection fills the text's room),
    // with no text to lay out.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) {
        group = QPalette::Inactive;
    }
    const QStaticText& laid = laidOut(text, opt.font, room.width(), alignment);
    const QFontMetricsF metrics(opt.font);
    const qreal lineHeight = std::ceil(metrics.ascent() + metrics.descent());
    qreal top = room.top();
    if (alignment & Qt::AlignVCenter) {
        top += (room.height() - lineHeight) / 2;
    } else if (alignment & Qt::AlignBottom) {
        top += room.height() - lineHeight;
    }
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected)
                                                     ? QPalette::HighlightedText
                                                     : QPalette::Text));
    painter->drawStaticText(QPointF(room.left(), top), laid);
    painter->restore();
}

void SkinListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // A selection that fills only the text's own box (a list, not a table)
    // needs the text's size: the style draws that cell whole.
    if (!opt.text.isEmpty() && opt.icon.isNull() && opt.showDecorationSelected &&
        !(opt.features & QStyleOptionViewItem::WrapText) && !opt.text.contains(QChar::LineFeed)) {
        paintText(painter, opt);
        return;
    }
    if (!opt.text.isEmpty() || opt.icon.isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QSize size = option.decorationSize;
    const QRect target(opt.rect.center() - QPoint(size.width() / 2, size.height() / 2), size);
    icon.paint(painter, target, Qt::AlignCenter);
}

bool SkinListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Other help events, such as What's This, keep the base class's behaviour.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // A tooltip from the model comes first, even when the cell's text fits; the cut text is the
    // fallback.
    QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty()) {
        text = cutText(option, index);
    }
    if (text.isEmpty()) {
        // A tip left over from a neighbouring cell would otherwise stay up while the mouse rests
        // on a cell that has none.
        QToolTip::hideText();
        return false;
    }
    // QToolTip guesses rich text from the first tag it sees; escaping the
    // text into a paragraph of its own leaves no guess to make.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal),
                       view->viewport(), option.rect);
    return true;
}

QString SkinListDelegate::cutText(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Going through initStyleOption measures the text and font that paint uses, including a font
    // set by the model.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.text.isEmpty()) {
        return {};
    }
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The item view keeps this margin on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int room = textRect.width() - 2 * margin;
    // A text exactly as wide as the room is not cut: with 94 px free, 94 px of text gives an empty
    // result and 95 px gives the whole text back.
    return opt.fontMetrics.horizontalAdvance(opt.text) > room ? opt.text : QString();
}

namespace {

// What the skinned header takes from a section around its title: the
// padding on either side and the section lines.
constexpr int kHeaderInset = 2 * SkinListStyle::kHeaderPadding + 2;
// A title is given this much air beyond that, so it never touches a line.
constexpr int kHeaderAir = 8;
// A cell's text margins and grid line, with room to spare.
constexpr int kCellAir = 14;

} // namespace

// Each column gets the largest of three widths. With a given width of 60, a title of 70 px and a
// sample of 75 px, the title asks for 70 + 14 = 84 and the sample for 75 + 14 = 89, so the column
// becomes 89 px wide. Set the model and fonts before calling, because both are read here.
void fitColumnsToTitles(QTableView& view, std::span<const int> widths,
                        std::span<const QString> samples) {
    const QHeaderView& header = *view.horizontalHeader();
    const QFontMetrics titles(header.font());
    const QFontMetrics cells(view.font());
    const int padding = kHeaderInset + kHeaderAir;
    const QAbstractItemModel* model = view.model();
    for (size_t c = 0; c < widths.size(); ++c) {
        const int column = static_cast<int>(c);
        const QString title =
                model ? model->headerData(column, Qt::Horizontal).toString() : QString();
        int width = std::max(widths[c], titles.horizontalAdvance(title) + padding);
        // The samples may be fewer than the widths; a column with a missing or empty sample is
        // sized by its width and title.
        if (c < samples.size() && !samples[c].isEmpty()) {
            width = std::max(width, cells.horizontalAdvance(samples[c]) + kCellAir);
        }
        view.setColumnWidth(column, width);
    }
}

QString cutCellText(const QAbstractItemView& view, const QModelIndex& index) {
    const auto* delegate = qobject_cast<const SkinListDelegate*>(view.itemDelegateForIndex(index));
    if (delegate == nullptr) {
        return {};
    }
    // The option is built by hand to resemble the one the view passes when it paints. Its font,
    // rectangle, icon size and elide mode must follow the view, or the verdict could differ from
    // what is on screen.
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.widget = &view;
    option.font = view.font();
    option.fontMetrics = QFontMetrics(view.font());
    option.rect = view.visualRect(index);
    option.decorationSize = view.iconSize();
    option.textElideMode = view.textElideMode();
    option.features = QStyleOptionViewItem::None;
    return delegate->cutText(option, index);
}

QString cutHeaderTitle(const QTableView& view, int section) {
    const QHeaderView& header = *view.horizontalHeader();
    const QAbstractItemModel* model = view.model();
    if (model == nullptr || header.isSectionHidden(section)) {
        return {};
    }
    const QString title = model->headerData(section, Qt::Horizontal).toString();
    // Only the inset is taken off, not the extra air. A 70 px title in a fitted 84 px section has
    // 78 px of room, so fitted columns are not reported.
    const int room = header.sectionSize(section) - kHeaderInset;
    return QFontMetrics(header.font()).horizontalAdvance(title) > room ? title : QString();
}

QStringList cutTexts(const QWidget& window) {
    QStringList found;
    for (const QTableView* view : window.findChildren<QTableView*>()) {
        // Visibility is judged relative to the window, so tables on a hidden page are skipped even
        // if the window itself is not on screen yet.
        if (!view->isVisibleTo(&window) || view->model() == nullptr) {
            continue;
        }
        const QAbstractItemModel& model = *view->model();
        for (int c = 0; c < model.columnCount(); ++c) {
            if (const QString t = cutHeaderTitle(*view, c); !t.isEmpty()) {
                found << QStringLiteral("header ") + t;
            }
        }
        const QRect shown = view->viewport()->rect();
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int c = 0; c < model.columnCount(); ++c) {
                const QModelIndex index = model.index(r, c);
                // Cells scrolled out of the viewport are passed over, while header titles above
                // are checked for every section that is not hidden.
                if (!view->visualRect(index).intersects(shown)) {
                    continue;
                }
                if (const QString t = cutCellText(*view, index); !t.isEmpty()) {
                    found << QStringLiteral("cell %1,%2 %3 (tooltip)").arg(r).arg(c).arg(t);
                }
            }
        }
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->wordWrap() ||
            label->text().contains(QLatin1Char('\n')) || label->textFormat() == Qt::RichText) {
            continue;
        }
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width()) {
            found << QStringLiteral("label ") + label->text();
        }
    }
    return found;
}

void applyListSkin(QTableView& view, const Skin& skin) {
    const SkinPalette& c = skin.palette();
    QPalette pal = view.palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, c.selection);
        pal.setColor(group, QPalette::HighlightedText, c.selectionText);
    }
    view.setPalette(pal);
    SkinListStyle::forPalette(skin.palette())->applyTo(view);
    view.setFont(Skin::listFont());
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setIconSize(QSize(SkinIcons::kStateIconSize, SkinIcons::kStateIconSize));
    view.setShowGrid(true);
    view.setWordWrap(false);
    view.setTextElideMode(Qt::ElideRight);
    view.verticalHeader()->setVisible(false);
    view.verticalHeader()->setDefaultSectionSize(21);
    view.verticalHeader()->setMinimumSectionSize(21);
    view.horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view.horizontalHeader()->setHighlightSections(false);
    view.horizontalHeader()->setFont(Skin::listFont());
    if (!qobject_cast<SkinListDelegate*>(view.itemDelegate())) {
        view.setItemDelegate(new SkinListDelegate(&view));
    }
}

} // namespace corvane
