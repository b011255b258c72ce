// Arbitrary bytes taken as a ".minisig" file, verified with the demo key
// against a fixed file, and as the text of a signing key setting. Beyond
// crashing, leaking or undefined behaviour, any input that breaks what the
// readers promise stops the run:
//  - a signature that reads is exactly what its parts write: the reader
//    accepts one spelling only, within the size limit;
//  - only a signature that reads can verify, and only for the file it names;
//  - a key either reads, with a 16-digit key id, or says why not.

#include "net/minisignsignature.h"
#include "net/signingkey.h"

#include <QByteArray>
#include <QList>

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

// The demo key (demo/signing/demo.pub) and the file the seed signatures sign.
const QByteArray signedFile = QByteArrayLiteral("[]\n");
const QString signedName = QStringLiteral("version_list.json");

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
        QByteArray text = input;
        if (text.endsWith('\n'))
            text.chop(1);
        const QList<QByteArray> lines = text.split('\n');
        const QByteArray blob =
            (signature.algorithm() == MinisignSignature::Algorithm::Prehashed ? "ED" : "Ed")
            + signature.keyId() + signature.signature();
        if (lines.size() != 4 || lines.at(1) != blob.toBase64()
            || lines.at(2) != "trusted comment: " + signature.trustedComment()
            || lines.at(3) != signature.globalSignature().toBase64())
            broken("a signature that was read is not what its parts write");
    }

    static const SigningKey key = SigningKey::fromText(
        QStringLiteral("RWR1RayGA8zmmXYi8v6bW4cYGwfFv28UzV0/7DWt1thqE4IKCJRDvZdH"));
    const QString problem = key.problem(signedFile, input, signedName);
    if (problem.isEmpty() && (!signature.isValid() || signature.signedFileName() != signedName))
        broken("a signature verified that does not read or names another file");
    if (!problem.startsWith(signedName) && !problem.isEmpty())
        broken("a reason does not name the file");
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
