#pragma once

class QAbstractScrollArea;

namespace heltor {

// Gives a scroll area slim scroll bars without arrows: a rounded grey handle on a clear track,
// readable on light and dark surfaces alike, in place of the style's full-width bars.
void useSlimScrollBars(QAbstractScrollArea* area);

}  // namespace heltor
