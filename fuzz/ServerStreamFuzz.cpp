// Any bytes as an update information file. The reader must neither crash nor
// read past the buffer; reading the same bytes again into the record changes
// nothing, and a record read whole survives the writer and the reader.
#include "update/ServerStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace pgm::update;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TnuServer record;
    const bool whole = ReadServerStream(bytes, record);

    // Every check reads into the same record.
    TnuServer again = record;
    if (ReadServerStream(bytes, again) != whole || again != record)
        std::abort();

    if (whole) {
        TnuServer copy;
        if (!ReadServerStream(WriteServerStream(record), copy) || copy != record)
            std::abort();
    }
    return 0;
}
