/*
 * Keeps one global workspace, allocated on first request and reused whichever movie asks next.
 */
#include "audio/decompress.h"
#include "movie/internal.h"

uint32_t* AudioTreeWorkspace = nullptr;

bool AllocAudioTreeWorkspace(Quap* movie) {
    if (AudioTreeWorkspace) return true;
    AudioTreeWorkspace = static_cast<uint32_t*>(CountedAlloc(movie, kAudioTreeWorkspaceSize));
    return AudioTreeWorkspace != nullptr;
}

void FreeAudioTreeWorkspace() {
    AlignedFree(AudioTreeWorkspace);
    // Null makes the next AllocAudioTreeWorkspace allocate afresh.
    AudioTreeWorkspace = nullptr;
}
