// Decoding the current frame's picture into the decode target.
#include "movie/internal.h"
#include "video/decoder.h"
#include "video/target.h"

void QuapDecodePicture(Quap* movie) {
    DecodeTarget* target = movie->Target;
    if (movie->ColourTable) {
        // Once a palette chunk has been applied, the 16-bit colours follow the palette.
        if (movie->RebuildColours) {
            if (target->ColourMode == kColourMode555)
                BuildColourTable555(movie->ColourTable, movie->Palette);
            else if (target->ColourMode == kColourMode565)
                BuildColourTable565(movie->ColourTable, movie->Palette);
        }
        SetWorkingColourTable(movie->ColourTable);
    }
    if (!QuapDecodeVideo(movie->VideoChunk, movie->FrameEnd, movie->Trees, target,
                         movie->FastTables, movie->FastTablesSize))
        MarkMalformed(movie);
    movie->ReportState = 1;
}
