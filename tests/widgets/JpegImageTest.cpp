/*
 * Tests DecodeJpeg against pictures made on the spot. Encode drives libjpeg's compressor into a
 * memory buffer from raw samples, and QuadrantPixels, the grey test and the CMYK test supply those
 * samples. ExpectNear compares decoded pixels with a tolerance for lossy compression. The colour
 * tests check size, the RGB32 format and one point per coloured area, covering baseline and
 * progressive files, odd sizes, grey, and CMYK with and without the inverted-ink marker. The
 * failure tests feed empty, foreign, cut and oversized data and require a null image with a reason
 * from the two-argument call and a null image from the one-argument call.
 */
#include "widgets/JpegImage.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace pgm::widgets {
namespace {

// Encoder settings. The defaults give a baseline three-channel RGB file, and components must match
// the samples per pixel in the data handed to Encode.
struct Options
{
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    bool progressive = false;
    bool adobeMarker = true; // only looked at for CMYK
};

// Encodes `pixels` (rows of `components` samples) with libjpeg itself, so
// the tests need no picture files and cover colour spaces the program's own
// pictures do not use.
QByteArray Encode(int width, int height, const std::vector<JSAMPLE>& pixels, const Options& o)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer itself and fills in buffer and size when
    // compression finishes; that buffer is released with std::free below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = o.components;
    info.in_color_space = o.space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // jpeg_set_colorspace turns the marker on for CMYK, so the test's own choice must be written
    // after that call to take effect.
    if (o.space == JCS_CMYK) {
        jpeg_set_colorspace(&info, JCS_CMYK);
        info.write_Adobe_marker = o.adobeMarker ? TRUE : FALSE;
    }
    if (o.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Bytes per row are width times samples per pixel. Each loop pass hands libjpeg the row at
    // next_scanline, which jpeg_write_scanlines advances by one.
    const std::size_t stride = static_cast<std::size_t>(width * o.components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(pixels.data() + info.next_scanline * stride)};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The data is copied into the QByteArray before the buffer is freed, so the returned array
    // owns its bytes.
    QByteArray out(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return out;
}

// Four quadrants of different colours, so a swapped channel order, a
// flipped picture or a wrong row length all show.
const QColor kQuadrants[4] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(30, 60, 200),
                              QColor(240, 200, 30)};

// Numbers the quadrants 0 top left, 1 top right, 2 bottom left and 3 bottom right. For 61 columns
// width / 2 is 30, so the left half is columns 0 to 29.
int Quadrant(int x, int y, int width, int height)
{
    return (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
}

// Rows of interleaved R, G, B samples in kQuadrants colours, which is the layout Encode expects
// with the default Options.
std::vector<JSAMPLE> QuadrantPixels(int width, int height)
{
    std::vector<JSAMPLE> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor& c = kQuadrants[Quadrant(x, y, width, height)];
            pixels.push_back(static_cast<JSAMPLE>(c.red()));
            pixels.push_back(static_cast<JSAMPLE>(c.green()));
            pixels.push_back(static_cast<JSAMPLE>(c.blue()));
        }
    }
    return pixels;
}

QByteArray QuadrantJpeg(int width, int height, bool progressive)
{
    Options o;
    o.progressive = progressive;
    return Encode(width, height, QuadrantPixels(width, height), o);
}

void ExpectNear(const QImage& image, int x, int y, const QColor& expected)
{
    const QColor got = image.pixelColor(x, y);
    const int tolerance = 10; // lossy compression
    EXPECT_NEAR(got.red(), expected.red(), tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.green(), expected.green(), tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.blue(), expected.blue(), tolerance) << "at " << x << "," << y;
}

