/*
 * Passes once the reference-counting headers compile and the program runs.
 */
#include <gtest/gtest.h>
#include "halde/HdRefCountablePtr.h"
#include "halde/HdRefCountable.h"
TEST(Smoke, Builds) { SUCCEED(); }
