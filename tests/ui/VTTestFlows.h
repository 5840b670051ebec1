/*
 * Builds flow tables and a program folder layout for the UI tests. TFlowTask describes one task,
 * and parser and idleParser give ready-made message parsers. flowTable turns a task list into a
 * standard table, with an optional flow-options row first. TProgramFolder lays out bin and config
 * folders in a temporary folder and saves such tables there as XML flow files.
 */
#pragma once

#include "engine/VTFlowFile.h"
#include "engine/VTFlowTable.h"
#include "engine/VTLib.h"
#include "engine/VTTaskNames.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace VTTestFlows {

// One task row; the defaults make a Pascal-script message parser with empty params, script and
// name.
struct TFlowTask
{
    int Category = vtcMsgParser;
    int Type = vitPascalScript;
    QString Params;
    QString Script;
    QString Name;
};

// A message parser that upper-cases every message.
inline TFlowTask parser(const QString &Name = "Parser")
{
    return {vtcMsgParser, vitPascalScript, QString(),
            "procedure EditMessage(var Msg: string);\r\nbegin\r\n  Msg := UpperCase(Msg);\r\nend;\r\n", Name};
}

// A message parser without script: it never starts.
inline TFlowTask idleParser(const QString &Name = "Idle")
{
    return {vtcMsgParser, vitPascalScript, QString(), QString(), Name};
}

inline TVTFlowTable flowTable(const QList<TFlowTask> &Tasks, const QString &OptionsText = QString())
{
    // Ids follow position: with options text, the options row gets 0 and three tasks get 1, 2 and
    // 3; without it, the tasks get 0, 1 and 2.
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    int Id = 0;
    if (!OptionsText.isEmpty()) {
        const int Row = Table.AppendRecord();
        Table.SetInteger(Row, FieldTaskId, Id++);
        Table.SetInteger(Row, FieldTaskCategory, vtcFlowOptions);
        // The options row carries only its id, category, type and the options text in the params
        // field.
        Table.SetInteger(Row, FieldTaskType, vitUndefined);
        Table.SetString(Row, FieldParams, OptionsText);
    }
    for (const TFlowTask &Task : Tasks) {
        const int Row = Table.AppendRecord();
        Table.SetInteger(Row, FieldTaskId, Id++);
        Table.SetInteger(Row, FieldTaskCategory, Task.Category);
        Table.SetInteger(Row, FieldTaskType, Task.Type);
        Table.SetString(Row, FieldParams, Task.Params);
        Table.SetString(Row, FieldScript, Task.Script);
        Table.SetString(Row, FieldTaskName, Task.Name);
    }
    return Table;
}

// The program's folder layout in a temporary folder: <root>/bin/MorvoVantrel with its settings
// file beside it, and <root>/config/ for the flow files.
class TProgramFolder
{
public:
    TProgramFolder()
    {
        QDir(Root.path()).mkpath("bin");
        QDir(Root.path()).mkpath("config");
    }

    bool isValid() const { return Root.isValid(); }
    QString exeName() const { return Root.filePath("bin/MorvoVantrel"); }
    QString iniFile() const { return Root.filePath("bin/MorvoVantrel.ini"); }
    QString logDir() const { return Root.filePath("bin/Log"); }
    QString configDir() const { return Root.filePath("config"); }

    void writeFlow(const QString &Name, const QList<TFlowTask> &Tasks, const QString &OptionsText = QString()) const
    {
        // The flow is saved as <config>/<Name>.xml.
        SaveFlowTable(flowTable(Tasks, OptionsText), QDir(configDir()).filePath(Name + ".xml"));
    }
    void writeFile(const QString &FileName, const QByteArray &Content) const
    {
        QFile File(FileName);
        // A file that cannot be opened is left unwritten, with no error reported.
        if (File.open(QIODevice::WriteOnly))
            File.write(Content);
    }
    void writeIni(const QByteArray &Content) const { writeFile(iniFile(), Content); }
    QString readFile(const QString &FileName) const
    {
        QFile File(FileName);
        // The content is read as Latin-1; an unreadable file gives an empty string.
        return File.open(QIODevice::ReadOnly) ? QString::fromLatin1(File.readAll()) : QString();
    }

private:
    QTemporaryDir Root;
};

} // namespace VTTestFlows
