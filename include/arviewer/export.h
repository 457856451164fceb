// ARVIEWER_API marks what libarviewer.so exports; every other symbol of the
// library, those of the viewer's own code it is built from included, stays
// inside it. Nothing else here.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ARVIEWER_API __attribute__((visibility("default")))
#else
#define ARVIEWER_API
#endif
