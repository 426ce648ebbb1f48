// Parvex Server: the mail engine the desktop client starts as its child process.
#include <parvex_engine/entry.hpp>

int main() {
    return parvex_engine::main();
}
