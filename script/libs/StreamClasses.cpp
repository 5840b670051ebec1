/*
 * Binds Delphi's stream classes to the scripter. Each script stream object holds a QIODevice: a
 * MemoryDevice (a QBuffer) for TMemoryStream and TStringStream, and a FileDevice (a QFile) for
 * TFileStream. defineStreamClasses registers the constants, then TStream with Position, Size, Seek
 * and CopyFrom, then the descendants. Failures surface as script exceptions with Delphi class
 * names: EStreamError for seek, read and write errors, and EFCreateError or EFOpenError when a
 * file cannot be opened. The TStream destructor deletes the device, so the script object owns it.
 */
#include "script/libs/StreamClasses.h"

#include "script/libs/LibrarySupport.h"

#include "script/Errors.h"
#include "script/Scripter.h"

#include "base/AnsiCodec.h"
#include "base/FileReplace.h"
#include "base/RegularFile.h"
#include "base/SharedFolderLinks.h"

#include <QBuffer>
#include <QFile>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace rtl {

namespace {

using scr::CallContext;

constexpr int fmOpenRead = 0x0000;
constexpr int fmOpenWrite = 0x0001;
constexpr int fmOpenReadWrite = 0x0002;
// fmCreate fills the high byte, so openFile tests Mode & 0xFF00 for it and tests the low two bits
// for the access mode separately.
constexpr int fmCreate = 0xFF00;

[[noreturn]] void streamError(const QString &Message)
{
  throw scr::ScriptException(Message, QStringLiteral("EStreamError"));
}

QIODevice *self(CallContext &C)
{
  // Every stream class stores its device as a QIODevice *, so this cast holds for all of them; the
  // narrower casts below depend on the object's class.
  return C.selfAs<QIODevice>();
}

// A TMemoryStream's bytes. A position beyond the end reserves nothing: the gap is filled
// with zeros when something is written there, within the size a script may make.
class MemoryDevice : public QBuffer
{
public:
  bool seek(qint64 Pos) override
  {
    if (Pos < 0)
      return false;
    // Past the end, the base QIODevice::seek only records the position and skips QBuffer's
    // handling of the gap. Negative targets are refused, so seek below reports them as a seek
    // error.
    return Pos <= buffer().size() ? QBuffer::seek(Pos) : QIODevice::seek(Pos);
  }

protected:
  qint64 writeData(const char *Data, qint64 Len) override
  {
    // pos() + Len is the size the write would leave, gap included, so a far seek followed by a
    // one-byte write cannot grow the buffer past MaxTextLength. Returning -1 makes write fail, and
    // writeStream then raises its error.
    if (pos() + Len > scr::MaxTextLength)
      return -1;
    // Padding up to pos() lets QBuffer::writeData write at the position. For example, with size 4
    // and position 10, writing 2 bytes leaves zeros at indexes 4 to 9 and a size of 12.
    if (pos() > buffer().size())
      buffer().resize(pos(), '\0');
    return QBuffer::writeData(Data, Len);
  }
};

QBuffer *newBuffer(const QByteArray &Bytes = QByteArray())
{
  auto *B = new MemoryDevice;
  B->setData(Bytes);
  // Opened read-write at position 0, so a new stream can be read from the start of Bytes or
  // written at once.
  B->open(QIODevice::ReadWrite);
  return B;
}

QBuffer *buffer(CallContext &C)
{
  // This static_cast holds only for TMemoryStream and TStringStream objects, whose devices
  // newBuffer made; the methods that use it are defined on those classes.
  return static_cast<QBuffer *>(self(C));
}

// Delphi's Seek origins: soFromBeginning 0, soFromCurrent 1, soFromEnd 2.
qint64 seek(QIODevice *D, qint64 Offset, int Origin)
{
  // Any Origin other than 1 or 2 counts from the beginning. For example, with size 100, Seek(-10,
  // 2) targets 90.
  const qint64 From = Origin == 1 ? D->pos() : Origin == 2 ? D->size() : 0;
  qint64 Target = 0;
  // A sum that overflows, a negative target and a seek the device refuses all raise the same
  // EStreamError; the result is the position actually reached.
  if (__builtin_add_overflow(Offset, From, &Target) || Target < 0 || !D->seek(Target))
    streamError(QStringLiteral("Stream seek error"));
  return D->pos();
}

// The bytes from the position to the end, at most Count (nothing is reserved beyond them).
QByteArray readUpTo(QIODevice *D, qint64 Count)
{
  // Count is clamped to the range from 0 to the bytes remaining. For example, with size 10,
  // position 7 and Count 5, this reads 3 bytes.
  return D->read(qBound<qint64>(0, Count, qMax<qint64>(0, D->size() - D->pos())));
}

// A TFileStream's file. It keeps the name the script gave: a file opened for writing is opened
// by its descriptor, which leaves QFile without a name.
class FileDevice : public QFile
{
public:
  explicit FileDevice(const QString &FileName)
      : QFile(FileName)
      , Name(FileName)
  {
  }

