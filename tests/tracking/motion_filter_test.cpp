#include "tracking/motion_filter.h"

#include <gtest/gtest.h>
