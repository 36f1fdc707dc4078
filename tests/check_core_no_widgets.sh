#!/bin/sh
# The core folders may not include Qt at all, and the engine no widgets;
# widgets belong in <area>/ui/ and skin/.
src="$1"
bad=$(grep -lE '#include *<Q|#include *<qt|#include *"Q' \
        "$src"/protocol/*.* "$src"/app/*.* "$src"/dialogs/*.* "$src"/firmware/*.* \
        "$src"/log/*.* "$src"/platform/*.* 2>/dev/null)
bad2=$(grep -lE '#include *<Qt(Widgets|Gui)|#include *<Q(Widget|Dialog|Painter|Pixmap|Application)>' \
        "$src"/engine/*.* 2>/dev/null)
if [ -n "$bad$bad2" ]; then
  echo "Qt or widget headers in core code:"; echo "$bad $bad2"; exit 1
fi
exit 0
