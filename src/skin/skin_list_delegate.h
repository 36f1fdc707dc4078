#pragma once

// Cells of the skinned device lists: every cell centred, a row whose red flag
// is set drawn in pure red (RGB 255, 0, 0) unless it is selected, and an icon
// without text (the state column) centred in its cell. The model tells a red
// row by returning true for kRedRowRole on any cell of the row. A cell whose
// text does not fit is cut at its end and shows its whole text as a tooltip
// (unless the model gives a tooltip of its own). Tooltips are shown as plain
// text: cell texts come from switches and files, and a "<b>" in a trap's
// event text is data, not markup.

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <span>

class QAbstractItemView;
class QTableView;

namespace corvane {

class Skin;

class SkinListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRedRowRole = Qt::UserRole + 0x52;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The cell's whole text when the column is too narrow for it, else empty.
    QString cutText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The key of the caches of cut and laid-out cell texts. A cell's text
    // as drawn is cut to its width with an ellipsis, and then laid out.
    // Both shape the whole text, and a burst of replies repaints the same
    // cells with the same texts, so the results are kept per text, width,
    // font and mode (the elide mode or the alignment).
    struct CacheKey {
        QString text;
        int width = 0;
        QString font;
        int mode = 0;
        bool operator==(const CacheKey&) const = default;
    };
    friend size_t qHash(const CacheKey& k, size_t seed) {
        return qHashMulti(seed, k.text, k.width, k.font, k.mode);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const QString& elided(const QString& text, const QFont& font, int width,
                          Qt::TextElideMode mode) const;
    // The cut text laid out once, centred on a line of the given width, as
    // the style would lay it out; drawn again as often as the cell is
    // painted.
    const QStaticText& laidOut(const QString& text, const QFont& font, int width,
                               Qt::Alignment alignment) const;
    void paintText(QPainter* painter, QStyleOptionViewItem& opt) const;

    mutable QHash<CacheKey, QString> elided_;
    mutable QHash<CacheKey, QStaticText> laidOut_;
};

// Gives a table the skin's list look: header, scroll bars, list font, white
// background with black text, whole-row selection, 19 x 19 icons, centred
// columns and the delegate above.
void applyListSkin(QTableView& view, const Skin& skin);

// Sets the column widths: each the given width, or wider when its title at
// the header's font, or its sample (the widest text the column must hold
// whole, e.g. "255.255.255.255") at the list's font needs more room.
void fitColumnsToTitles(QTableView& view, std::span<const int> widths,
                        std::span<const QString> samples = {});

// The whole text of a visible cell that is drawn cut, else empty; for the
// screenshot tools, which list every cut text.
QString cutCellText(const QAbstractItemView& view, const QModelIndex& index);
// The header title of a section that does not fit its width, else empty.
QString cutHeaderTitle(const QTableView& view, int section);

// Every cut text in a window's tables (header titles, visible cells) and
// one-line labels, one line each: "header <title>", "cell <r>,<c> <text>
// (tooltip)", "label <text>". Only cut cells carry a tooltip.
QStringList cutTexts(const QWidget& window);

} // namespace corvane
