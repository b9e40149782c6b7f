#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QUrl>

namespace pgm::shell {

// Image1 ... Image5 are indices 0 ... 4.
inline constexpr int kProductCount = 5;

// The rotation of the stacked product pictures, ticked by Timer2 once a
// second while the main window is shown. It keeps its place while the timer
// is stopped.
class ImageRotation
{
public:
    static constexpr int kNone = -1;
    static constexpr int kStartImage = 1; // Image2
    static constexpr int kPauseTicks = 10;

    // An index outside 0 ... 4 means that no picture is visible.
    explicit ImageRotation(int visible = kStartImage);

    // One tick. While ImagePause is above 0 it only counts down; otherwise
    // the next picture (after Image5 comes Image1) becomes visible and the
    // pause starts again. With no picture visible none is shown. Returns
    // whether the visible picture changed.
    bool Tick();

    int Visible() const { return visible_; }
    int ImagePause() const { return imagePause_; }

private:
    int visible_;
    int imagePause_ = 0;
};

// The product that picture `index` advertises; empty outside 0 ... 4.
QString ProductName(int index);

// Picture `index` (280 x 214), decoded from the program's resources. A null
// image with `error` set when the index is out of range or the data is
// damaged.
QImage ProductPicture(int index, QString* error = nullptr);

// The 115 x 22 picture leading to the maker's social-network page.
QImage SocialPicture(QString* error = nullptr);

// The program icon, 64 x 64 and 256 x 256.
QIcon ProgramIcon();

// `site` with any trailing slashes dropped, followed by `path` (empty or
// starting with a slash). A result that is invalid or names no host gives an
// empty QUrl.
QUrl SiteUrl(const QString& site, const QString& path);

// The product page of picture `index` (<site>/produkte/<product>); an empty
// QUrl outside 0 ... 4.
QUrl ProductUrl(int index);
// <site>/social
QUrl SocialUrl();
// <site>
QUrl HomeUrl();

} // namespace pgm::shell
