// Recording of what the player shows: with QUAPLEX_RECORD=DIR, after every present, the picture
// on the screen as DIR/frame_NNNNN.png and one line of DIR/frames.tsv (present number, frame
// number, clock in ms, the master sound track's played bytes or -1 without sound).
#pragma once

#include <cstdint>

struct Quap;

// Starts recording into the folder QUAPLEX_RECORD names (made when missing); nothing happens
// without it, or when the folder cannot be made (one line on stderr).
void StartRecording();
// Records one present of the movie's current frame.
void RecordPresent(Quap* movie, uint32_t presentNumber);
// Ends recording: the table is complete on disk.
void StopRecording();
// Whether a recording is running.
bool IsRecording();

// The master sound track's played bytes as its driver tells them, or -1 when the movie has no
// master track.
int64_t MasterPlayedBytes(Quap* movie);
