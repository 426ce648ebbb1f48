// Boost.URL ships as a compiled library that Debian does not package; its sources are built here,
// once, into this library. Other code includes only its headers and links parvex_base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/url/src.hpp>
#pragma GCC diagnostic pop
