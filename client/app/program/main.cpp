// parvex: the desktop client.
#include "parvex_client/shell/client.hpp"

int main(int argc, char** argv) {
    return parvex_client::shell::run_program(argc, argv);
}
