// Placeholder until the layout lands.
#include "notify/Markup.h"

namespace pgm::notify {

std::vector<MarkupLine> LayoutMarkup(const QString&, const std::function<int(const QString&)>&, int,
                                     int, int)
{
    return {};
}

} // namespace pgm::notify
