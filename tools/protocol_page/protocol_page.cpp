// parvex-protocol-page PAGE: rewrites the part of PAGE (docs/protocol.md) after its marker line
// with the method reference the engine's method table generates. Without PAGE it prints the
// reference. A test fails while the committed page differs from what this writes.
#include <parvex_rpc/method_reference.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cout << parvex_rpc::rpc::method_reference_page();
        return 0;
    }
    const std::string path = argv[1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    const auto page = parvex_rpc::rpc::with_method_reference(text.str());
    if (!page) {
        std::cerr << path << " has no marker line:\n" << parvex_rpc::rpc::kReferenceMarker << "\n";
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *page;
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
