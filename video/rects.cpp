// Changed rectangles.
//
// The change map holds one byte per group of 16 consecutive blocks, 1 when a block of the group
// was drawn. Groups are 64 pixels of a block row and wrap at the picture's width, so a group may
// end in the next block row (and cover several block rows of a picture narrower than 64 pixels).
// Spans are horizontal runs of changed groups within one block row; rectangles are spans merged
// by area (or one bounding box), aligned to 8 pixels where that stays inside the movie, queued
// and merged with queued rectangles that share a whole edge.
#include "video/rects.h"

#include <algorithm>
#include <cstring>

#include "movie/quap.h"
#include "platform/clock.h"
#include "video/target.h"

namespace {

enum : uint32_t { kIdle = 0, kDecoded = 1, kSpanPending = 2, kAllTaken = 3 };

struct Rect {
    uint32_t Left, Top, Right, Bottom;
};

// Grows other by fresh when the two share a whole edge.
bool MergeInto(Rect& other, const Rect& fresh) {
    if (fresh.Left == other.Left && fresh.Right == other.Right) {
        if (fresh.Top == other.Bottom) {
            other.Bottom = fresh.Bottom;
            return true;
        }
        if (fresh.Bottom == other.Top) {
            other.Top = fresh.Top;
            return true;
        }
    }
    if (fresh.Top == other.Top && fresh.Bottom == other.Bottom) {
        if (other.Right == fresh.Left) {
            other.Right = fresh.Right;
            return true;
        }
        if (fresh.Right == other.Left) {
            other.Left = fresh.Left;
            return true;
        }
    }
    return false;
}

// The queue: a count and four rectangles of (left, top, right, bottom).
Rect* QueueRects(Quap* movie) { return reinterpret_cast<Rect*>(movie->RectQueue + 1); }

void RemoveAt(Quap* movie, uint32_t index) {
    Rect* rects = QueueRects(movie);
    uint32_t& count = movie->RectQueue[0];
    std::memmove(rects + index, rects + index + 1, (count - index - 1) * sizeof(Rect));
    --count;
}

// Appends a rectangle; it is merged into the first queued one it shares a whole edge with, and
// the grown one is compared again, until no merge happens.
void Enqueue(Quap* movie, const Rect& rect) {
    Rect* rects = QueueRects(movie);
    uint32_t& count = movie->RectQueue[0];
    rects[count++] = rect;
    uint32_t fresh = count - 1;
    for (bool merged = true; merged;) {
        merged = false;
        for (uint32_t j = 0; j < count; ++j) {
            if (j == fresh || !MergeInto(rects[j], rects[fresh])) continue;
            RemoveAt(movie, fresh);
            fresh = j > fresh ? j - 1 : j;
            merged = true;
            break;
        }
    }
}

uint64_t Budget(const uint32_t span[4]) { return uint64_t(5) * span[2] * span[3] / 4; }

// Builds the next rectangle from the spans, in buffer coordinates.
bool BuildRect(Quap* movie, uint32_t mode, Rect& out) {
    DecodeTarget* target = movie->Target;
    uint32_t* current = movie->CurrentSpan;
    uint32_t span[4];
    if (movie->ReportState == kIdle) return false;
    if (movie->ReportState == kAllTaken) {
        movie->ReportState = kIdle;
        return false;
    }
    if (movie->ReportState == kDecoded) {
        if (!NextChangedSpan(target, span)) {
            movie->ReportState = kIdle;
            // A frame that drew nothing but changed the palette still needs presenting.
            if (!movie->NewPalette) return false;
            out = {0, 0, 0, 0};
            return true;
        }
        std::memcpy(current, span, sizeof span);
        movie->ReportState = kSpanPending;
    }

    uint32_t x0 = current[0], x1 = current[0] + current[2];
    uint32_t y0 = current[1], y1 = current[1] + current[3];
    if (mode == kRectsBounding) {
        while (NextChangedSpan(target, span)) {
            x0 = std::min(x0, span[0]);
            x1 = std::max(x1, span[0] + span[2]);
            y1 = span[1] + span[3];
        }
        movie->ReportState = kAllTaken;
    } else {
        uint64_t budget = Budget(current);
        for (;;) {
            if (!NextChangedSpan(target, span)) {
                movie->ReportState = kAllTaken;
                break;
            }
            budget += Budget(span);
            uint32_t bx0 = std::min(x0, span[0]), bx1 = std::max(x1, span[0] + span[2]);
            uint32_t by1 = span[1] + span[3];
            if (uint64_t(bx1 - bx0) * (by1 - y0) > budget) {
                // The span opens the next rectangle.
                std::memcpy(current, span, sizeof span);
                break;
            }
            x0 = bx0, x1 = bx1, y1 = by1;
        }
    }

    if (movie->OpenFlags & (kOpenInterlaced | kOpenDoubled)) y0 *= 2, y1 *= 2;
    uint32_t left = movie->TargetX + x0;
    uint32_t width = x1 - x0;
    // Align to 8 pixels where that stays inside the movie's area.
    if (left % 8 != 0 && (left & ~7u) > movie->TargetX) {
        width += left % 8;
        left &= ~7u;
    }
    if (width % 8 != 0) {
        uint32_t rounded = (width + 7) & ~7u;
        if (int64_t(rounded) < int64_t(movie->Width) - (int64_t(left) - movie->TargetX))
            width = rounded;
    }
    out = {left, movie->TargetY + y0, left + width, movie->TargetY + y1};
    return true;
}

}  // namespace

