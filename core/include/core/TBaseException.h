#pragma once
// The root of the system's exception classes.

#include <string>

class TBaseException {
public:
    virtual ~TBaseException();
    // The message as UTF-8.
    virtual std::string What() const = 0;

protected:
    TBaseException() = default;
    TBaseException(const TBaseException&) = default;
    TBaseException& operator=(const TBaseException&) = default;
};
