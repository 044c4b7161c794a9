// Edge cases of the binary likelihood fit (filled below).
#include <gtest/gtest.h>

#include "mlrun.h"
