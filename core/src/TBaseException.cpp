/*
 * Defines the base exception's destructor out of line, as defaulted.
 */
#include <core/TBaseException.h>

TBaseException::~TBaseException() = default;
