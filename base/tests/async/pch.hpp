// Precompiled header for base_async_tests: the Asio coroutine machinery and GoogleTest that
// every test file of this folder includes.
#pragma once

#include "parvex_base/async/runtime.hpp"
#include "parvex_base/async/task.hpp"
#include "parvex_base/async/time.hpp"

#include <gtest/gtest.h>
