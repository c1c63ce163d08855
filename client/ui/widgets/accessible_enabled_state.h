#pragma once

namespace kelmora {

// Qt Quick 6.4 reports every item to the accessibility bus as enabled: a
// greyed button (the sale's "Processing...") reads as one that can be
// pressed. Installed once, this makes each Qt Quick item's accessibility
// interface also report a disabled item as disabled (and not focusable);
// everything else is Qt's own interface, unchanged. Costs nothing while no
// screen reader (or other assistive tool) is listening.
void installAccessibleEnabledState();

} // namespace kelmora
