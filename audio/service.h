// Keeps the sound driver fed during long library operations.
#pragma once

// Calls the driver's service when any sound track is open.
void QuapServiceSound();
