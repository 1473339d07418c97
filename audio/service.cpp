#include "audio/service.h"

// No sound driver is open yet: nothing to feed.
void QuapServiceSound() {}
