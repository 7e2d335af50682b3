// Keeps Mesa's software GL driver mapped for the life of the process. Mesa unloads it when the last
// GL display closes; what it allocated is then reported by the leak checker at exit as coming from
// an unknown module, which no suppression can name. Pinned, the report names the driver and the
// suppressions in .ci/lsan.supp apply.
#pragma once

#include <dlfcn.h>

namespace orv::test {

inline void pinSoftwareGLDriver() {
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
}

}  // namespace orv::test
