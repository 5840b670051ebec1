#pragma once

#include "VTFlowTable.h"

#include "base/Exceptions.h"

#include <QByteArray>
#include <QString>

// The flow file: a flow's task table as a client-dataset XML data packet, one line of ASCII text.
//
// The reader accepts what older files and other tools hold (a UTF-8 declaration or byte-order
// mark, raw Latin-1 bytes, hexadecimal and surrogate character references, raw control
// characters, columns in any order, missing columns, change-log rows), so it parses the packet
// itself instead of using a general XML parser. It reads at most MaxFlowFileSize bytes, rows
// and columns up to fixed limits, and never returns a partly read table.
//
// CheckFlowFields (VTFlowTable.h) is left to the callers of the reader.

// A packet that cannot be parsed or holds a column type that is not known; also a table that
// cannot be written because a required value is null.
class EVTFlowFileError : public Exception
{
public:
    using Exception::Exception;
};

inline constexpr qsizetype MaxFlowFileSize = 64 * 1024 * 1024;

// The file's text of ATable: its columns as FIELD elements, its records as ROW elements in
// storage order, null values left out. Throws EVTFlowFileError when a required value is null.
QByteArray FlowTableToPacket(const TVTFlowTable &ATable);

// The table of a packet with the packet's columns, change-log rows that are not part of the
// table left out, and the index IDX_TASKID on TASKID. Throws EVTFlowFileError.
TVTFlowTable FlowTableFromPacket(const QByteArray &APacket);

// Writes ATable to AFileName, creating or replacing it in one step. Throws EVTFlowFileError
// (nothing written) or EFCreateError (the file could not be written); a file of that name
// then stays as it was.
void SaveFlowTable(const TVTFlowTable &ATable, const QString &AFileName);

// Reads the flow file AFileName. Throws EFOpenError when it is missing or cannot be read,
// EVTFlowFileError when it is no readable flow file.
TVTFlowTable LoadFlowTable(const QString &AFileName);
