#pragma once
// MD5 and SHA-1 digests over bytes given piece by piece or read from a stream device. The
// computing is libcrypto's; a digest can be taken at any time and the feeding goes on.

#include <core/TForgetable.h>
#include <core/TPtr.h>
#include <core/TString.h>

#include <cstddef>
#include <cstdint>

class AStreamDevice;
struct evp_md_ctx_st;
struct evp_md_st;

class TDigestAlgorithm : public TForgetable {
public:
    static constexpr int32_t KMD5 = 0;
    static constexpr int32_t KSHA1 = 1;

    // A new digest of the given kind (KMD5 or KSHA1); null for any other value.
    static TPtr<TDigestAlgorithm> Create(int32_t algorithm);

    TDigestAlgorithm(const TDigestAlgorithm&) = delete;
    TDigestAlgorithm& operator=(const TDigestAlgorithm&) = delete;

    virtual int32_t DigestLength() const = 0;
    virtual void Update(const void* data, size_t size) = 0;
    // `out` becomes a byte container holding exactly DigestLength bytes (no terminator) of the
    // digest of every byte given so far.
    virtual void Digest(TString& out) const = 0;
    // The digest as lower-case hexadecimal text, two digits per byte.
    virtual TString DigestHex() const;

    // Feeds `length` bytes of the device from its current position, descrambled as
    // AStreamDevice::Read does. A device that ends before `length` bytes throws the end-of-data
    // TException of the file devices; the bytes read until then have been fed.
    void DigestStream(AStreamDevice& device, int64_t length);

protected:
    TDigestAlgorithm() = default;
};

// The part shared by the two kinds: a libcrypto digest context.
class TEvpDigestAlgorithm : public TDigestAlgorithm {
public:
    ~TEvpDigestAlgorithm() override;

    int32_t DigestLength() const override;
    void Update(const void* data, size_t size) override;
    void Digest(TString& out) const override;

protected:
    // Aborts when libcrypto cannot give a context: no digest could be computed at all.
    explicit TEvpDigestAlgorithm(const evp_md_st* method);

private:
    evp_md_ctx_st* mContext;
};

class TMD5DigestAlgorithm final : public TEvpDigestAlgorithm {
public:
    TMD5DigestAlgorithm();
};

class TSHA1DigestAlgorithm final : public TEvpDigestAlgorithm {
public:
    TSHA1DigestAlgorithm();
};
