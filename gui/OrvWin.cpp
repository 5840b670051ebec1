/*
 * Collects desktop helpers: window placement, centring a form over its owner, opening files and
 * URLs, the default program for an extension, host and user names, a TCP reachability test and
 * turning a vector picture into a bitmap. Placement goes through TPlacementStore. Writing stores
 * the window frame's bounds relative to its monitor's origin, a monitor index and a state code.
 * Reading maps these back onto a current screen, clamps an unreachable frame onto it and turns the
 * frame into client geometry with frameMarginsOf. Writer and reader must agree on the key names
 * and on frame bounds.
 */
#include "OrvWin.h"

#include "DesktopApps.h"
#include "Picture.h"
#include "base/BlockingWait.h"
#include "base/IniFile.h"
#include "base/OrvLib.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

const QString WindowSection = QStringLiteral("Window");
const int PingTimeoutMs = 3000;

// Shell result codes.
const int ShellOk = 42;
const int ShellFileNotFound = 2;
const int ShellNotStarted = 5;
const int ShellNoAssociation = 31;

// The placement store: the ini file AppRegKey when it exists, else the native user settings.
class TPlacementStore
{
public:
    explicit TPlacementStore(const QString &AppRegKey)
    {
        // An existing file named by AppRegKey chooses the ini backend. Otherwise the key names a
        // group in the user's native settings, with the window section below it.
        const QString Key = NativePath(AppRegKey);
        if (QFileInfo(Key).isFile()) {
            FIni = std::make_unique<TIniFile>(Key);
        } else {
            FSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                    QStringLiteral("Morvo"), QStringLiteral("MorvoVantrel"));
            FSettings->beginGroup(Key + QLatin1Char('/') + WindowSection);
        }
    }

    bool HasSection() const
    {
        // For the settings backend, the section exists when its group holds at least one key.
        return FIni ? FIni->SectionExists(WindowSection) : !FSettings->childKeys().isEmpty();
    }

    int Read(const QString &Key, int Default) const
    {
        if (FIni)
            return FIni->ReadInteger(WindowSection, Key, Default);
        bool Ok = false;
        const int Value = FSettings->value(Key).toInt(&Ok);
        return Ok ? Value : Default;
    }

    void Write(const QString &Key, int Value)
    {
        if (FIni)
            FIni->WriteInteger(WindowSection, Key, Value);
        else
            FSettings->setValue(Key, Value);
    }

private:
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<QSettings> FSettings;
};

QScreen *screenOf(const QRect &Frame, const QWidget *Form)
{
    // The screen under the frame's centre, else the form's own screen, else the primary one.
    if (QScreen *Screen = QGuiApplication::screenAt(Frame.center()))
        return Screen;
    if (QScreen *Screen = Form->screen())
        return Screen;
    return QGuiApplication::primaryScreen();
}

QMargins visibleFrameMargins(const QWidget *Window)
{
    if (Window->isVisible() && Window->windowHandle())
        return Window->windowHandle()->frameMargins();
    return {};
}

// The frame around a form's client area. A form not shown yet has no frame to measure; it
// will get the frame of the program's other windows.
QMargins frameMarginsOf(const QWidget *Form)
{
    if (Form->isVisible())
        return visibleFrameMargins(Form);
    for (const QWidget *Other : QApplication::topLevelWidgets()) {
        // Only framed normal windows and dialogs serve as a model. The first one shown with
        // non-zero margins wins; if there is none, the margins are zero.
        if (Other == Form || Other->windowFlags().testFlag(Qt::FramelessWindowHint)
            || (Other->windowType() != Qt::Window && Other->windowType() != Qt::Dialog))
            continue;
        const QMargins Margins = visibleFrameMargins(Other);
        if (!Margins.isNull())
            return Margins;
    }
    return {};
}

