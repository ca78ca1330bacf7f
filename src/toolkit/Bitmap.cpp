/*
 * A release at a count of zero or below does nothing.
 */
#include "Bitmap.h"

void Bitmap::release() {
    if (refCount <= 0) return;
    if (--refCount == 0) delete this;
}