  const QString Name;
};

// Writing never follows a link planted by another account in a shared folder.
FileDevice *openFile(const QString &FileName, int Mode)
{
  // Any value in the high byte other than fmCreate is ignored, and any access mode combined with
  // fmCreate writes.
  const bool Create = (Mode & 0xFF00) == fmCreate;
  const bool Write = Create || (Mode & 3) == fmOpenWrite || (Mode & 3) == fmOpenReadWrite;
  auto F = std::make_unique<FileDevice>(FileName);
  // When SpecialFileError returns a text, nothing is opened and that text becomes the error's
  // reason.
  QString Why = SpecialFileError(FileName);
  if (Why.isEmpty() && Write) {
    // Write access without fmCreate keeps the contents of an existing file, as on Windows.
    const int Fd = OpenFileForWriting(FileName, O_RDWR | (Create ? O_CREAT | O_TRUNC : 0), Why);
    // OpenFileForWriting returns a negative descriptor and fills Why when it fails. If QFile
    // cannot take a valid descriptor, the descriptor is closed here so it does not stay open.
    if (Fd >= 0 && !F->open(Fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
      Why = F->errorString();
      ::close(Fd);
    }
  } else if (Why.isEmpty() && !F->open(QIODevice::ReadOnly)) {
    Why = F->errorString();
  }
  // The unique_ptr deletes the device on every failure path; on success the caller owns it.
  if (Why.isEmpty())
    return F.release();
  // The error class follows the requested mode: creation failures are EFCreateError and all others
  // EFOpenError, each with Why appended.
  if (Create)
    throw scr::ScriptException(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, Why),
                               QStringLiteral("EFCreateError"));
  throw scr::ScriptException(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, Why),
                             QStringLiteral("EFOpenError"));
}

} // namespace

void writeStream(QIODevice *Device, const QByteArray &Bytes)
{
  // A read-only device and a short write both count as failure, for example writing to a
  // TFileStream opened with fmOpenRead.
  if (!Device->isWritable() || Device->write(Bytes) != Bytes.size())
    streamError(QStringLiteral("Stream write error"));
}