// The form's outer bounds as a normal window.
QRect normalFrameOf(const QWidget *Form)
{
    // A maximized, minimized or full-screen window keeps its restored client bounds in
    // normalGeometry. They are widened here by the frame, to match the frame geometry used in the
    // other case.
    if (!(Form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        || Form->normalGeometry().isNull())
        return Form->frameGeometry();
    return Form->normalGeometry().marginsAdded(frameMarginsOf(Form));
}

// Whether the user can reach the window: part of it, its top edge included, on some screen.
bool isReachable(const QRect &Frame)
{
    for (const QScreen *Screen : QGuiApplication::screens()) {
        const QRect Area = Screen->availableGeometry();
        const QRect Shown = Area.intersected(Frame);
        // Example: an 800×600 frame whose top lies on a screen fails when only 30 pixels of its
        // width show, because at least 50 must.
        if (Frame.top() >= Area.top() && Frame.top() <= Area.bottom()
            && Shown.width() >= qMin(Frame.width(), 50) && Shown.height() >= qMin(Frame.height(), 20))
            return true;
    }
    return false;
}

QRect moveOnto(const QRect &Frame, const QRect &Area)
{
    QRect Result = Frame;
    // qMax is applied last, so a frame wider or taller than Area keeps its left or top edge on
    // Area's. Example: in an Area 0..1919 wide, an 800-wide frame at left 1500 moves to 1120.
    Result.moveLeft(qMax(Area.left(), qMin(Frame.left(), Area.right() + 1 - Frame.width())));
    Result.moveTop(qMax(Area.top(), qMin(Frame.top(), Area.bottom() + 1 - Frame.height())));
    return Result;
}

int openWithDesktop(const QUrl &Url)
{
    return QDesktopServices::openUrl(Url) ? ShellOk : ShellNoAssociation;
}

} // namespace

void WriteWindowPlacementToRegistry(QWidget *AForm, const QString &AppRegKey)
{
    TPlacementStore Store(AppRegKey);
    const QRect Frame = normalFrameOf(AForm);
    QScreen *Screen = screenOf(Frame, AForm);
    const QRect Monitor = Screen->geometry();
    const Qt::WindowStates State = AForm->windowState();
    // State codes: 1 for minimized, 2 for maximized, 0 otherwise. Reading restores only 2.
    const int WindowState = State.testFlag(Qt::WindowMinimized) ? 1
                          : State.testFlag(Qt::WindowMaximized) ? 2
                                                                 : 0;

    Store.Write(QStringLiteral("Left"), Frame.left() - Monitor.left());
    Store.Write(QStringLiteral("Top"), Frame.top() - Monitor.top());
    Store.Write(QStringLiteral("Height"), Frame.height());
    Store.Write(QStringLiteral("Width"), Frame.width());
    Store.Write(QStringLiteral("WindowState"), WindowState);
    // The screen's position in the current screen list; on reading it names the same monitor only
    // while that list is unchanged.
    Store.Write(QStringLiteral("Monitor"), int(QGuiApplication::screens().indexOf(Screen)));
}

