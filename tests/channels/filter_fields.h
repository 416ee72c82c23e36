#pragma once
// The filter dialog's fields as a test types them.

#include "channels/filter_setup_model.h"

namespace zorv::test {

inline FilterSetupFields Fields(int response, int kind, const char* f1, const char* f2, const char* ripple = "0.1") {
    FilterSetupFields f;
    f.response = response;
    f.kind = kind;
    f.frequency1 = f1;
    f.frequency2 = f2;
    f.ripple = ripple;
    return f;
}

}  // namespace zorv::test
