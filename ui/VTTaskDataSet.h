#pragma once

#include "engine/VTFlowTable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

enum TVTDataSetState : quint8 { dsBrowse, dsEdit, dsInsert };

// The configuration editor's task table with a cursor, as its data-aware controls and the flow
// chart see it: the records of a flow table in the order of IDX_TASKID (equal numbers in storage
// order), the flow-options records (TASKCATEGORY 5) hidden while Filtered, one current record and
// the browse, edit or insert state of the controls.
//
// Values are written to the table at once; Post only ends the edit or insert state, and moving
// to another record posts. Setting a value while browsing puts the record into edit mode.
// Field access without a current record and unknown columns throw EVTFlowTableError.
//
// Between DisableControls and the matching EnableControls no signal is sent; EnableControls
// then sends DataChanged and AfterScroll once.
class TVTTaskDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TVTTaskDataSet(QObject *Parent = nullptr);

    // All records, hidden ones included, in storage order.
    const TVTFlowTable &Table() const { return FTable; }

    void SetFiltered(bool Value);

    // Visible records.
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    // Position of the current record among the visible ones; -1 when there is none.
    int RecNo() const;
    bool HasCurrent() const { return FCurrent >= 0; }
    // Delphi's cursor flags: Bof after First, Eof after a Next that found none; both on an
    // empty table. A walk is First(); while (!Eof()) { …; Next(); }.
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }

    void First();
    void Last();
    void Next();
    // Makes the visible record at ARecNo current; nothing when there is none.
    void MoveTo(int ARecNo);
    // Makes the first visible record with this TASKID current; false (cursor unchanged) when
    // there is none.
    bool Locate(int ATaskId);

    TVTDataSetState State() const { return FState; }
    // Edit mode for the current record; nothing without one or when not browsing.
    void Edit();
    void Post();
    // Appends an empty record, makes it current and enters insert mode.
    void Append();
    // Deletes the current record; the record after it (or, at the end, before it) becomes
    // current.
    void Delete();
    // Replaces every record with those of ATable (in its storage order), which must have the
    // seven columns of a flow file; the first visible record becomes current.
    void LoadTable(const TVTFlowTable &ATable);

    // The current record's storage position (-1 when none), valid until a record is deleted;
    // GotoBookmark makes a visible record current again and is false when it is hidden.
    int Bookmark() const { return FCurrent; }
    bool GotoBookmark(int ABookmark);
    // Storage positions of the visible records in index order.
    QList<int> VisibleRecords() const;

    bool IsNull(const QString &AFieldName) const;
    int AsInteger(const QString &AFieldName) const;
    QString AsString(const QString &AFieldName) const;
    void SetInteger(const QString &AFieldName, int AValue);
    void SetString(const QString &AFieldName, const QString &AValue);
    void SetNull(const QString &AFieldName);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

signals:
    void AfterScroll();
    void AfterDelete();
    void StateChanged();
    // Any change of values, of the records or of their order.
    void DataChanged();

private:
    void SetCurrent(int ARecord, bool ABof = false, bool AEof = false);
    void SetState(TVTDataSetState AState);
    void Changed();
    int CheckedCurrent() const;

    TVTFlowTable FTable;
    bool FFiltered = false;
    int FCurrent = -1;
    bool FBof = true;
    bool FEof = true;
    TVTDataSetState FState = dsBrowse;
    int FDisableCount = 0;
};
