#include "widgets/JpegImage.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h uses FILE without including it
#include <vector>

#include <jpeglib.h>

namespace pgm::widgets {
namespace {

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's default error handler ends the process; ours keeps the text and
// jumps back to the decoding step that is running.
[[noreturn]] void OnError(j_common_ptr info)
{
    auto* errors = static_cast<ErrorManager*>(info->client_data);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (negative levels) report corrupt or missing data, which libjpeg
// would paper over with grey; a half-grey picture is a failure for us.
// Trace messages are dropped.
void OnMessage(j_common_ptr info, int level)
{
    if (level < 0)
        OnError(info);
}

struct Decoder
{
    Decoder()
    {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = OnError;
        errors.base.emit_message = OnMessage;
        // Kept by jpeg_create_decompress, which clears everything else.
        info.client_data = &errors;
    }
    ~Decoder() { jpeg_destroy_decompress(&info); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    QString Message() const { return QString::fromLocal8Bit(errors.message); }

    jpeg_decompress_struct info{};
    ErrorManager errors{};
};

// The two steps below hold the jump targets. Between setjmp and a jump from
// inside libjpeg lie only C frames and these functions, which keep nothing
// with a destructor, so no C++ clean-up is skipped.

bool ReadHeader(Decoder& d, const unsigned char* data, unsigned long size)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, data, size);
    jpeg_read_header(&d.info, TRUE);
    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d.info.out_color_space = JCS_CMYK;
        break;
    default:
        d.info.out_color_space = JCS_RGB;
        break;
    }
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

bool ReadPixels(Decoder& d, QImage& image, JSAMPLE* row)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_start_decompress(&d.info);
    const JDIMENSION width = d.info.output_width;
    // Adobe's programs store CMYK inverted (0 = full ink) and mark the file;
    // libjpeg passes the values through as stored.
    const bool invertedCmyk = d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        const int y = static_cast<int>(d.info.output_scanline);
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) {
            // Cannot happen with an in-memory source; guards against a loop.
            std::snprintf(d.errors.message, sizeof d.errors.message, "JPEG data ended early");
            return false;
        }
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const JSAMPLE* in = row;
        switch (d.info.out_color_space) {
        case JCS_GRAYSCALE:
            for (JDIMENSION x = 0; x < width; ++x, ++in)
                out[x] = qRgb(in[0], in[0], in[0]);
            break;
        case JCS_CMYK:
            for (JDIMENSION x = 0; x < width; ++x, in += 4) {
                int c = in[0], m = in[1], ye = in[2], k = in[3];
                if (!invertedCmyk) {
                    c = 255 - c;
                    m = 255 - m;
                    ye = 255 - ye;
                    k = 255 - k;
                }
                out[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
            }
            break;
        default:
            for (JDIMENSION x = 0; x < width; ++x, in += 3)
                out[x] = qRgb(in[0], in[1], in[2]);
            break;
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& data, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (data.isEmpty())
        return fail(QStringLiteral("No JPEG data"));
    if constexpr (sizeof(unsigned long) < sizeof(qsizetype)) {
        if (data.size() > static_cast<qsizetype>(static_cast<unsigned long>(-1)))
            return fail(QStringLiteral("JPEG data too large"));
    }

    Decoder d;
    if (!ReadHeader(d, reinterpret_cast<const unsigned char*>(data.constData()),
                    static_cast<unsigned long>(data.size())))
        return fail(d.Message());

    const auto width = static_cast<qint64>(d.info.output_width);
    const auto height = static_cast<qint64>(d.info.output_height);
    if (width * height > kMaxJpegPixels) {
        return fail(
            QStringLiteral("JPEG picture too large: %1 x %2 pixels").arg(width).arg(height));
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull()) {
        return fail(QStringLiteral("Not enough memory for a JPEG picture of %1 x %2 pixels")
                        .arg(width)
                        .arg(height));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) *
                             static_cast<std::size_t>(d.info.output_components));
    if (!ReadPixels(d, image, row.data()))
        return fail(d.Message());
    if (error)
        error->clear();
    return image;
}

} // namespace pgm::widgets
