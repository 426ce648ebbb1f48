// Include before Boost.Asio headers, paired with asio_end.hpp. g++ 12 at -O2 reports
// -Wnull-dereference inside Asio's strand and io_context internals (false positives that the
// warnings-as-errors build would stop on); the suppression covers only code in those headers.
// No include guard: it is meant to be included once per block.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