TEST(JpegDecode, ColourPicturesKeepSizeAndColours)
{
    const struct
    {
        int width;
        int height;
        bool progressive;
    } cases[] = {
        {280, 214, false},
        {280, 214, true},
        {61, 35, false}, // no multiple of the 16-pixel blocks
        {61, 35, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height
                                        << (c.progressive ? " progressive" : " baseline"));
        // Seeded with text so that the isEmpty check below proves a successful decode clears the
        // reason rather than leaving it alone.
        QString error = QStringLiteral("left over");
        const QImage image = DecodeJpeg(QuadrantJpeg(c.width, c.height, c.progressive), &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        // Points at a quarter and three quarters of each side sit inside each quadrant, away from
        // the seams that compression blurs; for 61 × 35 they are x 15 and 45, y 8 and 26. q % 2
        // picks the column and q / 2 the row, matching Quadrant's numbering.
        const int qx[2] = {c.width / 4, c.width * 3 / 4};
        const int qy[2] = {c.height / 4, c.height * 3 / 4};
        for (int q = 0; q < 4; ++q)
            ExpectNear(image, qx[q % 2], qy[q / 2], kQuadrants[q]);
    }
}

TEST(JpegDecode, GrayscaleBecomesGrey)
{
    const int width = 40, height = 24;
    std::vector<JSAMPLE> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(x < width / 2 ? 30 : 220);
    Options o;
    o.space = JCS_GRAYSCALE;
    o.components = 1;
    QString error;
    const QImage image = DecodeJpeg(Encode(width, height, pixels, o), &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.size(), QSize(width, height));
    ExpectNear(image, 5, 12, QColor(30, 30, 30));
    ExpectNear(image, 34, 12, QColor(220, 220, 220));
}

TEST(JpegDecode, CmykWithAndWithoutAdobeMarker)
{
    // A red left half and a blue right half. Files marked by Adobe's
    // programs store the ink inverted.
    for (const bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "Adobe marker" : "no marker");
        const int width = 32, height = 16;
        std::vector<JSAMPLE> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Samples are in C, M, Y, K order. The left half has full magenta and yellow and
                // so reads red; the right half has full cyan and magenta and reads blue. With the
                // marker, each sample is stored as 255 minus the ink.
                const JSAMPLE ink[4] = {static_cast<JSAMPLE>(x < width / 2 ? 0 : 255), 255,
                                        static_cast<JSAMPLE>(x < width / 2 ? 255 : 0), 0};
                for (const JSAMPLE v : ink)
                    pixels.push_back(adobe ? static_cast<JSAMPLE>(255 - v) : v);
            }
        }
        Options o;
        o.space = JCS_CMYK;
        o.components = 4;
        o.adobeMarker = adobe;
        QString error;
        const QImage image = DecodeJpeg(Encode(width, height, pixels, o), &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        ExpectNear(image, 4, 8, QColor(255, 0, 0));
        // x 4 and x 27 lie well inside the two halves, which split at x 16.
        ExpectNear(image, 27, 8, QColor(0, 0, 255));
    }
}

void ExpectFailure(const QByteArray& data, const char* what)
{
    SCOPED_TRACE(what);
    // Starts empty, so a non-empty value afterwards proves the decoder wrote a reason.
    QString error;
    const QImage image = DecodeJpeg(data, &error);
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(error.isEmpty());
    // Callers that do not want the reason get the same null image.
    EXPECT_TRUE(DecodeJpeg(data).isNull());
}

TEST(JpegDecodeFailure, NoPictureGivesNullAndReason)
{
    const QByteArray valid = QuadrantJpeg(61, 35, false);
    // Files begin with FF D8, the start-of-image marker. These cases cover input without it, the
    // marker followed by junk, and the marker with nothing after it.
    ExpectFailure(QByteArray(), "empty");
    ExpectFailure(QByteArrayLiteral("not a picture at all"), "text");
    ExpectFailure(QByteArray(4096, '\xff'), "all 0xff");
    ExpectFailure(QByteArrayLiteral("\xff\xd8") + QByteArray(500, 'x'), "signature, then junk");
    ExpectFailure(valid.left(2), "signature only");
}

// Every cut through a picture, headers and compressed data alike, must be
// refused whole: no crash, no exit, no half-grey picture.
TEST(JpegDecodeFailure, EveryTruncationIsRefused)
{
    // Progressive files are cut too, since their data is spread over several scans and the cuts
    // fall at different kinds of points.
    for (const bool progressive : {false, true}) {
        const QByteArray valid = QuadrantJpeg(61, 35, progressive);
        ASSERT_FALSE(DecodeJpeg(valid).isNull());
        // Every prefix from 0 bytes up to one byte short of the file; the whole file decodes, as
        // asserted just before.
        for (qsizetype length = 0; length < valid.size(); ++length) {
            QString error;
            const QImage image = DecodeJpeg(valid.left(length), &error);
            EXPECT_TRUE(image.isNull()) << length << " of " << valid.size() << " bytes";
            EXPECT_FALSE(error.isEmpty()) << length << " of " << valid.size() << " bytes";
        }
    }
}

TEST(JpegDecodeFailure, OversizedHeaderIsRefusedBeforeAllocating)
{
    QByteArray data = QuadrantJpeg(61, 35, false);
    // Baseline frame header: FF C0, length (2), precision (1), height (2),
    // width (2).
    const qsizetype frame = data.indexOf(QByteArrayLiteral("\xff\xc0"));
    ASSERT_GE(frame, 0);
    // Both height and width are overwritten, high byte first, so the picture claims 60000 × 60000.
    // The decoder must refuse it with a reason that mentions the size being too large.
    for (const qsizetype at : {frame + 5, frame + 7}) {
        data[at] = static_cast<char>(0xea); // 60000
        data[at + 1] = static_cast<char>(0x60);
    }
    QString error;
    EXPECT_TRUE(DecodeJpeg(data, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("too large"))) << error.toStdString();
}

} // namespace
} // namespace pgm::widgets
