/*
 * Builds a dialog for picking a configuration: a list of names, a fixed-width column of OK,
 * Cancel, New... and Edit... buttons beside it, and a grey label below that shows the folder path
 * shortened in the middle. Each change of selection runs UpdateButtons, so OK and Edit... are
 * enabled only while a line is selected. SelectFlowConfiguration runs the dialog modally on the
 * stack, preselects the caller's name and, when the user accepts, writes the selected line back.
 */
#include "ui/VTListBox.h"

#include "base/StringList.h"
#include "gui/DialogButtons.h"
#include "gui/OrvWin.h"
#include "ui/VTDataFlowConfig.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 388;
constexpr int ClientHeight = 332;
constexpr int ButtonPanelWidth = 100;

// Expanding horizontally but fixed vertically, each button takes the full fixed width of the panel
// and keeps its own height.
QToolButton *FlatButton(const QString &ACaption, QWidget *AParent)
{
    QToolButton *Button = DialogButtons::FlatButton(ACaption, AParent);
    Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return Button;
}

} // namespace

// Every widget is created as a child of the dialog, so Qt deletes them with it; the button
// pointers stay null until the panel that owns them exists.
TVTListBoxForm::TVTListBoxForm(const QString &ADir, const QString &ANames, QWidget *AOwner, TVTDataFlow *AFlow)
    : QDialog(AOwner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FDir(ADir)
    , FDataFlow(AFlow)
    , FListBox(new QListWidget(this))
    , FOKBtn(nullptr)
    , FCancelBtn(nullptr)
    , FNewBtn(nullptr)
    , FEditBtn(nullptr)
    , FLDirectory(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Configurations"));
    auto *PnlButtons = new QWidget(this);
    PnlButtons->setFixedWidth(ButtonPanelWidth);
    FOKBtn = FlatButton(QStringLiteral("OK"), PnlButtons);
    FCancelBtn = FlatButton(QStringLiteral("Cancel"), PnlButtons);
    FNewBtn = FlatButton(QStringLiteral("New..."), PnlButtons);
    FEditBtn = FlatButton(QStringLiteral("Edit..."), PnlButtons);
    auto *Buttons = new QVBoxLayout(PnlButtons);
    Buttons->setContentsMargins(0, 0, 0, 0);
    Buttons->addWidget(FOKBtn);
    Buttons->addWidget(FCancelBtn);
    Buttons->addStretch();
    Buttons->addWidget(FNewBtn);
    Buttons->addWidget(FEditBtn);

    QPalette Grey = FLDirectory->palette();
    Grey.setColor(QPalette::WindowText, Qt::gray);
    FLDirectory->setPalette(Grey);
    // A minimum width of 1 lets the layout shrink the label below its text; the full path stays in
    // the tooltip, and the resize filter shortens the text again whenever the width changes.
    FLDirectory->setMinimumWidth(1);
    FLDirectory->setToolTip(ADir);
    FLDirectory->installEventFilter(this);

    auto *Top = new QHBoxLayout;
    Top->addWidget(FListBox, 1);
    Top->addWidget(PnlButtons);
    auto *Layout = new QVBoxLayout(this);
    Layout->addLayout(Top, 1);
    Layout->addWidget(FLDirectory);

    TStringList Names;
    // TStringList splits the text into lines; each line becomes one row, in order.
    Names.SetText(ANames);
    FListBox->addItems(Names.ToStringList());

    connect(FOKBtn, &QToolButton::clicked, this, &QDialog::accept);
    connect(FCancelBtn, &QToolButton::clicked, this, &QDialog::reject);
    connect(FNewBtn, &QToolButton::clicked, this, &TVTListBoxForm::NewBtnClick);
    connect(FEditBtn, &QToolButton::clicked, this, &TVTListBoxForm::EditBtnClick);
    connect(FListBox, &QListWidget::itemSelectionChanged, this, &TVTListBoxForm::UpdateButtons);
    // A double-click selects the row and accepts, the same as OK.
    connect(FListBox, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    resize(ClientWidth, ClientHeight);
    if (AOwner)
        CentreOnOwner(this, AOwner);
    // No row is selected yet, so OK and Edit... start disabled; the label is shortened to its
    // present width and again on each resize.
    UpdateButtons();
    UpdateDirectoryLabel();
}

void TVTListBoxForm::SelectName(const QString &AName)
{
    // Both selection and current row are cleared first, so a name that is not listed leaves
    // nothing selected and OK disabled.
    FListBox->clearSelection();
    FListBox->setCurrentRow(-1);
    for (int Row = 0; Row < FListBox->count(); ++Row)
        if (FListBox->item(Row)->text().compare(AName, Qt::CaseInsensitive) == 0) {
            FListBox->setCurrentRow(Row);
            break;
        }
    UpdateButtons();
}

QString TVTListBoxForm::SelectedName() const
{
    const QList<QListWidgetItem *> Selected = FListBox->selectedItems();
    return Selected.isEmpty() ? QString() : Selected.first()->text();
}

void TVTListBoxForm::NewBtnClick()
{
    QString Name;
    if (!NewDataFlowConfig(FDir, Name, this, FDataFlow))
        return;
    // The new name goes at the end and becomes the current row, which selects it and, through
    // itemSelectionChanged, enables OK and Edit...; a cancelled or failed creation adds nothing.
    FListBox->addItem(Name);
    FListBox->setCurrentRow(FListBox->count() - 1);
}

void TVTListBoxForm::EditBtnClick()
{
    const QString Name = SelectedName();
    if (!Name.isEmpty())
        EditDataFlowConfig(FDir, Name, this, FDataFlow);
}

void TVTListBoxForm::UpdateButtons()
{
    // Without a selected line there is nothing to confirm or edit.
    const bool Selected = !SelectedName().isEmpty();
    FOKBtn->setEnabled(Selected);
    FEditBtn->setEnabled(Selected);
}

void TVTListBoxForm::UpdateDirectoryLabel()
{
    // ElideMiddle keeps the start and the end of the path and drops its middle.
    FLDirectory->setText(FLDirectory->fontMetrics().elidedText(FDir, Qt::ElideMiddle, FLDirectory->width()));
}

bool TVTListBoxForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FLDirectory && Event->type() == QEvent::Resize)
        UpdateDirectoryLabel();
    // The base class still gets every event, so the label resizes and paints as usual.
    return QDialog::eventFilter(Watched, Event);
}

bool SelectFlowConfiguration(const QString &ADir, const QString &ANames, QString &AName, QWidget *AOwner,
                             TVTDataFlow *AFlow)
{
    // Without an owner the active window becomes the parent, so the dialog is centred on it; the
    // form is destroyed when the function returns.
    TVTListBoxForm Form(ADir, ANames, AOwner ? AOwner : QApplication::activeWindow(), AFlow);
    Form.SelectName(AName);
    if (Form.exec() != QDialog::Accepted)
        return false;
    // On Cancel AName keeps the value the caller passed in.
    AName = Form.SelectedName();
    return true;
}