void ReadWindowPlacementFromRegistry(QWidget *AForm, const QString &AppRegKey)
{
    const TPlacementStore Store(AppRegKey);
    // Without a stored placement the form keeps the state and bounds it was given.
    if (!Store.HasSection())
        return;
    // Cleared first, so that setGeometry below sets the normal bounds rather than acting on a
    // maximized window.
    AForm->setWindowState(Qt::WindowNoState);

    const QList<QScreen *> Screens = QGuiApplication::screens();
    const QRect Current = AForm->frameGeometry();
    QScreen *CurrentScreen = screenOf(Current, AForm);
    const QPoint CurrentOrigin = CurrentScreen->geometry().topLeft();

    // Each missing value keeps the form's current one, taken relative to its current screen.
    const int Left = Store.Read(QStringLiteral("Left"), Current.left() - CurrentOrigin.x());
    const int Top = Store.Read(QStringLiteral("Top"), Current.top() - CurrentOrigin.y());
    const int Height = Store.Read(QStringLiteral("Height"), Current.height());
    const int Width = Store.Read(QStringLiteral("Width"), Current.width());
    // A monitor number that is no longer valid means the primary monitor.
    const int Monitor = Store.Read(QStringLiteral("Monitor"), int(Screens.indexOf(CurrentScreen)));
    QScreen *Screen = Screens.value(Monitor, QGuiApplication::primaryScreen());

    QRect Frame(Screen->geometry().topLeft() + QPoint(Left, Top), QSize(Width, Height));
    if (!isReachable(Frame))
        Frame = moveOnto(Frame, Screen->availableGeometry());

    // The store holds outer bounds; the client area goes inside the frame, so the title bar
    // lands where it was and the window does not shrink by its frame at each opening.
    const QMargins Margins = frameMarginsOf(AForm);
    const QRect Client = Frame.marginsRemoved(Margins);
    // Width and height stay at least 1, even when the margins are larger than a tiny stored frame.
    AForm->setGeometry(Client.left(), Client.top(), qMax(1, Client.width()), qMax(1, Client.height()));

    if (Store.Read(QStringLiteral("WindowState"), 0) == 2)
        AForm->setWindowState(Qt::WindowMaximized);
}

void CentreOnOwner(QWidget *AForm, const QWidget *AOwner)
{
    const QMargins Margins = frameMarginsOf(AForm);
    QRect Frame = AForm->geometry().marginsAdded(Margins);
    // The form keeps its size. Its frame's centre goes onto the owner frame's centre, and then the
    // frame is pushed inside the available area of the owner's screen.
    Frame.moveCenter(AOwner->frameGeometry().center());
    QScreen *Screen = screenOf(AOwner->frameGeometry(), AOwner);
    Frame = moveOnto(Frame, Screen->availableGeometry());
    AForm->setGeometry(Frame.marginsRemoved(Margins));
}

int ShellExec(WId HWnd, const QString &Operation, const QString &FileName, const QString &Parameters,
              const QString &Directory, int ShowCmd)
{
    Q_UNUSED(HWnd)
    Q_UNUSED(ShowCmd)
    static const QStringList OpenVerbs{QString(), QStringLiteral("open"), QStringLiteral("explore"),
                                       QStringLiteral("edit")};
    // Verbs are matched trimmed and case-insensitively, and an empty verb counts as open. Any
    // other verb, such as print, gives ShellNoAssociation.
    if (!OpenVerbs.contains(Operation.trimmed().toLower()))
        return ShellNoAssociation;
    if (FileName.isEmpty())
        return ShellFileNotFound;

    const QUrl Url(FileName);
    // A one-character scheme does not count, so a name like "c:/data" is handled as a file path,
    // not a URL.
    const bool IsUrl = Url.isValid() && Url.scheme().size() > 1;
    if (IsUrl && !Url.isLocalFile())
        return openWithDesktop(Url);

    const QString Dir = NativePath(Directory);
    const QString Path = IsUrl ? Url.toLocalFile() : NativePath(FileName);
    QFileInfo Info(Path);
    if (Info.isRelative() && !Dir.isEmpty())
        Info = QFileInfo(QDir(Dir), Path);

    QString Program;
    if (Info.exists()) {
        // Folders and non-executable files go to the desktop's handler for their type; only
        // executable files are run.
        if (Info.isDir() || !Info.isExecutable())
            return openWithDesktop(QUrl::fromLocalFile(Info.absoluteFilePath()));
        Program = Info.absoluteFilePath();
    } else if (!Path.contains(QLatin1Char('/'))) {
        // A bare name that does not exist as a file here is looked up on the executable search
        // path.
        Program = QStandardPaths::findExecutable(Path);
    }
    if (Program.isEmpty())
        return ShellFileNotFound;

    // Parameters are split into arguments with shell-like quoting but never run through a shell;
    // the program runs detached, with Directory as its working directory.
    return QProcess::startDetached(Program, QProcess::splitCommand(Parameters), Dir) ? ShellOk
                                                                                     : ShellNotStarted;
}

