#pragma once
// The exception of the older code: a localised message with its arguments filled in. Building
// one logs it, as the error-state word says; the process counts the TException objects that
// exist at any moment.

#include <core/TBaseException.h>
#include <core/TLocalizedText.h>
#include <core/TString.h>

#include <cstdint>
#include <string>

class TException : public TBaseException {
public:
    // Empty message and key name; silent (never shown to the user).
    TException();
    // The text with "$1" and "$2" filled from the arguments and "$3" to "$5" emptied. A failure
    // while building the message leaves the "TException::sErrorNotEnoughMemory" text and an empty
    // key name instead; it never escapes.
    explicit TException(const TLocalizedText& text, const TString& a1 = KEmptyString,
                        const TString& a2 = KEmptyString);
    TException(const TException& other);
    TException& operator=(const TException& other) = default;
    ~TException() override;

    TString GetText() const { return mMessage; }
    // The text's key, "OnTheFlyText" for a text without one.
    TString GetKeyName() const { return mKeyName; }
    bool IsSilent() const noexcept { return mSilent; }
    std::string What() const override;

    // Log this exception's message again, with exception logging silenced meanwhile: plainly, or
    // through the flood filter under the given key.
    void Log() const;
    void LogFiltered(const TString& key) const;

    static bool ExceptionsInExistence() noexcept;
    static int32_t ExceptionCount() noexcept;

private:
    TString mMessage;
    TString mKeyName;
    bool mSilent;
};