const scr::ClassType *defineStreamClasses(scr::Scripter &S)
{
  S.addConstant(QStringLiteral("fmCreate"), fmCreate);
  S.addConstant(QStringLiteral("fmOpenRead"), fmOpenRead);
  S.addConstant(QStringLiteral("fmOpenWrite"), fmOpenWrite);
  S.addConstant(QStringLiteral("fmOpenReadWrite"), fmOpenReadWrite);
  // Sharing modes have no meaning here; accepted for stored scripts.
  const struct {
    const char *Name;
    int Value;
  } Shares[] = {{"fmShareCompat", 0}, {"fmShareExclusive", 0x10}, {"fmShareDenyWrite", 0x20},
                {"fmShareDenyRead", 0x30}, {"fmShareDenyNone", 0x40}};
  for (const auto &M : Shares)
    S.addConstant(QString::fromLatin1(M.Name), M.Value);
  // The older soFrom* names and the newer so* names map onto the same origins that seek takes.
  S.addConstant(QStringLiteral("soFromBeginning"), 0);
  S.addConstant(QStringLiteral("soFromCurrent"), 1);
  S.addConstant(QStringLiteral("soFromEnd"), 2);
  S.addConstant(QStringLiteral("soBeginning"), 0);
  S.addConstant(QStringLiteral("soCurrent"), 1);
  S.addConstant(QStringLiteral("soEnd"), 2);

  scr::ClassType &Stream = S.defineClass(QStringLiteral("TStream"), QStringLiteral("TObject"));
  const scr::ClassType *StreamClass = &Stream;
  // Because the destructor deletes the stored QIODevice *, every constructor must store a newly
  // allocated device cast to QIODevice *.
  Stream.destructor([](void *P) { delete static_cast<QIODevice *>(P); });
  Stream.property("Position", "Int64", [](CallContext &C) { C.setResult(self(C)->pos()); },
                  [](CallContext &C) { seek(self(C), C.int64(0), 0); });
  Stream.property("Size", "Int64", [](CallContext &C) { C.setResult(self(C)->size()); });
  Stream.method("Seek", 2, "Int64", [](CallContext &C) { C.setResult(seek(self(C), C.int64(0), C.integer(1))); }, 0, {},
                "const Offset: Int64; Origin: Word");
  Stream.method("CopyFrom", 2, "Int64", [StreamClass](CallContext &C) {
    QIODevice *Source = C.object<QIODevice>(0, StreamClass);
    qint64 Count = C.int64(1);
    // A Count of zero or less rewinds the source and copies all of it; a positive Count copies
    // from the source's current position.
    if (Count <= 0) {
      Source->seek(0);
      Count = Source->size();
    }
    const QByteArray Bytes = readUpTo(Source, Count);
    // Fewer bytes than Count means the source ended early, which fails before anything is written
    // to this stream.
    if (Bytes.size() != Count)
      streamError(QStringLiteral("Stream read error"));
    writeStream(self(C), Bytes);
    C.setResult(Count);
  }, 0, {}, "Source: TStream; Count: Int64");

  scr::ClassType &Memory = S.defineClass(QStringLiteral("TMemoryStream"), &Stream);
  const scr::ClassType *MemoryClass = &Memory;
  Memory.constructor("Create", 0, [MemoryClass](CallContext &C) {
    C.setResult(C.newObject(MemoryClass, static_cast<QIODevice *>(newBuffer())));
  });
  Memory.method("Clear", 0, "", [](CallContext &C) {
    // Clearing the bytes and rewinding leaves an empty stream at position 0.
    buffer(C)->buffer().clear();
    buffer(C)->seek(0);
  });
  Memory.method("LoadFromFile", 1, "", [](CallContext &C) {
    const std::unique_ptr<FileDevice> F(openFile(fileArg(C, 0), fmOpenRead));
    // The file size is checked against the script text limit before readAll. The contents then
    // replace the buffer, and the position returns to 0.
    scr::checkLength(F->size(), scr::MaxTextLength);
    buffer(C)->buffer() = F->readAll();
    buffer(C)->seek(0);
  }, 0, {}, "const FileName: string");
  // All of the buffer's bytes are saved, whatever the position.
  Memory.method("SaveToFile", 1, "", guarded([](CallContext &C) { SaveFileContent(fileArg(C, 0), buffer(C)->data()); }),
                0, {}, "const FileName: string");

  // Text held as ANSI bytes, as Delphi's TStringStream with the default encoding.
  scr::ClassType &StringStream = S.defineClass(QStringLiteral("TStringStream"), &Memory);
  const scr::ClassType *StringStreamClass = &StringStream;
  StringStream.constructor("Create", 1, [StringStreamClass](CallContext &C) {
    // With no argument the stream starts empty; otherwise AString becomes ANSI bytes read from
    // position 0.
    const QByteArray Bytes = C.inputArgCount() > 0 ? AnsiCodec::encode(C.string(0)) : QByteArray();
    C.setResult(C.newObject(StringStreamClass, static_cast<QIODevice *>(newBuffer(Bytes))));
  }, 1, "const AString: string = ''");
  // DataString decodes every byte, whatever the position.
  StringStream.property("DataString", "string", [](CallContext &C) { C.setResult(AnsiCodec::decode(buffer(C)->data())); });
  StringStream.method("ReadString", 1, "string", [](CallContext &C) {
    // Decodes at most Count bytes from the position and advances it; at the end it returns an
    // empty text.
    C.setResult(AnsiCodec::decode(readUpTo(self(C), C.int64(0))));
  }, 0, {}, "Count: Integer");
  StringStream.method("WriteString", 1, "", [](CallContext &C) { writeStream(self(C), AnsiCodec::encode(C.string(0))); },
                      0, {}, "const AString: string");

  scr::ClassType &FileStream = S.defineClass(QStringLiteral("TFileStream"), &Stream);
  const scr::ClassType *FileStreamClass = &FileStream;
  FileStream.constructor("Create", 2, [FileStreamClass](CallContext &C) {
    C.setResult(C.newObject(FileStreamClass, static_cast<QIODevice *>(openFile(fileArg(C, 0), C.integer(1)))));
  }, 0, "const AFileName: string; Mode: Word");
  FileStream.property("FileName", "string",
                      [](CallContext &C) { C.setResult(static_cast<FileDevice *>(self(C))->Name); });
  return StreamClass;
}

} // namespace rtl
