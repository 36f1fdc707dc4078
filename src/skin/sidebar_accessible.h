#pragma once

// The sidebar for screen readers. The bar is one widget that paints its
// entries, so without help it is a nameless filler: here it is a list named
// "Sidebar" whose items are its entries, named by their labels with the
// padding folded away, focused with the bar's keyboard cursor, expandable
// where they are the File folder, pressed by the item's default action.

namespace corvane {

// Makes every COutlook2Ctrl speak as above; installing twice does nothing.
void installSidebarAccessibility();

} // namespace corvane
