/*
 * Constructors of the exception classes; each stores its message and, where the class declares
 * one, the error code.
 */
#include "cache/base/Exceptions.h"

#include <utility>

namespace Catraca {

// message_ is declared before utf8_, so it is filled first and the conversion reads the moved-in
// text, not the emptied parameter.
Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8())
{
}

EDBClient::EDBClient(QString message, int errorCode)
    : EDatabaseError(std::move(message)), errorCode_(errorCode)
{
}

EFOpenError::EFOpenError(QString message, long systemCode)
    : Exception(std::move(message)), systemCode_(systemCode)
{
}

EFCreateError::EFCreateError(QString message, long systemCode)
    : Exception(std::move(message)), systemCode_(systemCode)
{
}

}  // namespace Catraca
