#pragma once

#include <QStringList>
#include <QTableWidget>

// A key/value grid: one row per key with its value, which is free text, read-only, or chosen
// from the row's pick list in a drop-down of up to ten lines. Keys are matched exactly.
class TVTValueListEditor : public QTableWidget
{
    Q_OBJECT

public:
    explicit TVTValueListEditor(QWidget *AParent = nullptr);

    void AddRow(const QString &Key, const QString &Value);
    // -1 when there is no such row.
    int RowOf(const QString &Key) const;
    QString Key(int Row) const;
    QString Values(const QString &Key) const;
    void SetValues(const QString &Key, const QString &Value);
    QStringList PickList(const QString &Key) const;
    void SetPickList(const QString &Key, const QStringList &Items);
    bool ReadOnly(const QString &Key) const;
    void SetReadOnly(const QString &Key, bool Value);

signals:
    // Every change of a value, by the user or by SetValues.
    void StringsChange();

private:
    QTableWidgetItem *ValueItem(const QString &Key) const;
};
