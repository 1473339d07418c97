/*
 * Both constructors point platform hooks at the object itself, after the member saved has been
 * built; a driven clock's first reading is still start.
 */
#include "tests/test_support.h"

#include "platform/clock.h"
#include "platform/debug.h"

namespace testsupport {

DrivenClock::DrivenClock(uint32_t start) : now(start) {
    PlatformSetClockSource(
        [](void* c) {
            auto* self = static_cast<DrivenClock*>(c);
            uint32_t t = self->now;
            self->now += self->step;
            return t;
        },
        this);
}

DebugCapture::DebugCapture() {
    DebugSwitch = 0x1001;
    PlatformCaptureDebug(&text);
}

}  // namespace testsupport
