#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QToolButton;
class TVTDataFlow;

// The configuration list: the flow configurations of the configuration folder, from which the
// user picks the one the main window loads, creates a new one or opens one in the editor.
class TVTListBoxForm : public QDialog
{
    Q_OBJECT

public:
    // AFlow, the running flow, is handed to the editor that "New..." and "Edit..." open.
    TVTListBoxForm(const QString &ADir, const QString &ANames, QWidget *AOwner = nullptr, TVTDataFlow *AFlow = nullptr);

    QListWidget *ListBox() const { return FListBox; }
    QToolButton *OKBtn() const { return FOKBtn; }
    QToolButton *CancelBtn() const { return FCancelBtn; }
    QToolButton *NewBtn() const { return FNewBtn; }
    QToolButton *EditBtn() const { return FEditBtn; }
    QLabel *LDirectory() const { return FLDirectory; }
    QString Dir() const { return FDir; }

    // Selects the line equal to AName, letter case ignored; none when it is not listed.
    void SelectName(const QString &AName);
    // The selected line; empty when none is selected.
    QString SelectedName() const;

    void NewBtnClick();
    void EditBtnClick();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void UpdateButtons();
    void UpdateDirectoryLabel();

    QString FDir;
    TVTDataFlow *FDataFlow;
    QListWidget *FListBox;
    QToolButton *FOKBtn;
    QToolButton *FCancelBtn;
    QToolButton *FNewBtn;
    QToolButton *FEditBtn;
    QLabel *FLDirectory;
};

// Shows the configurations ANames (separated by CR LF) of the folder ADir with AName selected.
// True when the user chose one with "OK"; AName then holds it. Exceptions of the editor that
// "New..." and "Edit..." open leave their button's handler; the list stays open.
bool SelectFlowConfiguration(const QString &ADir, const QString &ANames, QString &AName, QWidget *AOwner = nullptr,
                             TVTDataFlow *AFlow = nullptr);
