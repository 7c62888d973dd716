#include "crypto/ctrkeystream.h"

#include "platform/runtimeerror.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace crypto {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP_EncryptUpdate counts in int; longer data goes through in pieces, which CTR continues
// exactly where the previous piece stopped.
constexpr qsizetype kMaxPiece = qsizetype(1) << 30;

} // namespace

void applyCtrKeystream(const AesKey &key, const CounterBlock &counter, QByteArray &data)
{
    if (data.isEmpty())
        return;
    // OpenSSL's CTR mode increments the whole 16-byte block as one big-endian number.
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throwProviderFailure("EVP_CIPHER_CTX_new");
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key.data(), counter.data()) != 1)
        throwProviderFailure("EVP_EncryptInit_ex");
    auto *bytes = reinterpret_cast<unsigned char *>(data.data());
    for (qsizetype done = 0; done < data.size();) {
        const int piece = static_cast<int>(std::min(data.size() - done, kMaxPiece));
        int written = 0;
        if (EVP_EncryptUpdate(context.get(), bytes + done, &written, bytes + done, piece) != 1)
            throwProviderFailure("EVP_EncryptUpdate");
        done += piece;
    }
}

void throwProviderFailure(const char *call)
{
    // The status is OpenSSL's packed error code (library and reason) of the first error the call
    // queued, its root cause; the text is OpenSSL's reason string for it, empty when OpenSSL has
    // none. A call that queued nothing gives status 0 and names itself, so the report still says
    // what failed.
    const unsigned long status = ERR_get_error();
    ERR_clear_error();
    QString text;
    if (status == 0)
        text = QString::fromLatin1(call) + QStringLiteral(" failed");
    else if (const char *reason = ERR_reason_error_string(status))
        text = QString::fromUtf8(reason);
    throw platform::RuntimeError(platform::err::kCipher,
                                 text + QStringLiteral(" &H") + QString::number(status, 16).toUpper());
}

} // namespace crypto
