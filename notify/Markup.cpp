#include "notify/Markup.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace pgm::notify {

namespace {

struct Entity
{
    QStringView name;
    QChar drawn;
};

// Entity names are case-sensitive, as in HTML; anything else starting with
// '&' is drawn as it stands. "&amp;" lets a caller escape a path's '&'
// along with its '<' and '>'.
constexpr std::array<Entity, 4> kEntities{{
    {u"&nbsp;", QChar(0x00A0)},
    {u"&lt;", QChar(u'<')},
    {u"&gt;", QChar(u'>')},
    {u"&amp;", QChar(u'&')},
}};

class LineBuilder
{
public:
    LineBuilder(const std::function<int(const QString&)>& widthOf, int lineHeight, int areaWidth,
                int areaHeight)
        : m_widthOf(widthOf), m_blankWidth(widthOf(QStringLiteral(" "))),
          m_lineHeight(std::max(lineHeight, 0)), m_areaWidth(areaWidth), m_areaHeight(areaHeight)
    {
        m_full = m_areaHeight <= 0;
    }

    bool Full() const { return m_full; }

    void Blank() { m_x += m_blankWidth; }

    void Word(const QString& text)
    {
        const int width = m_widthOf(text);
        const bool fitsRest = m_x + width <= m_areaWidth;
        const bool tooWide = width > m_areaWidth;
        // A word too wide for any line stays where it stands, so that it
        // does not leave a gap above it; only when the pen is already past
        // the right edge would nothing of it show, and it moves after all.
        if (!fitsRest && m_x > 0 && (!tooWide || m_x >= m_areaWidth)) {
            NewLine();
            if (m_full)
                return;
        }
        m_line.words.push_back({text, m_x});
        m_x += width;
    }

    void NewLine()
    {
        Flush();
        ++m_index;
        m_x = 0;
        const qint64 top = static_cast<qint64>(m_index) * m_lineHeight;
        m_full = top >= m_areaHeight;
        m_line.top = m_full ? 0 : static_cast<int>(top);
    }

    std::vector<MarkupLine> Finish()
    {
        Flush();
        return std::move(m_lines);
    }

private:
    // Lines without words are left out; their height still counts.
    void Flush()
    {
        if (!m_line.words.empty())
            m_lines.push_back(std::move(m_line));
        m_line = MarkupLine{};
    }

    const std::function<int(const QString&)>& m_widthOf;
    const int m_blankWidth;
    const int m_lineHeight;
    const int m_areaWidth;
    const int m_areaHeight;
    std::vector<MarkupLine> m_lines;
    MarkupLine m_line;
    int m_index = 0;
    int m_x = 0;
    bool m_full = false;
};

} // namespace

std::vector<MarkupLine> LayoutMarkup(const QString& markup,
                                     const std::function<int(const QString&)>& widthOf,
                                     int lineHeight, int areaWidth, int areaHeight)
{
    LineBuilder builder(widthOf, lineHeight, areaWidth, areaHeight);
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty() && !builder.Full())
            builder.Word(word);
        word.clear();
    };

    const QStringView text(markup);
    qsizetype i = 0;
    while (i < text.size() && !builder.Full()) {
        const QStringView rest = text.sliced(i);
        if (rest.front() == u' ') {
            endWord();
            builder.Blank();
            ++i;
            continue;
        }
        // A line break in a name is no line break of the message.
        if (rest.front() == u'\r' || rest.front() == u'\n') {
            endWord();
            builder.Blank();
            i += rest.startsWith(u"\r\n") ? 2 : 1;
            continue;
        }
        if (rest.startsWith(u"<br>", Qt::CaseInsensitive)) {
            endWord();
            builder.NewLine();
            i += 4;
            continue;
        }
        if (rest.front() == u'&') {
            const auto entity =
                std::find_if(kEntities.begin(), kEntities.end(),
                             [&](const Entity& e) { return rest.startsWith(e.name); });
            if (entity != kEntities.end()) {
                word += entity->drawn;
                i += entity->name.size();
                continue;
            }
        }
        word += rest.front();
        ++i;
    }
    endWord();
    return builder.Finish();
}

} // namespace pgm::notify
