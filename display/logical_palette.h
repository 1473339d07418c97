// A LOGPALETTE with room for 256 entries.
#pragma once

#include <cstddef>

#include "platform/desktop/winapi.h"

struct LogicalPalette {
    // LOGPALETTE already contains one entry, so 255 more make 256. The bytes are read through
    // LOGPALETTE pointers and therefore need its alignment.
    alignas(desk::LOGPALETTE) unsigned char Bytes[sizeof(desk::LOGPALETTE) +
                                                  255 * sizeof(desk::PALETTEENTRY)] = {};

    desk::LOGPALETTE* Head() { return reinterpret_cast<desk::LOGPALETTE*>(Bytes); }
    desk::PALETTEENTRY& operator[](size_t i) {
        // Indexes from the start of the entry array, since palPalEntry itself is declared with a
        // single element.
        return reinterpret_cast<desk::PALETTEENTRY*>(
            Bytes + offsetof(desk::LOGPALETTE, palPalEntry))[i];
    }
    // Version 0x300 with count entries.
    const desk::LOGPALETTE* Finish(unsigned count) {
        // The pointer returned points into this object and is valid only as long as it lives.
        Head()->palVersion = 0x300;
        Head()->palNumEntries = desk::WORD(count);
        return Head();
    }
};
