#include "ReleaseListView.h"

#include "app/InstalledVersions.h"

#include <QFont>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace vyo {

namespace {

// Items as wide as the list, never wider: the view then shortens a long
// name as its elide mode says instead of widening the item past the edge.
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
