// One colour per source of a universe, by its index in the universe's list
// of sources, so that the level grid's tints, its legend and the source list
// agree. Hues far apart come first: two sources fighting over a universe
// are told apart at a glance.
#pragma once

#include <QColor>

namespace varnok {

// The source's own colour (the legend's swatch, the plot of its levels).
QColor SourceColor(int sourceIndex);
// The same colour made pale, as the background of a cell with black text.
QColor SourceTint(int sourceIndex);

}  // namespace varnok
