/*
 * Builds a two-column table: column 0 holds the keys, which cannot be edited, and column 1 holds
 * the values, whose pick lists are stored on the value item under PickListRole. Every keyed
 * accessor goes through ValueItem, which uses RowOf's linear search; an unknown key makes setters
 * do nothing and getters return empty results. TPickListDelegate edits column 1, using a combo box
 * when the item has a pick list and the default line editor otherwise. Both editors commit while
 * the user works, so itemChanged fires and the table emits StringsChange.
 */
#include "VTValueListEditor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// A custom item data role above Qt::UserRole; it holds the QStringList of choices for a value
// cell.
constexpr int PickListRole = Qt::UserRole + 1;

// A drop-down for rows with a pick list; the choice is taken as soon as it is made.
class TPickListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        const QStringList Items = Index.data(PickListRole).toStringList();
        // commitData is a signal of the delegate, but createEditor is const, so the lambdas emit
        // it through a non-const pointer.
        auto *Self = const_cast<TPickListDelegate *>(this);
        if (Items.isEmpty()) {
            // Free text is taken at every key stroke, so that closing the window keeps it.
            QWidget *Editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
            // Only a QLineEdit editor gets the per-keystroke commit; any other editor the base
            // class returns is left unchanged.
            if (auto *Line = qobject_cast<QLineEdit *>(Editor))
                connect(Line, &QLineEdit::textEdited, this, [Self, Line] { emit Self->commitData(Line); });
            return Editor;
        }
        auto *Combo = new QComboBox(Parent);
        Combo->addItems(Items);
        Combo->setMaxVisibleItems(10);
        // activated is sent only for user choices, including a repeated choice of the same item,
        // so the setCurrentText in setEditorData does not commit.
        connect(Combo, &QComboBox::activated, this, [Self, Combo] { emit Self->commitData(Combo); });
        return Combo;
    }

    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        if (auto *Combo = qobject_cast<QComboBox *>(Editor))
            Combo->setCurrentText(Index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(Editor, Index);
    }

    void setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const override
    {
        if (auto *Combo = qobject_cast<QComboBox *>(Editor))
            Model->setData(Index, Combo->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(Editor, Model, Index);
    }
};

} // namespace

TVTValueListEditor::TVTValueListEditor(QWidget *AParent)
    : QTableWidget(0, 2, AParent)
{
    setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With every edit trigger set, a single click or a key press on a value cell opens its editor.
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setItemDelegateForColumn(1, new TPickListDelegate(this));
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *Item) {
        // Changes in column 0 do not raise StringsChange.
        if (Item->column() == 1)
            emit StringsChange();
    });
}

void TVTValueListEditor::AddRow(const QString &Key, const QString &Value)
{
    const int Row = rowCount();
    insertRow(Row);
    auto *KeyItem = new QTableWidgetItem(Key);
    // With ItemIsEnabled as the only flag, the key can be neither edited nor selected.
    KeyItem->setFlags(Qt::ItemIsEnabled);
    setItem(Row, 0, KeyItem);
    setItem(Row, 1, new QTableWidgetItem(Value));
}

int TVTValueListEditor::RowOf(const QString &Key) const
{
    // When keys repeat, the first matching row is returned, so later duplicates cannot be reached
    // by key.
    for (int Row = 0; Row < rowCount(); ++Row)
        if (item(Row, 0)->text() == Key)
            return Row;
    return -1;
}

QString TVTValueListEditor::Key(int Row) const
{
    // Row must lie in 0..rowCount()-1, because the item is dereferenced without a check.
    return item(Row, 0)->text();
}

QTableWidgetItem *TVTValueListEditor::ValueItem(const QString &Key) const
{
    const int Row = RowOf(Key);
    return Row < 0 ? nullptr : item(Row, 1);
}

QString TVTValueListEditor::Values(const QString &Key) const
{
    const QTableWidgetItem *Item = ValueItem(Key);
    return Item ? Item->text() : QString();
}

void TVTValueListEditor::SetValues(const QString &Key, const QString &Value)
{
    if (QTableWidgetItem *Item = ValueItem(Key))
        Item->setText(Value);
}

QStringList TVTValueListEditor::PickList(const QString &Key) const
{
    const QTableWidgetItem *Item = ValueItem(Key);
    return Item ? Item->data(PickListRole).toStringList() : QStringList();
}

void TVTValueListEditor::SetPickList(const QString &Key, const QStringList &Items)
{
    if (QTableWidgetItem *Item = ValueItem(Key))
        Item->setData(PickListRole, Items);
}

bool TVTValueListEditor::ReadOnly(const QString &Key) const
{
    const QTableWidgetItem *Item = ValueItem(Key);
    // An unknown key reads as not read-only.
    return Item && !(Item->flags() & Qt::ItemIsEditable);
}

void TVTValueListEditor::SetReadOnly(const QString &Key, bool Value)
{
    if (QTableWidgetItem *Item = ValueItem(Key)) {
        const Qt::ItemFlags Flags = Item->flags();
        // Only the ItemIsEditable bit is toggled; all other flags of the item are kept.
        Item->setFlags(Value ? Flags & ~Qt::ItemIsEditable : Flags | Qt::ItemIsEditable);
    }
}
