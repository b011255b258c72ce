// Arbitrary bytes taken as a ".minisig" file, judged with the demo key for
// product 88 against a fixed file, and as the text of a signing key setting.
// Beyond crashing, leaking or undefined behaviour, any input that breaks what
// the readers promise stops the run:
//  - a signature that reads is exactly what its parts write, but for line
//    ends: the reader accepts one spelling only, within the size limit;
//  - only a signature that reads can count, and only a prehashed one, for the
//    file and the product its trusted comment names once each;
//  - a refusal names the file;
//  - a key either reads, with a 16-digit key id, or says why not.

#include "net/minisignsignature.h"
#include "net/servicesettings.h"
#include "net/signaturepolicy.h"
#include "net/signingkey.h"
#include "net/trustedcomment.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "fuzz_minisign_signature: %s\n", what);
    std::abort();
}

// The demo key (demo/signing/demo.pub) and the file the seed signatures sign,
// judged when the seeds' signatures had not expired.
const QByteArray signedFile = QByteArrayLiteral("[]\n");
const QString signedName = QStringLiteral("version_list.json");
constexpr qint64 now = 1797475364;

const SignaturePolicy &policy()
{
    static const std::shared_ptr<SignaturePolicy> policy = [] {
        ServiceSettings settings;
        settings.productId = QStringLiteral("88");
        settings.signingKey = SigningKey::fromText(
            QStringLiteral("RWR1RayGA8zmmXYi8v6bW4cYGwfFv28UzV0/7DWt1thqE4IKCJRDvZdH"));
        return SignaturePolicy::create(settings, nullptr, [] { return now; });
    }();
    return *policy;
}

void checkSignature(const QByteArray &input)
{
    const MinisignSignature signature = MinisignSignature::parse(input);
    if (signature.isValid()) {
        if (input.size() > MinisignSignature::maxBytes)
            broken("a signature past the size limit was read");
        if (signature.keyId().size() != MinisignSignature::keyIdBytes
            || signature.signature().size() != MinisignSignature::signatureBytes
            || signature.globalSignature().size() != MinisignSignature::signatureBytes)
            broken("a part of a signature that was read has the wrong size");
        // Line ends as minisign reads them: "\r" only at a line's end, and
        // nothing but line ends after the fourth line.
        QList<QByteArray> lines = input.split('\n');
        for (QByteArray &line : lines) {
            while (line.endsWith('\r'))
                line.chop(1);
        }
        for (int index = 4; index < lines.size(); ++index) {
            if (!lines.at(index).isEmpty())
                broken("a signature with more than line ends after it was read");
        }
        const QByteArray blob =
            (signature.algorithm() == MinisignSignature::Algorithm::Prehashed ? "ED" : "Ed")
            + signature.keyId() + signature.signature();
        if (lines.size() < 4 || lines.at(1) != blob.toBase64()
            || lines.at(2) != "trusted comment: " + signature.trustedComment()
            || lines.at(3) != signature.globalSignature().toBase64())
            broken("a signature that was read is not what its parts write");
    }

    SignaturePolicy::FileCheck check =
        policy().check(QUrl(QStringLiteral("http://127.0.0.1/velmora/public/") + signedName),
                       SignaturePolicy::FileKind::ServiceDocument);
    QString problem = check.judgeSignature(input);
    if (problem.isEmpty())
        problem = check.judgeFile(signedFile);
    if (problem.isEmpty()) {
        const TrustedComment comment(signature.trustedComment());
        if (!signature.isValid() || signature.algorithm() != MinisignSignature::Algorithm::Prehashed
            || comment.count("file") != 1 || comment.value("file") != signedName.toUtf8()
            || comment.count("product") != 1 || comment.value("product") != "88")
            broken("a signature counted that does not read, is legacy, or names another file or "
                   "product");
    } else if (!problem.startsWith(signedName)) {
        broken("a reason does not name the file");
    }
}

void checkKey(const QByteArray &input)
{
    QString why;
    const SigningKey key = SigningKey::fromText(QString::fromLatin1(input), &why);
    if (key.isNull() == why.isEmpty())
        broken("a key neither reads nor says why");
    if (!key.isNull() && key.keyId().size() != 16)
        broken("a key id is not 16 hex digits");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    checkSignature(input);
    checkKey(input);
    return 0;
}
