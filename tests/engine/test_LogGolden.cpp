// A short run of the application with its clock replaced: every log line it writes, in the
// daily files (across midnight) and in "Recent.log", compared with the text of a fixture.

#include "TaskTestSupport.h"
#include "support/TestUtil.h"

#include "base/AnsiCodec.h"
#include "engine/VTApp.h"
#include "engine/VTLib.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace TaskTest;

namespace {

// The bytes of a log file as text: Windows-1252 decoded, CR LF as a line end, any other CR
// shown as "<CR>".
QString ReadLog(const QString &FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>\n");
    QString Text = AnsiCodec::decode(File.readAll());
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(QStringLiteral("\r"), QStringLiteral("<CR>"));
    return Text;
}

QString ReadFixture(const QString &FileName)
{
    QFile File(FileName);
    return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()) : QString();
}

TEST(LogGolden, AShortRunWritesTheSameLinesAsBefore)
{
    RegisterScriptLibraries();
    QTemporaryDir Tmp;
    ASSERT_TRUE(Tmp.isValid());
    const QString ExeName = Tmp.filePath(QStringLiteral("MorvoVantrel"));
    WriteFlowFile(Tmp.path(), QStringLiteral("Plant A"),
                  {DefaultOptionsRow(),
                   {1, vtcMsgParser, vitPascalScript, QString(),
                    QStringLiteral("procedure EditMessage(var Msg: string);\r\nbegin\r\n  Msg := Msg + ';OK';\r\nend;\r\n"),
                    QStringLiteral("Parser")}});

    // Each look at the clock moves it on by 173 ms, from just before midnight.
    QDateTime Clock(QDate(2024, 5, 10), QTime(23, 59, 58, 900));
    auto App = std::make_unique<TVTApp>(ExeName, [&Clock] {
        const QDateTime Now = Clock;
        Clock = Clock.addMSecs(173);
        return Now;
    });
    App->SetSaveMemLogOnClose(1);
    ASSERT_TRUE(App->LoadFlowConfiguration(QStringLiteral("Plant A")));
    TVTDataFlow *Flow = App->DataFlow();
    ASSERT_TRUE(Flow->Start());
    const QString Messages[] = {QStringLiteral("S1"), QStringLiteral("caf\u00e9 \u20ac 5\r\n"),
                                QString(250, u'x')};
    for (int I = 0; I < 3; ++I) {
        Flow->Tasks().first()->ProcessMessage(TVTMessage::Create(I + 1, Messages[I]));
        ASSERT_TRUE(TestUtil::waitUntil([Flow] { return !Flow->Processing(); }));
    }
    const QDateTime At(QDate(2024, 5, 11), QTime(0, 0, 1, 7));
    App->NewLogEntry(App.get(), At, QStringLiteral("A source name of thirty chars"), QStringLiteral("long name"));
    App->NewLogEntry(App.get(), At, QStringLiteral("  Export (\u00e9)"),
                     QStringLiteral("  \tfile saved: 'a.txt' \u00ff\r\nnext line\u4e2d\r\n"));
    App->NewLogEntry(App.get(), At, QString(), QString());
    Flow->Stop();
    App.reset();

    QString Actual;
    for (const char *Name : {"240510.log", "240511.log", "Recent.log"})
        Actual += QStringLiteral("== ") + QLatin1String(Name) + QLatin1Char('\n')
            + ReadLog(QDir(Tmp.filePath(QStringLiteral("Log"))).filePath(QLatin1String(Name)));
    EXPECT_EQ(Actual.toStdString(), ReadFixture(QStringLiteral(MORVO_TEST_DATA "/LogGolden.txt")).toStdString());
}

} // namespace
