/*
 * Checks three parts of the promotions code: the five-picture rotation, the product and site
 * addresses, and the embedded pictures. For the rotation, the tests cover its change schedule, its
 * pause counter and starts that show nothing. For the addresses, they cover names, the product
 * pages under the configured site, and how a site and a path are joined. For the pictures, they
 * cover size and colour, and the program icon. The `Changes` helper drives the rotation and
 * records each tick that changed the picture.
 */
#include "shell/Promotions.h"

#include "shell/PromotionsConfig.h"

#include <QColor>
#include <QSet>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pgm::shell {
namespace {

// (tick number, visible picture after it) for every tick that changed the
// picture.
std::vector<std::pair<int, int>> Changes(ImageRotation& rotation, int ticks)
{
    // Returns a list of (tick, new visible index) pairs, one for each change.
    std::vector<std::pair<int, int>> changes;
    // Ticks count from 1, so tick numbers match the counts written in the expectations.
    for (int tick = 1; tick <= ticks; ++tick) {
        const int before = rotation.Visible();
        const bool changed = rotation.Tick();
        // What `Tick` returns must agree with whether `Visible` really changed; a mismatch names
        // the tick.
        EXPECT_EQ(changed, rotation.Visible() != before) << "tick " << tick;
        if (changed)
            changes.emplace_back(tick, rotation.Visible());
    }
    return changes;
}

// The rotation starts with index 1 visible and pause 0. The first tick moves to index 2. After
// that, each change needs 11 ticks: the pause runs 10 down to 0, then one more tick. So changes
// fall on ticks 1, 12, 23, 34, 45, 56.
TEST(PromotionsImageRotation, ChangesOnFirstTickThenEveryEleven)
{
    ImageRotation rotation;
    EXPECT_EQ(rotation.Visible(), 1); // Image2 at start
    EXPECT_EQ(rotation.ImagePause(), 0);
    // On tick 34 the index goes from 4 to 0, so the rotation wraps after index 4.
    const std::vector<std::pair<int, int>> expected = {
        {1, 2}, {12, 3}, {23, 4}, {34, 0}, {45, 1}, {56, 2}, // Image5 -> Image1
    };
    EXPECT_EQ(Changes(rotation, 60), expected);
}

// After a change the pause is 10, and ticks that only lower it report no change.
TEST(PromotionsImageRotation, PauseCountsDownFromTen)
{
    ImageRotation rotation;
    rotation.Tick();
    // The loop ticks only while the pause is above 0, so it ticks 10 times. The tick after the
    // loop, at pause 0, changes the picture and sets the pause back to 10.
    for (int pause = 10; pause >= 0; --pause) {
        EXPECT_EQ(rotation.ImagePause(), pause);
        EXPECT_EQ(rotation.Visible(), 2);
        if (pause > 0) {
            EXPECT_FALSE(rotation.Tick());
        }
    }
    EXPECT_TRUE(rotation.Tick());
    EXPECT_EQ(rotation.ImagePause(), 10);
}

// Any start outside 0..4 is shown as `kNone`, whether it is `kNone` itself, 5, 17 or -3, and
// ticking never brings a picture back.
TEST(PromotionsImageRotation, NothingVisibleStaysNothing)
{
    for (const int start : {ImageRotation::kNone, 5, 17, -3}) {
        SCOPED_TRACE(start);
        ImageRotation rotation(start);
        EXPECT_EQ(rotation.Visible(), ImageRotation::kNone);
        EXPECT_TRUE(Changes(rotation, 40).empty());
        // After 40 ticks the pause is 10 - 39 % 11 = 10 - 6 = 4.
        EXPECT_EQ(rotation.Visible(), ImageRotation::kNone);
        // The pause still runs, as it would with a picture.
        EXPECT_EQ(rotation.ImagePause(), 10 - (40 - 1) % 11);
    }
}

// The product, its page and the colour of its picture's bottom band, in the
// order Image1 ... Image5. The colours are those make_pictures.py draws.
const struct
{
    // The name `ProductName` must return for this index.
    const char* name;
    // The last path segment expected after "/produkte/".
    const char* page;
    // Each channel of the pixel sampled near the picture's bottom is expected within 12 of this
    // colour.
    QColor band;
} kProducts[] = {
    {"Sortavel", "sortavel", QColor(30, 110, 200)},
    {"Kopivarn", "kopivarn", QColor(40, 150, 70)},
    {"Startquell", "startquell", QColor(220, 120, 30)},
    {"Plattwisch", "plattwisch", QColor(150, 50, 160)},
    {"Notizkorb", "notizkorb", QColor(200, 50, 60)},
};

// Each product index from 0 up to `kProductCount` - 1 has a name and a page under the site, and
// every page differs. Both neighbours of that range give an empty name and an empty URL.
TEST(PromotionsLinks, AddressesLieUnderTheConfiguredSite)
{
    // The site comes from `PURGOMAT_WEBSITE`, a string literal here because `QStringLiteral` takes
    // it.
    const QString site = QStringLiteral(PURGOMAT_WEBSITE);
    QSet<QUrl> pages;
    for (int i = 0; i < kProductCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ProductName(i), QLatin1String(kProducts[i].name));
        const QUrl url = ProductUrl(i);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.toString(),
                  site + QStringLiteral("/produkte/") + QLatin1String(kProducts[i].page));
        pages.insert(url);
    }
    // A `QSet` drops duplicates, so an equal size proves that no two products share a page.
    EXPECT_EQ(pages.size(), kProductCount);
    EXPECT_EQ(SocialUrl().toString(), site + QStringLiteral("/social"));
    EXPECT_EQ(HomeUrl().toString(), site);
    for (const int outside : {-1, kProductCount}) {
        EXPECT_TRUE(ProductUrl(outside).isEmpty());
        EXPECT_TRUE(ProductName(outside).isEmpty());
    }
}

