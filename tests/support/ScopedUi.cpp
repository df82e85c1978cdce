#include "tests/support/ScopedUi.h"
