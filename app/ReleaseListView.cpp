#include "ReleaseListView.h"

#include "app/InstalledVersions.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace vyo {

namespace {

// Items as wide as the list, never wider: the view then shortens a long
// name as its elide mode says instead of widening the item past the edge.
//
// The mark of the installed release takes no room from its name: its bold
// text is narrowed until it is no wider than the name in the list's own
// font, and no wider than what the check mark leaves of the row. A name
// shown whole unmarked is then shown whole marked.
class ListWidthDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        hint.setWidth(0);
        return hint;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!option->font.bold() || option->text.isEmpty() || option->rect.isEmpty())
            return;
        QFont plain = option->font;
        plain.setBold(false);
        // Fractional widths: the style lays the text out unrounded.
        const qreal plainWidth = QFontMetricsF(plain).horizontalAdvance(option->text);
        // The room the style leaves the text beside the check mark, less the
        // margins it keeps on both sides of it.
        const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        const int room =
            style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width() - 2 * margin;
        const qreal target = std::min(plainWidth, qreal(room));
        const qreal boldWidth = QFontMetricsF(option->font).horizontalAdvance(option->text);
        if (boldWidth <= target || target <= 0)
            return;
        // From the proportion down, step by step: the stretch is applied to
        // the glyphs, whose widths are rounded.
        for (int stretch = std::min(100, int(target * 100 / boldWidth) + 1); stretch >= 50; --stretch) {
            QFont bold = option->font;
            bold.setStretch(stretch);
            if (QFontMetricsF(bold).horizontalAdvance(option->text) <= target || stretch == 50) {
                option->font = bold;
                option->fontMetrics = QFontMetrics(bold);
                return;
            }
        }
    }
};

// A green check mark, drawn at the sizes an item's icon is shown at.
QIcon CheckMarkIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(46, 160, 67), side / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath check;
        check.moveTo(side * 0.18, side * 0.55);
        check.lineTo(side * 0.42, side * 0.78);
        check.lineTo(side * 0.84, side * 0.24);
        painter.drawPath(check);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void SetUpReleaseList(QListWidget *list)
{
    list->setItemDelegate(new ListWidthDelegate(list));
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ShowReleaseList(QListWidget *list, const std::optional<ReleaseList> &releases, const QString &installed)
{
    list->clear();
    if (!releases)
        return;
    for (const ReleaseEntry &entry : *releases) {
        auto *item = new QListWidgetItem(entry.Name, list);
        item->setToolTip(entry.Name);
    }
    MarkInstalledRelease(list, installed);
}

void MarkInstalledRelease(QListWidget *list, const QString &installed)
{
    int marked = -1;
    if (!installed.isEmpty()) {
        for (int row = list->count() - 1; row >= 0 && marked < 0; --row) {
            if (RecordedVersion(list->item(row)->text()) == installed)
                marked = row;
        }
    }
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (row == marked) {
            QFont font = list->font();
            font.setBold(true);
            item->setFont(font);
            item->setIcon(CheckMarkIcon());
        } else {
            // The list's own font and no icon.
            item->setData(Qt::FontRole, QVariant());
            item->setData(Qt::DecorationRole, QVariant());
        }
    }
}

} // namespace vyo
