/*
 * Turns one ini section into a TAklanConnection: it checks the server type case-insensitively,
 * that the file and the section exist, then reads each key with a range check and throws
 * EAklanError on the first invalid one. The returned shared_ptr uses Release as its deleter, so
 * dropping the last reference closes the connection and keeps a non-empty spool for the next
 * object.
 */
#include "aklan/AklanFinder.h"

#include "aklan/AklanConnection.h"
#include "aklan/AklanError.h"
#include "base/IniFile.h"

#include <QFileInfo>

const QString TAklanFinder::ServerType = QStringLiteral("AKLANS");

namespace {

// Marked noreturn so callers can end a branch with it.
[[noreturn]] void invalidKey(const QString &Connection, const QString &Key, const QString &Value)
{
    throw EAklanError(QStringLiteral("AK LAN connection '%1': invalid %2 '%3'").arg(Connection, Key, Value));
}

qint32 readRange(const TMemIniFile &Ini, const QString &Connection, const QString &Key, qint32 Default,
                 qint32 Min, qint32 Max)
{
    // Reading as text first tells an absent or empty key, which gets Default, from a present one.
    const QString Text = Ini.ReadString(Connection, Key, QString());
    if (Text.isEmpty())
        return Default;
    // Min - 1 lies outside the range, so if ReadInteger falls back to its default for unparsable
    // text, that text is rejected too.
    const qint32 Value = Ini.ReadInteger(Connection, Key, Min - 1);
    if (Value < Min || Value > Max)
        invalidKey(Connection, Key, Text);
    return Value;
}

} // namespace

std::shared_ptr<IAklanSCom> TAklanFinder::GetConnection(const QString &AServerType, const QString &AIniFile,
                                                        const QString &AConnectionName) const
{
    if (AServerType.compare(ServerType, Qt::CaseInsensitive) != 0)
        throw EAklanError(QStringLiteral("AK LAN server type '%1' is not supported").arg(AServerType));
    if (!QFileInfo(AIniFile).isFile())
        throw EAklanError(QStringLiteral("AK LAN ini file '%1' not found").arg(AIniFile));
    const TMemIniFile Ini(AIniFile);
    if (AConnectionName.isEmpty() || !Ini.SectionExists(AConnectionName))
        throw EAklanError(
            QStringLiteral("AK LAN connection '%1' not found in '%2'").arg(AConnectionName, AIniFile));

    TAklanConnectionSettings Settings;
    Settings.Name = AConnectionName;
    Settings.IniFile = AIniFile;
    const QString Role = Ini.ReadString(AConnectionName, QStringLiteral("Role"), QString());
    // Comparison ignores case; a missing or other Role is invalid.
    if (Role.compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0)
        Settings.Server = true;
    else if (Role.compare(QLatin1String("Client"), Qt::CaseInsensitive) != 0)
        invalidKey(AConnectionName, QStringLiteral("Role"), Role);
    Settings.Host = Ini.ReadString(AConnectionName, QStringLiteral("Host"), QString());
    // Only a client needs Host; a server with none listens on all addresses.
    if (!Settings.Server && Settings.Host.isEmpty())
        invalidKey(AConnectionName, QStringLiteral("Host"), Settings.Host);
    // readRange checks only present values, so a missing Port returns -1 and is rejected here: for
    // a server "Port=0" passes, no Port fails.
    const qint32 NoPort = -1;
    const qint32 Port = readRange(Ini, AConnectionName, QStringLiteral("Port"), NoPort, Settings.Server ? 0 : 1, 65535);
    if (Port == NoPort)
        invalidKey(AConnectionName, QStringLiteral("Port"), QString());
    Settings.Port = quint16(Port);
    Settings.SpoolLimit = readRange(Ini, AConnectionName, QStringLiteral("SpoolLimit"), Settings.SpoolLimit, 0, 1000000);
    Settings.MaxTelegramSize = readRange(Ini, AConnectionName, QStringLiteral("MaxTelegramSize"),
                                         Settings.MaxTelegramSize, 64, 64 * 1024 * 1024);
    Settings.HandshakeTimeoutMS = readRange(Ini, AConnectionName, QStringLiteral("HandshakeTimeoutMS"),
                                            Settings.HandshakeTimeoutMS, 10, 600000);

    // Release instead of delete: it closes the connection, keeps the spool and defers deletion
    // inside a notification.
    return std::shared_ptr<IAklanSCom>(new TAklanConnection(Settings),
                                       [](IAklanSCom *C) { TAklanConnection::Release(static_cast<TAklanConnection *>(C)); });
}