QString GetAssociatedProgram(const QString &FileExt)
{
    const QString Ext = FileExt.startsWith(QLatin1Char('.')) ? FileExt : QLatin1Char('.') + FileExt;
    // A made-up file name lets the MIME database match by extension alone. Example: "txt" and
    // ".txt" both look up "x.txt".
    const QMimeType Type = QMimeDatabase().mimeTypeForFile(QLatin1Char('x') + Ext, QMimeDatabase::MatchExtension);
    if (!Type.isValid() || Type.isDefault())
        return {};
    return DefaultProgramForMimeType(Type.name());
}

QString GetComputerName()
{
    // A NetBIOS name: at most 15 characters, upper case.
    return QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).left(15).toUpper();
}

QString GetWindowsUserName()
{
    long BufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it gives no size; a 16384-byte buffer is used then.
    std::vector<char> Buffer(BufferSize > 0 ? size_t(BufferSize) : 16384);
    passwd Entry{};
    passwd *Found = nullptr;
    if (getpwuid_r(geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found)
        return QString::fromLocal8Bit(Found->pw_name);
    // When the user database has no entry, the USER environment variable is the answer.
    return qEnvironmentVariable("USER");
}

bool PingTCPPort(const QByteArray &IPAddress, quint16 Port)
{
    // Numbers-and-dots only, as the system's address parser reads them; no name lookup.
    sockaddr_in Peer{};
    if (inet_aton(IPAddress.constData(), &Peer.sin_addr) == 0)
        return false;
    Peer.sin_family = AF_INET;
    Peer.sin_port = htons(Port);
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        return false;
    // A non-blocking connect usually returns EINPROGRESS; any other error counts as unreachable at
    // once.
    bool Connected = ::connect(Fd, reinterpret_cast<const sockaddr *>(&Peer), sizeof Peer) == 0;
    if (!Connected && errno == EINPROGRESS) {
        // Waited for in slices, so that the program's periodic work goes on meanwhile.
        const QDeadlineTimer Deadline(PingTimeoutMs);
        pollfd Writable = {Fd, POLLOUT, 0};
        int Ready = 0;
        // Each poll waits at most one slice or the remaining time. A poll that returns zero or
        // fails runs BlockingWait::Watch and waits again, until the deadline passes.
        while (!Deadline.hasExpired()
               && (Ready = ::poll(&Writable, 1, int(std::min<qint64>(Deadline.remainingTime(), BlockingWait::SliceMs))))
                      <= 0)
            BlockingWait::Watch();
        int Error = -1;
        socklen_t Size = sizeof Error;
        // POLLOUT only says the attempt has ended; SO_ERROR tells whether it succeeded. On timeout
        // Ready is not positive, and the result is false.
        Connected = Ready > 0 && ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 && Error == 0;
    }
    ::close(Fd);
    return Connected;
}

void GraphicToBitmap(TPicture &APicture)
{
    const auto *Graphic = std::get_if<QPicture>(&APicture.Graphic());
    // Only a picture that holds a QPicture is changed; any other graphic stays as it is.
    if (!Graphic)
        return;
    const QRect Bounds = Graphic->boundingRect();
    QImage Bitmap(Bounds.size(), QImage::Format_ARGB32);
    Bitmap.fill(Qt::transparent);
    {
        // The graphic's own top-left corner goes to the bitmap's (0, 0).
        QPainter Painter(&Bitmap);
        Painter.drawPicture(-Bounds.topLeft(), *Graphic);
    }
    // The painter's scope has closed above, so the image is complete when it replaces the graphic.
    APicture.SetGraphic(Bitmap);
}
