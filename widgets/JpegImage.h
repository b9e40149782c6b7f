#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pgm::widgets {

// Pictures larger than this (in pixels) are refused before any memory is
// taken for them; a damaged header can claim up to 65500 x 65500.
inline constexpr qint64 kMaxJpegPixels = qint64(8192) * 8192;

// Decodes a baseline or progressive JPEG (colour, grayscale or CMYK) with
// libjpeg into a QImage of Format_RGB32. Damaged, truncated or empty data
// gives a null image and, when `error` is given, the reason; it never ends
// the process. Warnings about corrupt data count as failures, so a picture
// is either shown whole or not at all.
QImage DecodeJpeg(const QByteArray& data, QString* error = nullptr);

} // namespace pgm::widgets
