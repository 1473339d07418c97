// Keeps the sound driver fed during long library operations.
#pragma once

void QuapServiceSound();
