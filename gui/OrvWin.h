#pragma once

#include <QByteArray>
#include <QString>
#include <QWindow>

class QWidget;
class TPicture;

// Window placement in section "Window" (keys "Left", "Top", "Height", "Width", "WindowState",
// "Monitor"): positions relative to the monitor, outer (frame) sizes. The store is the ini file
// AppRegKey when that file exists, else the user's native settings under the key path
// AppRegKey ("\" and "/" open subkeys).
//
// Reading without a stored placement leaves the form where it is, in its state; a stored position that lies
// off every screen is brought onto the stored monitor (or the primary one when that monitor is
// gone). A stored minimised state restores as normal.
void ReadWindowPlacementFromRegistry(QWidget *AForm, const QString &AppRegKey);
void WriteWindowPlacementToRegistry(QWidget *AForm, const QString &AppRegKey);
// Centres AForm on AOwner and moves it, title bar first, onto the screen it is on.
void CentreOnOwner(QWidget *AForm, const QWidget *AOwner);

// Opens FileName with the operation "open" (also "", "explore", "edit"): a program (a path, or
// a name found on the search path) is started with Parameters split into an argument list
// (quotes group, nothing is run through a shell) in Directory; a document, folder or URL is
// opened with the desktop's associated program. HWnd and ShowCmd are accepted and not used.
// Returns above 32 on success, else an error code of the shell: 2 file not found,
// 5 could not be started, 31 no associated program or unknown operation.
int ShellExec(WId HWnd, const QString &Operation, const QString &FileName, const QString &Parameters,
              const QString &Directory, int ShowCmd);

// The full path of the program the desktop opens files with extension FileExt (with or without
// the leading "."); empty when there is none.
QString GetAssociatedProgram(const QString &FileExt);

// The machine's host name without its domain.
QString GetComputerName();
// The login name of the user the program runs as.
QString GetWindowsUserName();

// True when a TCP connection to the IPv4 address IPAddress (numbers and dots; a host name is
// not looked up and gives false) and Port can be opened within a few seconds.
bool PingTCPPort(const QByteArray &IPAddress, quint16 Port);

// Replaces a vector graphic of APicture by a 32-bit bitmap of its size with the graphic drawn
// at (0, 0); a bitmap or an empty picture stays as it is.
void GraphicToBitmap(TPicture &APicture);
