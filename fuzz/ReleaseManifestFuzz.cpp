// Any bytes as the signed lines of a release signature, and as a whole
// release signature. The input is signed with a key of the run, so the reader
// of the lines is reached, not only the signature check. Reading must neither
// crash nor read past the buffer; a release read whole survives the writer
// and the reader; the check against an information file takes any bytes.
#include "update/ReleaseManifest.h"
#include "update/ServerStream.h"
#include "update/Signature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pgm::update;
    static const KeyPair keys = GenerateKeyPair();
    static const QString publicKey = QString::fromLatin1(keys.PublicKey.toBase64());
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // As it comes from a server: nothing of it is signed with our key.
    if (ReadReleaseManifest(bytes, publicKey).Valid)
        std::abort();

    QByteArray body = bytes.toByteArray();
    if (!body.endsWith('\n'))
        body.append('\n');
    const QByteArray text = body + "Signature: " + SignDetached(body, keys.SecretKey);
    const ManifestRead read = ReadReleaseManifest(text, publicKey);
    if (!read.Valid)
        return 0;
    const QByteArray written = WriteReleaseManifest(read.Manifest, keys.SecretKey);
    const ManifestRead again = ReadReleaseManifest(written, publicKey);
    if (!again.Valid || !(again.Manifest == read.Manifest))
        std::abort();

    TnuServer record;
    ReadServerStream(bytes, record);
    CheckReleaseBinding(read.Manifest, read.Manifest.PublishedName, bytes, record);
    return 0;
}
