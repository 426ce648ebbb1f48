// Closes the block opened by asio_begin.hpp. No include guard, on purpose.
#pragma GCC diagnostic pop