bool NextChangedSpan(DecodeTarget* target, uint32_t span[4]) {
    if (target->SpanFinished) return false;
    const uint32_t width = target->Width, lines = target->Lines;
    if (width == 0 || lines == 0) {
        target->SpanFinished = 1;
        return false;
    }
    uint32_t x = target->SpanX, y = target->SpanY;
    const uint8_t* cursor = target->SpanCursor;
    uint32_t spanX = 0, spanY = 0, spanWidth = 0;
    auto finish = [&] {
        target->SpanFinished = 1;
        target->SpanX = x, target->SpanY = y;
        target->SpanCursor = const_cast<uint8_t*>(cursor);
        return false;
    };
    auto give = [&] {
        span[0] = spanX, span[1] = spanY, span[2] = spanWidth, span[3] = 4;
        target->SpanX = x, target->SpanY = y;
        target->SpanCursor = const_cast<uint8_t*>(cursor);
        return true;
    };

    if (target->SplitPending) {
        // The second part of a group that crossed the end of a block row.
        if (y >= lines) return finish();
        spanY = y;
        if (x >= width) {
            // A picture narrower than a group: the group covers the whole block row.
            spanWidth = width;
            x -= width;
            y += 4;
            return give();
        }
        target->SplitPending = 0;
        if (x != 0) {
            spanWidth = x;
            if (cursor[0] == 0 && cursor[1] == 0) return give();
            goto extend;
        }
        // Nothing of the group is left in this row: look for the next changed group.
    }
    if (!target->SpanStarted) {
        cursor = target->ChangeMap();
        target->SpanStarted = 1;
    }
    if (y >= lines) return finish();
    while (*cursor == 0) {
        ++cursor;
        x += 64;
        while (x >= width) {
            x -= width;
            y += 4;
            if (y >= lines) return finish();
        }
    }
    spanX = x, spanY = y, spanWidth = 0;

extend:
    for (;;) {
        if (x + 64 < width) {
            spanWidth += 64;
            ++cursor;
            x += 64;
            if (*cursor == 0) break;
        } else {
            // The group reaches the end of the block row; what is left of it starts the next.
            uint32_t overflow = x + 64 - width;
            spanWidth += 64 - overflow;
            x = overflow;
            if (overflow != 0) target->SplitPending = 1;
            y += 4;
            ++cursor;
            break;
        }
    }
    return give();
}

uint32_t QuapChangedRect(Quap* movie, uint32_t mode) {
    if (!movie) return 0;
    // Decoding time runs up to the first rectangle query, blitting time from there.
    if (movie->BlitStart == 0) {
        uint32_t now = PlatformClock();
        movie->BlitStart = now;
        if (movie->DecodeStart != 0) {
            movie->DecodeTime += now - movie->DecodeStart;
            movie->DecodeStart = 0;
        }
    }
    uint32_t& count = movie->RectQueue[0];
    if (movie->ReportState != kIdle) {
        if (mode == kRectsQueued) return 0;
        // Without a target nothing new is reported.
        if (movie->Target) {
            Rect rect;
            while (count < 4 && BuildRect(movie, mode, rect)) Enqueue(movie, rect);
        }
    }
    if (count == 0) return 0;
    const Rect first = QueueRects(movie)[0];
    RemoveAt(movie, 0);
    movie->ChangedRect[0] = first.Left;
    movie->ChangedRect[1] = first.Top;
    movie->ChangedRect[2] = first.Right - first.Left;
    movie->ChangedRect[3] = first.Bottom - first.Top;
    return 1;
}