// `SiteUrl` drops any number of trailing slashes from the site, here one or two, before it adds
// the path. It keeps a port and a path already in the site, such as "/de". A site that is empty,
// has only a scheme, or is no address gives a URL whose text is empty.
TEST(PromotionsLinks, SiteUrlJoinsSiteAndPath)
{
    const struct
    {
        const char* site;
        const char* path;
        const char* expected; // empty: refused
    } cases[] = {
        {"https://purgomat.example", "", "https://purgomat.example"},
        {"https://purgomat.example", "/social", "https://purgomat.example/social"},
        {"https://purgomat.example/", "/social", "https://purgomat.example/social"},
        {"http://shop.example:8080//", "/produkte/kopivarn",
         "http://shop.example:8080/produkte/kopivarn"},
        {"https://www.example/de", "/produkte/sortavel",
         "https://www.example/de/produkte/sortavel"},
        {"", "/social", ""},
        {"https://", "/social", ""},
        {"not an address", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.site << " + " << c.path);
        const QUrl url = SiteUrl(QString::fromLatin1(c.site), QString::fromLatin1(c.path));
        // Refused cases expect an empty string here, so the URL's text must be empty too.
        EXPECT_EQ(url.toString(), QString::fromLatin1(c.expected));
    }
}

TEST(PromotionsPictures, ProductPicturesDecodeWithTheirSizeAndColour)
{
    for (int i = 0; i < kProductCount; ++i) {
        SCOPED_TRACE(kProducts[i].name);
        // The error text starts out filled, so the test can prove that a successful decode clears
        // it.
        QString error = QStringLiteral("left over");
        const QImage picture = ProductPicture(i, &error);
        ASSERT_FALSE(picture.isNull()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        // The size is checked first; the sampled point (12, 205) lies inside 280 x 214.
        EXPECT_EQ(picture.size(), QSize(280, 214));
        // A plain stretch of the bottom band, left of its text: the picture
        // belongs to this product and its channels are in order.
        const QColor got = picture.pixelColor(12, 205);
        const QColor& want = kProducts[i].band;
        // A tolerance of 12 per channel allows for compression and scaling, yet still tells the
        // five band colours apart and catches swapped red and blue.
        EXPECT_NEAR(got.red(), want.red(), 12);
        EXPECT_NEAR(got.green(), want.green(), 12);
        EXPECT_NEAR(got.blue(), want.blue(), 12);
    }
    // An index outside the range gives a null image, together with an error text.
    for (const int outside : {-1, kProductCount}) {
        QString error;
        EXPECT_TRUE(ProductPicture(outside, &error).isNull());
        EXPECT_FALSE(error.isEmpty());
    }
}

// The social picture must decode at 115 x 22. The icon must list 64 x 64 and 256 x 256 sizes, and
// it must render at 256 x 256.
TEST(PromotionsPictures, SocialPictureAndIcon)
{
    QString error;
    const QImage social = SocialPicture(&error);
    ASSERT_FALSE(social.isNull()) << error.toStdString();
    EXPECT_EQ(social.size(), QSize(115, 22));

    const QIcon icon = ProgramIcon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(64, 64)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
    EXPECT_FALSE(icon.pixmap(QSize(256, 256)).isNull());
}

} // namespace
} // namespace pgm::shell
