#include <quarnix/TDigestAlgorithm.h>

#include <core/Fatal.h>
#include <core/TErrorStateGuard.h>
#include <core/TException.h>
#include <quarnix/AFile.h>
#include <quarnix/AStreamDevice.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// The calls below fail only when libcrypto runs out of memory (or refuses the algorithm
// outright), after which no digest can be trusted.
void Require(int result) {
    if (result != 1) {
        FatalOutOfMemory();
    }
}

constexpr int32_t KStreamBlock = 4096;

TException EndOfDataException(const AStreamDevice& device) {
    // A device that ends early is an expected condition for callers that catch it; it is not
    // logged while the exception is built, as the file devices do for their own end of data.
    const TString pathText = device.PathText();
    TErrorStateGuard guard;
    return TException(AFile::sErrorEOF, pathText);
}

} // namespace

TPtr<TDigestAlgorithm> TDigestAlgorithm::Create(int32_t algorithm) {
    switch (algorithm) {
    case KMD5:
        return TPtr<TDigestAlgorithm>(new TMD5DigestAlgorithm());
    case KSHA1:
        return TPtr<TDigestAlgorithm>(new TSHA1DigestAlgorithm());
    default:
        return nullptr;
    }
}

TString TDigestAlgorithm::DigestHex() const {
    static constexpr char KHexDigits[] = "0123456789abcdef";
    TString bytes;
    Digest(bytes);
    const int32_t length = DigestLength();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.Data());
    std::u16string text;
    text.reserve(static_cast<size_t>(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char16_t>(KHexDigits[data[i] >> 4]));
        text.push_back(static_cast<char16_t>(KHexDigits[data[i] & 0x0F]));
    }
    return TString(text);
}

void TDigestAlgorithm::DigestStream(AStreamDevice& device, int64_t length) {
    char buffer[KStreamBlock];
    int64_t total = 0;
    while (total < length) {
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(KStreamBlock, length - total));
        int32_t got = 0;
        // Read descrambles exactly when the read succeeded and the device has a key.
        device.Read(buffer, wanted, &got);
        got = std::clamp(got, 0, wanted);
        Update(buffer, static_cast<size_t>(got));
        if (got == 0) {
            // No progress: the device ended before the length it was said to hold.
            throw EndOfDataException(device);
        }
        total += got;
    }
}

TEvpDigestAlgorithm::TEvpDigestAlgorithm(const evp_md_st* method) : mContext(EVP_MD_CTX_new()) {
    if (mContext == nullptr) {
        FatalOutOfMemory();
    }
    Require(EVP_DigestInit_ex(mContext, method, nullptr));
}

TEvpDigestAlgorithm::~TEvpDigestAlgorithm() {
    EVP_MD_CTX_free(mContext);
}

int32_t TEvpDigestAlgorithm::DigestLength() const {
    return EVP_MD_CTX_get_size(mContext);
}

void TEvpDigestAlgorithm::Update(const void* data, size_t size) {
    if (size == 0) {
        return;
    }
    Require(EVP_DigestUpdate(mContext, data, size));
}

void TEvpDigestAlgorithm::Digest(TString& out) const {
    // Finalising a copy leaves this context open for more bytes.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy == nullptr) {
        FatalOutOfMemory();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const int copied = EVP_MD_CTX_copy_ex(copy, mContext);
    const int finished = copied == 1 ? EVP_DigestFinal_ex(copy, digest, &size) : 0;
    EVP_MD_CTX_free(copy);
    Require(finished);
    char16_t* bytes = out.PrepareBuffer(static_cast<int32_t>(size));
    std::memcpy(bytes, digest, size);
}

TMD5DigestAlgorithm::TMD5DigestAlgorithm() : TEvpDigestAlgorithm(EVP_md5()) {}

TSHA1DigestAlgorithm::TSHA1DigestAlgorithm() : TEvpDigestAlgorithm(EVP_sha1()) {}
