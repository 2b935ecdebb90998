#include <core/TException.h>

#include <core/MessageText.h>
#include <core/SFormat.h>
#include <core/TErrorStateGuard.h>
#include <core/TStringConversions.h>

#include <atomic>

namespace {

TLocalizedText sErrorNotEnoughMemory("TException", "sErrorNotEnoughMemory");

// Exceptions are built and destroyed on any thread; only the total matters, so relaxed order
// is enough.
constinit std::atomic<int32_t> gExceptionCount{0};

void CountOne() noexcept {
    gExceptionCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

TException::TException() : mSilent(true) {
    CountOne();
}

TException::TException(const TLocalizedText& text, const TString& a1, const TString& a2)
    : mSilent(false) {
    try {
        MessageText(mMessage, text, a1, a2, KEmptyString, KEmptyString, KEmptyString);
        mKeyName = TString(text.GetKey());
    } catch (...) {
        mMessage = sErrorNotEnoughMemory.GetText();
        mKeyName = KEmptyString;
    }

    switch (TErrorStateGuard::GetErrorState()) {
    case NErrorState::KLogAll: {
        // Silenced meanwhile, so that exceptions raised while logging do not log again.
        TErrorStateGuard silence;
        LogException(mMessage);
        break;
    }
    case NErrorState::KLogFiltered: {
        TFormatter label("$1::$2");
        label.AddArgument(text.GetGroup());
        label.AddArgument(text.GetKey());
        const TString key = SFormat(label);
        TErrorStateGuard silence;
        MessageFloodFilter(mMessage, key);
        break;
    }
    default:
        break;
    }
    // Counted last, so that a failure while logging cannot leave an object counted that never
    // existed.
    CountOne();
}

TException::TException(const TException& other)
    : TBaseException(other), mMessage(other.mMessage), mKeyName(other.mKeyName),
      mSilent(other.mSilent) {
    CountOne();
}

TException::~TException() {
    gExceptionCount.fetch_sub(1, std::memory_order_relaxed);
}

std::string TException::What() const {
    return mMessage.ToStdString();
}

void TException::Log() const {
    TErrorStateGuard silence;
    LogException(mMessage);
}

void TException::LogFiltered(const TString& key) const {
    TErrorStateGuard silence;
    MessageFloodFilter(mMessage, key);
}

bool TException::ExceptionsInExistence() noexcept {
    return gExceptionCount.load(std::memory_order_relaxed) > 0;
}

int32_t TException::ExceptionCount() noexcept {
    return gExceptionCount.load(std::memory_order_relaxed);
}
