// Decoding the current frame's picture into the decode target.
#include "movie/internal.h"

void QuapDecodePicture(Quap*) {}
