// Precompiled once for every test program (see PARVEX_PCH in cmake/Parvex.cmake): what every
// library file gets, plus GoogleTest.
#pragma once

#include "code.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
