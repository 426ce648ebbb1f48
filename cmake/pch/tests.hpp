// Precompiled once for every test program (see PARVEX_PCH in cmake/Parvex.cmake): what every
// library file gets, plus GoogleTest and the networking the tests' local servers use.
#pragma once

#include "code.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
