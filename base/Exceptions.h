#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every error the program raises itself. Message() is the text shown to the user
// (exception dialog, task error events); what() is the same text in UTF-8.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &Message);

    QString Message() const { return FMessage; }
    const char *what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    QByteArray FWhat;
};

// Index out of bounds, duplicates refused, changes to a sorted list that need an order.
class EStringListError : public Exception
{
public:
    using Exception::Exception;
};

// A file could not be opened for reading.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// A file could not be created or written.
class EFCreateError : public Exception
{
public:
    using Exception::Exception;
};

// An ini file could not be written.
class EIniFileException : public Exception
{
public:
    using Exception::Exception;
};

// A folder could not be created and similar input/output failures.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};

// A variant's value does not fit the type it is converted to.
class EVariantOverflowError : public Exception
{
public:
    using Exception::Exception;
};

// A failure the operating system reported; ErrorCode() is its errno value (0 when none).
class EOSError : public Exception
{
public:
    EOSError(const QString &Message, int ErrorCode = 0);
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};
