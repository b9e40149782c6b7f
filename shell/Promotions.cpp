/*
 * Describes a fixed set of products by display name and slug, and builds from the slug a picture
 * path in the Qt resources and a page URL on the configured web site. ImageRotation steps the
 * shown product through that set, waiting kPauseTicks calls of Tick after each step. Picture
 * loaders return a null image on failure and, when given an error string, fill it with the reason
 * or clear it on success.
 */
#include "shell/Promotions.h"

#include "shell/PromotionsConfig.h"
#include "widgets/JpegImage.h"

#include <QFile>

#include <array>

namespace pgm::shell {
namespace {

struct Product
{
    const char* name;
    const char* slug; // page name on the web site and picture file name
};

constexpr std::array<Product, kProductCount> kProducts = {{
    {"Sortavel", "sortavel"},
    {"Kopivarn", "kopivarn"},
    {"Startquell", "startquell"},
    {"Plattwisch", "plattwisch"},
    {"Notizkorb", "notizkorb"},
}};

bool IsProduct(int index)
{
    return index >= 0 && index < kProductCount;
}

const Product& ProductAt(int index)
{
    return kProducts[static_cast<std::size_t>(index)];
}

QString Website()
{
    return QStringLiteral(PURGOMAT_WEBSITE);
}

QImage Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return QImage();
}

} // namespace

// An index outside the table gives kNone, and Tick then never moves it.
ImageRotation::ImageRotation(int visible) : visible_(IsProduct(visible) ? visible : kNone) {}

// Returns true only on the call that advances; the next kPauseTicks calls only count down. The
// last product wraps to the first.
bool ImageRotation::Tick()
{
    if (imagePause_ > 0) {
        --imagePause_;
        return false;
    }
    imagePause_ = kPauseTicks;
    if (visible_ == kNone)
        return false;
    visible_ = (visible_ + 1) % kProductCount;
    return true;
}

QString ProductName(int index)
{
    return IsProduct(index) ? QString::fromLatin1(ProductAt(index).name) : QString();
}

QImage ProductPicture(int index, QString* error)
{
    if (!IsProduct(index))
        return Fail(error, QStringLiteral("No product picture %1").arg(index));
    const QString path =
        QStringLiteral(":/purgomat/products/%1.jpg").arg(QLatin1String(ProductAt(index).slug));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QString why;
    // The whole resource is read and decoded; a decode failure passes on the decoder's reason.
    QImage image = widgets::DecodeJpeg(file.readAll(), &why);
    if (image.isNull())
        return Fail(error, QStringLiteral("%1: %2").arg(path, why));
    if (error)
        error->clear();
    return image;
}

QImage SocialPicture(QString* error)
{
    const QString path = QStringLiteral(":/purgomat/products/social.png");
    QImage image(path);
    if (image.isNull())
        return Fail(error, QStringLiteral("%1: cannot be read").arg(path));
    if (error)
        error->clear();
    return image;
}

QIcon ProgramIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/purgomat/icons/purgomat-64.png"), QSize(64, 64));
    icon.addFile(QStringLiteral(":/purgomat/icons/purgomat-256.png"), QSize(256, 256));
    return icon;
}

QUrl SiteUrl(const QString& site, const QString& path)
{
    QString text = site;
    // Trailing slashes come off so that a site ending in '/' plus "/social" gives one slash, not
    // two.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text + path, QUrl::StrictMode);
    // Strict parsing, and a URL without a host counts as invalid too: callers get an empty QUrl
    // either way.
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

QUrl ProductUrl(int index)
{
    if (!IsProduct(index))
        return QUrl();
    return SiteUrl(Website(), QStringLiteral("/produkte/") + QLatin1String(ProductAt(index).slug));
}

QUrl SocialUrl()
{
    return SiteUrl(Website(), QStringLiteral("/social"));
}

QUrl HomeUrl()
{
    return SiteUrl(Website(), QString());
}

} // namespace pgm::shell
